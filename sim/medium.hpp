#pragma once

#include <cstdint>

#include "definitions.hpp"
#include "kernel/emission_list.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// The radio medium that every MAC shares: a node's radio reaches exactly the
/// nodes of its `neighbors` list, in the instant it sends, with no loss and
/// no delay, whatever the receiver's radio is doing. What a node hears comes
/// on the two signals of its port (`medium_port`, in the node record); what
/// it makes of it is its MAC's affair.

/// What a node hears on its port in one instant.
using activation_list = kernel::emission_list<activation>;
using frame_list = kernel::emission_list<frame>;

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
/// Whether an instant's activity holds a frame on the air (any neighbour's).
bool holds_a_frame(const activation_list& l);
/// `is_collision`: whether an instant's activity spoils a reception (a
/// preamble, or a second frame on the air).
bool is_collision(const activation_list& l);

}  // namespace quorvel
