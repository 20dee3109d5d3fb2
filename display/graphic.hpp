#pragma once

#include "kernel/process.hpp"
#include "kernel/signal.hpp"
#include "sim/definitions.hpp"
#include "window.hpp"

namespace quorvel {

/// The live view of the network in an X11 window, and its keyboard control.

/// Opens the window (the field plus 50 pixels each way), sets its title
/// "Simulation Quorvel: <nb_nodes> nodes" and turns automatic refresh off.
void draw_init();

/// Draws one complete picture off-screen and shows it in one piece: links,
/// then node labels and dead-node discs, then the cloud centred on `c`.
void draw_all(const node_array& nodes, position c);

/// The links of a node to its neighbours, in grey.
void draw_neighbors(const node& n);
/// Every node in array order, by `draw_node`.
void draw_topologie(const node_array& nodes);
/// A live node as its number in the colour of its radio state; a node whose
/// energy is spent (or not a number) by `draw_clear_node`.
void draw_node(const node& n);
/// A dead node: its links erased in white, then a black disc of radius 10.
void draw_clear_node(const node& n);
/// The cloud: a red disc of radius `cloud_range` (truncated) centred on `c`.
void draw_nuage(position c);
/// The colour of a node's label, by its radio state.
rgb color_of_node(const node& n);

/// The key handler: reads one key per instant and pushes the wind (digits as
/// a numeric keypad), stops the cloud (d) or ends the program (q).
kernel::process<> fan(float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud);

}  // namespace quorvel
