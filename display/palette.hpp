#pragma once

#include <array>

#include "canvas.hpp"
#include "sim/definitions.hpp"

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

/// A live node's label, indexed by `radio_state`.
inline constexpr std::array<rgb, radio_state_count> radio_states = {
    0x000000,  // Veille: black
    0xFFFF00,  // Reveil: yellow
    0xFFA500,  // Idle: orange
    0x800000,  // Idle_a_Transmet: maroon
    0x800080,  // Veille_a_Transmet: purple
    0x008000,  // Idle_a_Recoit: green
    0xFF0000,  // Transmet: red
    0x808000,  // Transmet_a_Recoit: olive
    0x00FF00,  // Recoit: lime
    0x808000,  // Recoit_a_Transmet: olive
};

/// The annotations that only picture files and players show.
inline constexpr rgb route = 0x1F5FD0;  // a node's next hop towards the sink, drawn faint
inline constexpr rgb alert = 0xD01AB0;  // an alert on its way, at the node that holds it
inline constexpr rgb sink = 0x1F5FD0;   // the ring around the sink
inline constexpr double route_opacity = 0.35;
inline constexpr double cloud_opacity = 0.25;

}  // namespace quorvel::palette
