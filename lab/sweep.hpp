#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/init.hpp"
#include "sweep_plan.hpp"

namespace quorvel::lab {

/// What the sweep options of a lab command line ask for.
struct sweep_request {
  sweep_plan plan;                   // its options: every word that is not the sweep's
  bool seeds_given = false;          // -seeds
  std::string out;                   // -out
  std::string aggregate;             // -aggregate
  std::optional<std::int64_t> jobs;  // -jobs; unset: one per processor
  bool print_jobs = false;           // -print-jobs
  std::optional<bool> progress;      // -progress / -noprogress, for the sweep's own line
};

/// The sweep's options, for the usage text and for `read_sweep_request`,
/// which fills `request` through them.
std::vector<extra_option> sweep_option_table(sweep_request& request);

/// Reads the sweep's options out of a lab command line (the program first).
/// False when there are none, or when -help is asked: an ordinary run.
/// Otherwise the other words become the plan's options, and a request that
/// does not hold together (see `check_plan`; no -out, no -seeds, -aggregate
/// with anything else) is a `failure`.
bool read_sweep_request(std::span<const std::string> words, sweep_request& request);

/// Carries the request out, writing what it does on standard error, and
/// gives the program's exit status: 0 when every run is done (or, for
/// -print-jobs, printed), 1 when some failed, 128 + the signal's number
/// when SIGINT or SIGTERM cut the sweep short.
///
/// -aggregate DIR makes DIR's summary from the runs that are done.
/// -print-jobs prints, one per line, the shell command of each run that is
/// not done. Otherwise the runs that are not done are made, `jobs` at a
/// time, each in a process of its own running this program (the
/// simulator's state is one per process), with a progress line; a run that
/// fails is reported with its point, seed and standard error, and the
/// summary is made at the end. Either way the plan goes into the sweep's
/// directory first, which must not hold a sweep with other options.
int carry_out(const sweep_request& request, const std::string& program);

/// The path of the running program, to start it again: /proc/self/exe's
/// target, else `argv0`.
std::string this_program(const std::string& argv0);

}  // namespace quorvel::lab
