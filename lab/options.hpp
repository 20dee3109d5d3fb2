#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/init.hpp"

namespace quorvel::lab {

/// What the lab's own options ask for.
struct lab_options {
  std::string trace_path;             // -trace; empty: no trace
  std::optional<std::int64_t> trace_limit;  // -trace-limit, in bytes of text
  std::string metrics_path;           // -metrics; empty: no metrics
  std::optional<std::int64_t> every;  // -every
  std::optional<bool> progress;       // -progress / -noprogress; unset: when standard error is a terminal
};

/// The lab's options, listed after the simulator's in the usage text; the
/// parser fills `options` through them. An empty file name, a period of
/// -every that is not positive and a -trace-limit too small for the header
/// are fatal errors.
std::vector<extra_option> lab_option_table(lab_options& options);

/// The period of the time series: -every, else one hundredth of the run's
/// length (at least 1), else, for a run without end, 100 instants.
std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants);

}  // namespace quorvel::lab
