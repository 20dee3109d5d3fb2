/*
 * Checks summarise against figures worked out beforehand for samples of one to five values, and
 * that an empty sample gives no result.
 */
#include "lab/distribution.hpp"

#include <gtest/gtest.h>

namespace quorvel::lab {
namespace {

TEST(Distribution, MatchesNumpyLinearQuantiles) {
  struct sample {
    std::vector<std::int64_t> values;
    distribution expected;  // numpy.percentile(values, [50, 95]) and the rest
  };
  // Quantiles interpolate between sorted neighbours: for {4, 1, 3, 2} the 95th percentile stands
  // at 0.95 * 3 = 2.85, so it is 3 + 0.85 * (4 - 3) = 3.85.
  const sample cases[] = {
      {{7}, {1, 7, 7.0, 7.0, 7, 7.0}},
      {{3, 1}, {2, 1, 2.0, 2.9, 3, 2.0}},
      {{4, 1, 3, 2}, {4, 1, 2.5, 3.85, 4, 2.5}},
      {{10, 20, 30, 40, 50}, {5, 10, 30.0, 48.0, 50, 30.0}},
      {{2896, 3412}, {2, 2896, 3154.0, 3386.2, 3412, 3154.0}},
      {{5, 5, 5, 100}, {4, 5, 5.0, 85.75, 100, 28.75}},
  };
  for (const sample& c : cases) {
    const auto d = summarise(c.values);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, c.expected.count);
    EXPECT_EQ(d->min, c.expected.min);
    EXPECT_DOUBLE_EQ(d->median, c.expected.median);
    EXPECT_DOUBLE_EQ(d->p95, c.expected.p95);
    EXPECT_EQ(d->max, c.expected.max);
    EXPECT_DOUBLE_EQ(d->mean, c.expected.mean);
  }
  EXPECT_FALSE(summarise({}));
}

}  // namespace
}  // namespace quorvel::lab
