#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "sweep_plan.hpp"

namespace quorvel::lab {

/// Where a run of a sweep stands, from the files in its directory alone (so
/// that runs made by any engine, on any host, count alike).
struct run_outcome {
  enum class kind {
    done,          // its metrics are complete and say it ended normally (exit status 0)
    failed,        // it ended with another status, or with no complete metrics
    not_finished,  // not started, still running, killed, or interrupted (status 130 or 143)
  };
  kind what = kind::not_finished;
  std::optional<int> exit_status;  // when the run has recorded one
  std::string errors;              // the end of its standard error, for a failed run
  json_value metrics;              // for a run that is done
};

run_outcome read_run_outcome(const std::filesystem::path& run_dir);

/// The metrics that a sweep's summary describes, by their path in the
/// metrics file ("alerts.delivery_ratio"); docs/sweeps.md lists them.
const std::vector<std::string>& summarised_metrics();

/// How many runs of a plan stand where.
struct sweep_tally {
  std::size_t runs = 0, done = 0, failed = 0, not_finished = 0;
};

/// Makes the summary of the sweep in `dir` from the runs that are done:
/// `dir`/summary.csv (one row per point and metric: the swept parameters,
/// metric, n, mean, sd, ci95_low, ci95_high) and `dir`/summary.json (the
/// same, with the runs that failed or are not finished), each complete or
/// not at all. Costs one read of each run's metrics. `not_started` holds,
/// by run name, the outcomes of runs that could not be started, which the
/// run's directory may not hold (when it could not be made).
sweep_tally write_summary(const std::filesystem::path& dir, const sweep_plan& plan,
                          const std::map<std::string, run_outcome>& not_started = {});

}  // namespace quorvel::lab
