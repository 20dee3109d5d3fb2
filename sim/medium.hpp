#pragma once

#include <cstdint>

#include "kernel/emission_list.hpp"
#include "kernel/process.hpp"
#include "kernel/signal.hpp"
#include "packets.hpp"

namespace quorvel {

/// The radio medium that every MAC shares: a node's radio reaches exactly the
/// nodes of its `neighbors` list, in the instant it sends, with no loss and
/// no delay, whatever the receiver's radio is doing. What a node hears comes
/// on the two signals of its port; what it makes of it is its MAC's affair.

/// What a node hears on its `activity` signal.
enum class activation : std::uint8_t { To_send, Preambule, Transmission_en_cours };

using activation_list = kernel::emission_list<activation>;
using frame_list = kernel::emission_list<frame>;

/// A node's port on the medium, both signals owned by the receiving node:
/// `channel` carries the frames that neighbours start to send (one emission
/// per frame, in its first instant); `activity` one emission per neighbour
/// per instant in which it sends a preamble or a frame, and the node's own
/// `To_send` requests.
struct medium_port {
  kernel::list_signal<frame> channel = kernel::new_signal<frame>();
  kernel::list_signal<activation> activity = kernel::new_signal<activation>();
};

/// `emit_neighbors`: the frame starts on every neighbour's channel, in list order.
void emit_neighbors(node& n, const frame& f);
/// `emit_activation`: the activation reaches every neighbour's activity, in list order.
void emit_activation(node& n, activation a);

/// Puts a frame on the air: it reaches every neighbour's channel in this
/// instant, and occupies the medium for `len2` instants from this one.
kernel::process<> on_air(node& n, frame f);

/// Whether an instant's activity holds a neighbour's preamble or frame (the
/// node's own `To_send` requests are no radio activity).
bool holds_radio_activity(const activation_list& l);
/// `is_collision`: whether an instant's activity spoils a reception (a
/// preamble, or a second frame on the air).
bool is_collision(const activation_list& l);

}  // namespace quorvel
