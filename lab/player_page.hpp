#pragma once

#include <string_view>

namespace quorvel::lab {

/// The trace player page (player/), bundled into one HTML file at build
/// time; empty when quorvel-lab was built without Node.js and the player's
/// npm packages. Its element `<script id="embedded-trace" ...></script>`
/// is empty, for a trace to be written into.
std::string_view player_page();

}  // namespace quorvel::lab
