#pragma once

#include "kernel/process.hpp"
#include "sim/definitions.hpp"
#include "sim/world.hpp"

namespace quorvel {

/// The live view, as the programs attach it to a run (`assembly::view`):
/// unless the display is off (-nox), the window redrawn at every instant
/// from the nodes and the previous instant's cloud, and the keys, which
/// push the wind, stop the cloud or quit. A build without X11 has no
/// window: there a run with the display on is refused as a fatal error.
kernel::process<> live_view(const node_array& nodes, world& w);

}  // namespace quorvel
