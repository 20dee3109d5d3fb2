#pragma once

#include "definitions.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// The always-on MAC ("always-on"), the baseline of duty-cycling studies:
/// no duty cycle, the radio is `Idle` whenever it neither sends nor
/// receives. Channel access is the model's (the same decision, backoff and
/// carrier sense), but the preamble lasts one instant, since every
/// neighbour is listening: it only turns their receivers to the frame, which
/// starts in the next instant. Idle listening is reception already, so a
/// receiver goes from `Idle` to `Recoit` without a turnaround; a sender
/// turns around through `Idle_a_Transmet` as in the model. It costs energy
/// at `Idle`'s power in every instant the model's MAC sleeps through.

/// The access loop: the radio on from instant 0, back to `Idle` after every
/// transmission and reception.
kernel::process<> always_on_ctrl(node& n);

/// `attente`, `always_on_ctrl` and `consume_energy` in parallel.
kernel::process<> always_on_node(node& n);

}  // namespace quorvel
