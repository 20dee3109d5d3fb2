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

}  // namespace quorvel
