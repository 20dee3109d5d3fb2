#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::lab {

/// The usual figures of a list of whole numbers (latencies, hop counts).
/// Quantiles interpolate linearly between the two nearest ranks, as numpy's
/// `percentile` and pandas' `quantile` do by default, so that a reader of the
/// trace finds the same values. Empty when the list is.
struct distribution {
  std::int64_t count = 0;
  std::int64_t min = 0;
  double median = 0.0;
  double p95 = 0.0;
  std::int64_t max = 0;
  double mean = 0.0;
};

/// Sorts `values` and summarises them; nothing for an empty list.
std::optional<distribution> summarise(std::vector<std::int64_t> values);

}  // namespace quorvel::lab
