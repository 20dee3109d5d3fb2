#pragma once

#include <limits>

#include "definitions.hpp"
#include "kernel/signal.hpp"

namespace quorvel {

/// The global signals, declared by `main` and living for the whole run: the
/// cloud's centre, the wind, and the end of the cloud. Five signals, made
/// once per run.
struct world {
  float_signal cloud_x = new_float_signal();
  float_signal cloud_y = new_float_signal();
  float_signal wind_x = new_float_signal();
  float_signal wind_y = new_float_signal();
  kernel::pure_signal stop_cloud = kernel::new_signal();
  /// The farthest the cloud's centre can move along either axis in one
  /// instant: `nuage`'s bound, which `main` sets, unless something else moves
  /// it too (the live view's keys), which makes it unbounded in instant 0;
  /// unbounded in a world that `main` did not make.
  double cloud_step = std::numeric_limits<double>::infinity();
};

}  // namespace quorvel
