/*
 * Drives the drifting cloud with two endless processes that advance by one instant at each pause.
 * The first draws a random wind and holds it for a gust; the second adds the wind of the previous
 * instant to the cloud's centre, so neither has to run before the other within an instant. They
 * share the signals passed in and the frozen parameters.
 */
#include "environment.hpp"

#include <algorithm>
#include <cmath>

#include "init.hpp"
#include "kernel/await.hpp"
#include "observe.hpp"
#include "random.hpp"

namespace quorvel {

using kernel::emit_expr;

kernel::process<> wind(float_signal& wind_x, float_signal& wind_y) {
  const parameter_set& p = parameters;
  for (;;) {
    const double dx = random_float(1.0, random_stream::wind) - 0.5;
    const double dy = random_float(1.0, random_stream::wind) - 0.5;
    // A draw of 0 skips the loop and its pause, so the next gust is drawn within the same instant.
    const std::int64_t n = random_int(p.gust_bound, random_stream::wind);
    for (std::int64_t k = 0; k < n; ++k) {
      emit_expr(wind_x, p.wind_scale * dx);
      emit_expr(wind_y, p.wind_scale * dy);
      co_await kernel::pause();
    }
  }
}

double farthest_cloud_step() {
  const parameter_set& p = parameters;
  if (!p.cloud) return 0.0;
  // The wind is wind_scale times a number in [-0.5, 0.5).
  return 0.5 * std::abs(p.wind_scale * p.drift_factor);
}

kernel::process<> nuage(float_signal& wind_x, float_signal& wind_y, float_signal& cloud_x, float_signal& cloud_y) {
  const parameter_set& p = parameters;
  const double margin = p.cloud_margin * p.cloud_range;
  for (;;) {
    const double nx = pre_value(cloud_x) + pre_value(wind_x) * p.drift_factor;
    const double ny = pre_value(cloud_y) + pre_value(wind_y) * p.drift_factor;
    // With a margin of 20 and a side of 100 the centre stays in [-20, 120]: 125 becomes 120.
    const double cx = std::max(std::min(nx, margin + parameters.size_x), -margin);
    const double cy = std::max(std::min(ny, margin + parameters.size_y), -margin);
    emit_expr(cloud_x, cx);
    emit_expr(cloud_y, cy);
    observe(&observer::cloud, value(cloud_x), value(cloud_y));
    co_await kernel::pause();
  }
}

}  // namespace quorvel
