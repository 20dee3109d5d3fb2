#include "text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

std::optional<std::int64_t> read_integer(const std::string& word) {
  const char* first = word.data();
  const char* last = first + word.size();
  const char* digits = (first != last && *first == '-') ? first + 1 : first;
  if (digits == last) return std::nullopt;
  for (const char* c = digits; c != last; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<double> read_float(const std::string& word) {
  std::size_t i = 0;
  const std::size_t n = word.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && word[i] >= '0' && word[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && word[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < n && word[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  const double value = std::strtod(word.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace quorvel
