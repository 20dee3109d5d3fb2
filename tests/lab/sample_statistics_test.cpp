// The figures of a sweep's summary: Student's t quantiles and the mean,
// deviation and confidence interval of a handful of runs.
#include "lab/sample_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel::lab {
namespace {

// The expected values are compared with a relative tolerance, as they range from about 2 to 12.7.
// The distribution is symmetric about 0, so the 0.025 quantile must be the 0.975 one negated.
TEST(SampleStatistics, StudentQuantilesMatchTheTables) {
  struct row {
    double degrees_of_freedom;
    double t975;
  };
  // R's qt(0.975, df).
  for (const row r : {row{1, 12.706204736174707}, row{2, 4.302652729749464}, row{4, 2.7764451051977934},
                      row{9, 2.2621571627982053}, row{30, 2.0422724563012373}, row{1000, 1.9623390808264078}}) {
    EXPECT_NEAR(student_t_quantile(0.975, r.degrees_of_freedom), r.t975, 1e-9 * r.t975) << r.degrees_of_freedom;
    EXPECT_NEAR(student_t_quantile(0.025, r.degrees_of_freedom), -r.t975, 1e-9 * r.t975) << r.degrees_of_freedom;
  }
  EXPECT_NEAR(student_t_quantile(0.9, 5), 1.4758840488244813, 1e-9);
  // The median is exactly 0, with no rounding allowed.
  EXPECT_EQ(student_t_quantile(0.5, 3), 0.0);
}

TEST(SampleStatistics, MeanDeviationAndIntervalOfTheMean) {
  const std::vector<double> values = {2, 4, 4, 4, 5, 5, 7, 9};
  const sample_summary s = summarise_sample(values);
  // The values sum to 40, so the mean is 5; the squared deviations sum to 32 and are divided by n
  // - 1 = 7.
  EXPECT_EQ(s.n, 8u);
  EXPECT_DOUBLE_EQ(*s.mean, 5.0);
  EXPECT_DOUBLE_EQ(*s.sd, std::sqrt(32.0 / 7.0));
  // 2.3646 is the 0.975 quantile for 7 degrees of freedom.
  const double half_width = 2.364624251592785 * std::sqrt(32.0 / 7.0) / std::sqrt(8.0);
  EXPECT_NEAR(*s.ci95_low, 5.0 - half_width, 1e-9);
  EXPECT_NEAR(*s.ci95_high, 5.0 + half_width, 1e-9);

  const std::vector<double> same = {3, 3, 3};
  const sample_summary flat = summarise_sample(same);
  // Equal values give an interval of no width.
  EXPECT_EQ(*flat.sd, 0.0);
  EXPECT_EQ(*flat.ci95_low, 3.0);
  EXPECT_EQ(*flat.ci95_high, 3.0);

  const std::vector<double> one = {7};
  const sample_summary single = summarise_sample(one);
  EXPECT_EQ(single.n, 1u);
  EXPECT_EQ(*single.mean, 7.0);
  // One value leaves n - 1 = 0, so deviation and bounds stay empty.
  EXPECT_FALSE(single.sd || single.ci95_low || single.ci95_high);

  const sample_summary none = summarise_sample({});
  EXPECT_EQ(none.n, 0u);
  // An empty sample has no mean either.
  EXPECT_FALSE(none.mean);
}

}  // namespace
}  // namespace quorvel::lab
