#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace quorvel::lab {

/// What a handful of runs say about one metric: its mean over the runs, the
/// sample standard deviation (n - 1 in the denominator) and the 95%
/// confidence interval of the mean from Student's t distribution with n - 1
/// degrees of freedom. With a single value the deviation and the interval
/// are unknown (nothing); with none, the mean is too.
struct sample_summary {
  std::size_t n = 0;
  std::optional<double> mean;
  std::optional<double> sd;
  std::optional<double> ci95_low;
  std::optional<double> ci95_high;
};

sample_summary summarise_sample(std::span<const double> values);

/// The quantile `p` (0 < p < 1) of Student's t distribution with
/// `degrees_of_freedom` (at least 1), to about 1e-12 relative. Costs a
/// bisection of some sixty evaluations of the incomplete beta function.
double student_t_quantile(double p, double degrees_of_freedom);

}  // namespace quorvel::lab
