/*
 * Turns radio states and frames into the names and indices that the instruments write.
 */
#include "names.hpp"

namespace quorvel::lab {

std::string_view radio_state_name(radio_state s) {
  // Indexed by the state's value, so the order must follow the enum.
  static constexpr std::array<std::string_view, radio_state_count> names = {
      "Veille",        "Reveil",   "Idle",              "Idle_a_Transmet", "Veille_a_Transmet",
      "Idle_a_Recoit", "Transmet", "Transmet_a_Recoit", "Recoit",          "Recoit_a_Transmet",
  };
  return names[static_cast<std::size_t>(s)];
}

std::size_t frame_kind_index(const packet2& f) {
  const packet3* p = data_packet(f);
  // Also taken by a Data frame whose packet pointer is null.
  if (!p) return 3;
  if (std::holds_alternative<Interest_request>(p->header3)) return 0;
  if (std::holds_alternative<Interest_response>(p->header3)) return 1;
  return 2;
}

const packet3* data_packet(const packet2& f) {
  const auto* data = std::get_if<Data>(&f.data2);
  return data ? data->packet.get() : nullptr;
}

}  // namespace quorvel::lab
