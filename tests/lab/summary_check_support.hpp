#pragma once

#include <vector>

#include "lab_support.hpp"

namespace quorvel::lab::testing {

/// Recounts from the trace everything that the metrics summarise (frames,
/// MAC counts, flood, alerts with their latencies and hop counts along the
/// chains of forwards, deaths, charges, time series) and expects the metrics
/// to say the same.
void expect_metrics_summarise(const std::vector<trace_event>& trace, const json_value& metrics);

}  // namespace quorvel::lab::testing
