#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "definitions.hpp"
#include "kernel/emission_list.hpp"
#include "kernel/process.hpp"
#include "kernel/signal.hpp"

namespace quorvel {

/// The preamble-sampling MAC layer of every node: the radio medium, the duty
/// cycle and channel access, frame transmission and frame reception.

using activation_list = kernel::emission_list<activation>;
using frame_list = kernel::emission_list<frame>;

/// Sets the node's radio state. Every write of `etat` goes through here.
void set_etat(node& n, radio_state s);

// The radio medium.

/// `emit_neighbors`: the frame starts on every neighbour's channel, in list order.
void emit_neighbors(node& n, const frame& f);
/// `emit_activation`: the activation reaches every neighbour's activity, in list order.
void emit_activation(node& n, activation a);
/// `is_collision`: whether an instant's activity spoils a reception (a
/// preamble, or a second frame on the air).
bool is_collision(const activation_list& l);

// Duty cycle and channel access.

/// The access decision.
enum : int { transmit = 0, receive = 1, nothing_to_do = 2 };

/// `choix`: transmit when only the node's own send requests are heard;
/// receive when a neighbour's preamble or frame is heard while `Idle`.
int choix(const node& n, const activation_list& l);

/// `alternance`: the duty cycle. Wakes the radio once per cycle, listens for
/// a short window and puts it back to sleep; never stops counting.
kernel::process<> alternance(node& n);
/// `attente`: appends the frames handed down in an instant to the queue at
/// the next instant, and asks for access with `To_send`.
kernel::process<> attente(node& n);
/// `mac_ctrl`: the access loop.
kernel::process<> mac_ctrl(node& n);

// Frame transmission.

/// `emission`: backoff, carrier sense, preamble, frame, and the
/// acknowledgement wait for a frame that asks for one.
kernel::process<> emission(node& n, frame f);

// Frame reception.

/// What `recevoir` runs with a frame received whole.
using reception_handler = std::function<kernel::process<>(node&, frame)>;

/// `recevoir`: waits for one frame, follows it while watching for
/// collisions and for its sender's silence (a sender that died during it),
/// and runs the handler if it came through alone and whole.
kernel::process<> recevoir(node& n, reception_handler h);
/// `recevoir_success`: hands a data frame's packet up and acknowledges it if asked.
kernel::process<> recevoir_success(node& n, frame f);
/// `recevoir_ack`: the handler of an acknowledgement wait; does nothing.
kernel::process<> recevoir_ack(frame acknowledged, node& n, frame received);
/// `ack2`: the acknowledgement of frame f by node n.
frame ack2(const frame& f, const node& n);

/// `mac_node`: `alternance`, `attente`, `mac_ctrl` and `consume_energy` in parallel.
kernel::process<> mac_node(node& n);

}  // namespace quorvel
