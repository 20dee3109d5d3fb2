#include "text.hpp"

#include <cstdio>

namespace quorvel {

std::string float_to_text(double x) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.12g", x);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += '.';
  return text;
}

}  // namespace quorvel
