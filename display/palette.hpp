#pragma once

#include <array>

#include "canvas.hpp"
#include "sim/radio_state.hpp"

namespace quorvel::palette {

/// The colours of the network's picture, in one place for every back-end
/// and every program that shows a run (the live window, picture files, the
/// lab's legends).

inline constexpr rgb background = 0xFFFFFF;
inline constexpr rgb link = 0x555555;
/// A dead node's links are drawn over in the background's colour.
inline constexpr rgb erased_link = background;
inline constexpr rgb dead_node = 0x000000;
inline constexpr rgb cloud = 0xFF0000;

/// A live node's label in one radio state.
struct state_color {
  radio_state state;
  rgb color;
};
/// A live node's label colour in each radio state, in the order of the states.
inline constexpr std::array<state_color, radio_state_count> state_colors = {{
    {radio_state::Veille, 0x000000},             // black
    {radio_state::Reveil, 0xFFFF00},             // yellow
    {radio_state::Idle, 0xFFA500},               // orange
    {radio_state::Idle_a_Transmet, 0x800000},    // maroon
    {radio_state::Veille_a_Transmet, 0x800080},  // purple
    {radio_state::Idle_a_Recoit, 0x008000},      // green
    {radio_state::Transmet, 0xFF0000},           // red
    {radio_state::Transmet_a_Recoit, 0x808000},  // olive
    {radio_state::Recoit, 0x00FF00},             // lime
    {radio_state::Recoit_a_Transmet, 0x808000},  // olive
}};
static_assert(lists_every_radio_state(state_colors, &state_color::state), "one colour per radio state, in order");

/// The annotations that only picture files and players show.
inline constexpr rgb route = 0x1F5FD0;  // a node's next hop towards the sink, drawn faint
inline constexpr rgb alert = 0xD01AB0;  // an alert on its way, at the node that holds it
inline constexpr rgb sink = 0x1F5FD0;   // the ring around the sink
inline constexpr double route_opacity = 0.35;
inline constexpr double cloud_opacity = 0.25;

}  // namespace quorvel::palette
