#pragma once

#include <string>

namespace quorvel {

/// The float-to-text rule of every output: printf's "%.12g", followed by a
/// "." when that text has only digits and a minus sign (900.0 gives "900.",
/// 0.25 gives "0.25", 5e+50 gives "5e+50"). Every NaN is written "nan".
std::string float_to_text(double x);

}  // namespace quorvel
