/*
 * Sorts its own copy of the values once, then reads the extremes and both quantiles off that order
 * by position.
 */
#include "distribution.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::lab {

namespace {

/// The q-quantile (0 ≤ q ≤ 1) of a sorted, non-empty list.
double quantile(const std::vector<std::int64_t>& sorted, double q) {
  // For four values and q = 0.95 the rank is 2.85, so the result lies 85% of the way from
  // sorted[2] to sorted[3].
  const double rank = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // With q = 1 or a single value, below is already the last index.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double low = static_cast<double>(sorted[below]);
  const double high = static_cast<double>(sorted[above]);
  return low + (high - low) * (rank - static_cast<double>(below));
}

}  // namespace

std::optional<distribution> summarise(std::vector<std::int64_t> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  double sum = 0.0;
  for (const std::int64_t v : values) sum += static_cast<double>(v);
  return distribution{
      static_cast<std::int64_t>(values.size()),
      values.front(),
      quantile(values, 0.5),
      quantile(values, 0.95),
      values.back(),
      sum / static_cast<double>(values.size()),
  };
}

}  // namespace quorvel::lab
