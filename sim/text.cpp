#include "text.hpp"

#include <cmath>
#include <cstdio>

namespace quorvel {

std::string float_to_text(double x) {
  // printf shows the sign bit of a NaN, and which NaN an invalid operation
  // gives depends on the processor (sqrt(-1.0) is "-nan" on x86-64, "nan" on
  // AArch64). A NaN carries no sign, so it is always written "nan".
  if (std::isnan(x)) return "nan";
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.12g", x);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += '.';
  return text;
}

}  // namespace quorvel
