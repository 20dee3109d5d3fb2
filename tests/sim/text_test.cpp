// The float-to-text rule shared by every output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/text.hpp"

namespace quorvel {
namespace {

TEST(FloatToText, TwelveSignificantDigitsAndAPointAfterPlainIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, const char*> cases[] = {
      {900.0, "900."},
      {0.25, "0.25"},
      {5e+50, "5e+50"},
      {58.647169120596715, "58.6471691206"},
      {117.29433824119343, "117.294338241"},
      {-3.0, "-3."},
      {0.0, "0."},
      {-0.0, "-0."},
      {0.003, "0.003"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {123456789012.0, "123456789012."},
      {1234567890123.0, "1.23456789012e+12"},
      {0.1 + 0.2, "0.3"},
      {4.9406564584124654e-324, "4.94065645841e-324"},
      {-1.7976931348623157e308, "-1.79769313486e+308"},
      {inf, "inf"},
      {-inf, "-inf"},
      // Whatever its sign bit, which depends on the processor that made it.
      {nan, "nan"},
      {-nan, "nan"},
      {std::sqrt(-1.0), "nan"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(float_to_text(x), text);
}

}  // namespace
}  // namespace quorvel
