#include "live_view.hpp"

#include <limits>

#include "graphic.hpp"
#include "kernel/await.hpp"
#include "kernel/operators.hpp"
#include "sim/init.hpp"

namespace quorvel {

namespace {

/// The drawing process: one complete picture per instant.
kernel::process<> drawing(const node_array& nodes, world& w) {
  draw_init();
  for (;;) {
    draw_all(nodes, position{pre_value(w.cloud_x), pre_value(w.cloud_y)});
    co_await kernel::pause();
  }
}

}  // namespace

kernel::process<> live_view(const node_array& nodes, world& w) {
  if (!parameters.graphics) co_return;
  // The keys push the wind and stop the cloud: nothing bounds its moves. Set
  // in instant 0, before the nodes' cloud tests read the bound.
  w.cloud_step = std::numeric_limits<double>::infinity();
  co_await kernel::par(drawing(nodes, w), fan(w.wind_x, w.wind_y, w.stop_cloud));
}

}  // namespace quorvel
