#pragma once

#include "kernel/process.hpp"
#include "kernel/signal.hpp"
#include "network_picture.hpp"
#include "sim/definitions.hpp"
#include "window.hpp"

namespace quorvel {

/// The live view of the network in an X11 window, and its keyboard control.

/// Opens the window (the field plus 50 pixels each way), sets its title
/// "Simulation Quorvel: <nb_nodes> nodes" and turns automatic refresh off.
void draw_init();

/// Draws one complete picture off-screen (`draw_network`) and shows it in
/// one piece: links, then node labels and dead-node discs, then the cloud
/// centred on `c`.
void draw_all(const node_array& nodes, position c);

/// The key handler: reads one key per instant and pushes the wind (digits as
/// a numeric keypad), stops the cloud (d) or ends the program (q).
kernel::process<> fan(float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud);

}  // namespace quorvel
