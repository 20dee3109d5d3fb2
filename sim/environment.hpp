#pragma once

#include "definitions.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// The cloud the network watches, and the wind that pushes it.

/// `wind`: a random wind, constant during gusts of 0 to `gust_bound` - 1
/// instants, emitted every instant.
kernel::process<> wind(float_signal& wind_x, float_signal& wind_y);

/// `nuage`: moves the centre every instant by the previous instant's wind,
/// kept within a band of `cloud_margin` radii around the field.
kernel::process<> nuage(float_signal& wind_x, float_signal& wind_y, float_signal& cloud_x, float_signal& cloud_y);

/// The farthest `nuage` moves the centre along either axis in one instant
/// (0 when the cloud is off: from instant 2 on, the centre stays where the
/// set-up left it).
double farthest_cloud_step();

}  // namespace quorvel
