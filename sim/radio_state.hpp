#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "init.hpp"

namespace quorvel {

/// The radio state of a node (`etat`); the value is the position in
/// `radio_states`.
enum class radio_state : std::uint8_t {
  Veille,
  Reveil,
  Idle,
  Idle_a_Transmet,
  Veille_a_Transmet,
  Idle_a_Recoit,
  Transmet,
  Transmet_a_Recoit,
  Recoit,
  Recoit_a_Transmet,
};

/// One radio state: its name (in the trace, the metrics and the docs) and the
/// parameter that gives the radio's power in it (energy accounting).
struct radio_state_info {
  radio_state state;
  std::string_view name;
  double parameter_set::*power;
};

/// Every radio state, in the order of their values: the one list that
/// energy accounting, the lab's names and keys, and the docs' tables follow.
inline constexpr std::array<radio_state_info, 10> radio_states = {{
    {radio_state::Veille, "Veille", &parameter_set::power_veille},
    {radio_state::Reveil, "Reveil", &parameter_set::power_reveil},
    {radio_state::Idle, "Idle", &parameter_set::power_idle},
    {radio_state::Idle_a_Transmet, "Idle_a_Transmet", &parameter_set::power_idle_a_transmet},
    {radio_state::Veille_a_Transmet, "Veille_a_Transmet", &parameter_set::power_veille_a_transmet},
    {radio_state::Idle_a_Recoit, "Idle_a_Recoit", &parameter_set::power_idle_a_recoit},
    {radio_state::Transmet, "Transmet", &parameter_set::power_transmet},
    {radio_state::Transmet_a_Recoit, "Transmet_a_Recoit", &parameter_set::power_transmet_a_recoit},
    {radio_state::Recoit, "Recoit", &parameter_set::power_recoit},
    {radio_state::Recoit_a_Transmet, "Recoit_a_Transmet", &parameter_set::power_recoit_a_transmet},
}};
inline constexpr std::size_t radio_state_count = radio_states.size();

constexpr const radio_state_info& info(radio_state s) { return radio_states[static_cast<std::size_t>(s)]; }
constexpr std::string_view radio_state_name(radio_state s) { return info(s).name; }

/// Whether a table keyed by radio state (a table of colours, say) has one
/// row per state, in the order of their values.
template <class Row>
constexpr bool lists_every_radio_state(const std::array<Row, radio_state_count>& rows, radio_state Row::*state) {
  for (std::size_t s = 0; s < radio_state_count; ++s) {
    if (rows[s].*state != static_cast<radio_state>(s)) return false;
  }
  return true;
}
static_assert(lists_every_radio_state(radio_states, &radio_state_info::state));

}  // namespace quorvel
