/*
 * Summarises a sample by its mean, deviation and confidence interval. The interval needs a
 * quantile of Student's t, which is found by bisection on the upper tail probability; that tail
 * comes from the incomplete beta function, and this in turn from a continued fraction.
 */
#include "sample_statistics.hpp"

#include <cmath>

namespace quorvel::lab {

namespace {

/// The continued fraction of the regularized incomplete beta function,
/// evaluated by the modified Lentz method; converges fast for x < (a+1)/(a+b+2).
double beta_fraction(double a, double b, double x) {
  constexpr double tiny = 1e-300;
  constexpr double epsilon = 1e-15;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  // Keeps the divisor away from zero; the same guard follows each update of `c` and `d`.
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= 500; ++m) {
    const double m2 = 2.0 * m;
    const double even = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
    d = 1.0 + even * d;
    c = 1.0 + even / c;
    if (std::fabs(d) < tiny) d = tiny;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    const double odd = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
    d = 1.0 + odd * d;
    c = 1.0 + odd / c;
    if (std::fabs(d) < tiny) d = tiny;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    // A factor this close to 1 no longer changes the product. If none comes within 500 passes, the
    // last value is returned.
    if (std::fabs(step - 1.0) < epsilon) break;
  }
  return h;
}

/// I_x(a, b), the regularized incomplete beta function.
double incomplete_beta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // Works with logarithms because the gamma functions themselves would overflow for large
  // arguments.
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // Outside the range of fast convergence, I_x(a, b) = 1 - I_(1-x)(b, a) is used.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

/// P(T > t) for t >= 0.
double t_upper_tail(double t, double nu) { return 0.5 * incomplete_beta(nu / 2.0, 0.5, nu / (nu + t * t)); }

}  // namespace

double student_t_quantile(double p, double degrees_of_freedom) {
  if (p == 0.5) return 0.0;
  // The distribution is symmetric: p = 0.025 gives minus the quantile of 0.975.
  if (p < 0.5) return -student_t_quantile(1.0 - p, degrees_of_freedom);
  const double tail = 1.0 - p;
  // The tail falls as t grows, so the quantile stays between `low` and `high`: doubling finds the
  // upper end, halving narrows the bracket.
  double low = 0.0;
  double high = 1.0;
  while (t_upper_tail(high, degrees_of_freedom) > tail) high *= 2.0;
  while (high - low > 1e-13 * high) {
    const double middle = 0.5 * (low + high);
    (t_upper_tail(middle, degrees_of_freedom) > tail ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

sample_summary summarise_sample(std::span<const double> values) {
  sample_summary s;
  s.n = values.size();
  if (s.n == 0) return s;
  double sum = 0.0;
  for (const double v : values) sum += v;
  const double mean = sum / static_cast<double>(s.n);
  s.mean = mean;
  if (s.n < 2) return s;
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / static_cast<double>(s.n - 1));
  // 0.975 leaves 2.5% on each side. Values 1, 2, 3 have mean 2 and deviation 1; the quantile 4.303
  // over the root of 3 gives 2 ± 2.48.
  const double half_width =
      student_t_quantile(0.975, static_cast<double>(s.n - 1)) * sd / std::sqrt(static_cast<double>(s.n));
  s.sd = sd;
  s.ci95_low = mean - half_width;
  s.ci95_high = mean + half_width;
  return s;
}

}  // namespace quorvel::lab
