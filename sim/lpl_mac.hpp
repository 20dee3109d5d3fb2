#pragma once

#include "definitions.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// The model's MAC ("lpl", low-power listening): the radio sleeps, wakes
/// once per duty cycle to listen for a short window, and a sender precedes
/// each frame with a preamble longer than the longest cycle, so that every
/// neighbour wakes during it. Built on the medium and the shared channel
/// access (channel_access.hpp).

/// `alternance`: the duty cycle. Wakes the radio once per cycle, listens for
/// a short window and puts it back to sleep; never stops counting.
kernel::process<> alternance(node& n);
/// `mac_ctrl`: the access loop; the radio sleeps after every transmission
/// and reception.
kernel::process<> mac_ctrl(node& n);

/// `mac_node`: `alternance`, `attente`, `mac_ctrl` and `consume_energy` in parallel.
kernel::process<> mac_node(node& n);

}  // namespace quorvel
