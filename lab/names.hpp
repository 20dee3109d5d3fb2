#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "sim/definitions.hpp"

namespace quorvel::lab {

/// The names under which the instruments write the simulator's values.

/// The constructor's name: "Veille", "Reveil", ..., "Recoit_a_Transmet".
std::string_view radio_state_name(radio_state s);

/// What a frame can carry, in the order of `frame_kind_index`.
inline constexpr std::array<std::string_view, 4> frame_kinds = {"request", "response", "not_interest", "ack"};
/// Where the kind of a frame is in `frame_kinds`.
std::size_t frame_kind_index(const packet2& f);
inline std::string_view frame_kind(const packet2& f) { return frame_kinds[frame_kind_index(f)]; }

/// The network packet of a data frame; null for an acknowledgement.
const packet3* data_packet(const packet2& f);

}  // namespace quorvel::lab
