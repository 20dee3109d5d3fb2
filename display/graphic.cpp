#include "graphic.hpp"

#include "sim/fatal.hpp"

namespace quorvel {

void draw_init() { throw failure("the display is not available yet: run with -nox"); }

void draw_all(const node_array&, position) {}

kernel::process<> fan(float_signal&, float_signal&, kernel::pure_signal&) { co_return; }

}  // namespace quorvel
