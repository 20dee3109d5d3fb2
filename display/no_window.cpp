// The live view of a build without X11 (-DQUORVEL_X11=OFF): headless runs
// only.
#include "live_view.hpp"

#include "sim/fatal.hpp"
#include "sim/init.hpp"

namespace quorvel {

kernel::process<> live_view(const node_array&, world&) {
  if (parameters.graphics) throw failure("this build has no display (built without X11): run with -nox");
  co_return;
}

}  // namespace quorvel
