#pragma once

#include <cstdint>
#include <functional>

#include "definitions.hpp"
#include "kernel/process.hpp"
#include "medium.hpp"

namespace quorvel {

/// What every MAC of the simulator is built from, over the radio medium: the
/// one writer of the radio state, the hand-down of frames into the queue,
/// the access decision, sending one frame (backoff, carrier sense, preamble,
/// frame, acknowledgement wait) and receiving one (collision watch, hand-up,
/// acknowledgement). A MAC decides when its radio sleeps, sends and
/// listens; these blocks do the rest the same way for all of them. None
/// costs anything between its instants beyond the kernel's own waiting.

/// Sets the node's radio state, and tells the observer when it changes.
/// Every write of `etat` goes through here.
void set_etat(node& n, radio_state s);

/// The access decision.
enum : int { transmit = 0, receive = 1, nothing_to_do = 2 };

/// `choix`: transmit when only the node's own send requests are heard;
/// receive when a neighbour's preamble or frame is heard while `Idle`.
int choix(const node& n, const activation_list& l);
/// The assertion of every decision to transmit, checked when it is taken:
/// the queue holds a frame.
void expect_a_frame_queued(const node& n);

/// `attente`: appends the frames handed down in an instant to the queue at
/// the next instant, and asks for access with `To_send`.
kernel::process<> attente(node& n);

/// `emission`: backoff, carrier sense, a preamble of `preamble` instants,
/// the frame, and the acknowledgement wait for a frame that asks for one. A
/// busy channel puts the frame back at the head of the queue. Runs with the
/// radio in `Transmet`, the frame taken off the queue.
kernel::process<> emission(node& n, frame f, std::int64_t preamble);

/// Takes the head frame off the queue and sends it by `emission`, the radio
/// in `Transmet`; the radio is in state `after` once it is done.
kernel::process<> transmit_head(node& n, std::int64_t preamble, radio_state after);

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

/// Receives one frame by `recevoir` with `recevoir_success`, the radio in
/// `Recoit`; the radio is in state `after` once it is done.
kernel::process<> receive_one(node& n, radio_state after);

}  // namespace quorvel
