#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// The float-to-text rule of every output: printf's "%.12g", followed by a
/// "." when that text has only digits and a minus sign (900.0 gives "900.",
/// 0.25 gives "0.25", 5e+50 gives "5e+50"). Every NaN is written "nan".
std::string float_to_text(double x);

/// A decimal integer with an optional minus sign that fits in 64 bits, the
/// whole text and nothing else; nothing otherwise.
std::optional<std::int64_t> read_integer(const std::string& word);

/// A finite decimal floating-point number: an optional minus sign, digits
/// with an optional fraction (or a fraction alone), an optional exponent;
/// nothing otherwise (no "inf", no "nan", no hexadecimal).
std::optional<double> read_float(const std::string& word);

}  // namespace quorvel
