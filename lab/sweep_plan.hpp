#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "json_writer.hpp"

namespace quorvel::lab {

/// A parameter that a sweep varies, with its values in the order given, each
/// written as the parameter table writes values (so that "40.0" and "40" are
/// one value and name one run).
struct sweep_axis {
  std::string name;
  std::vector<std::string> values;
};

/// One run of a sweep: a value for each axis, in the axes' order, and a seed.
struct sweep_run {
  std::vector<std::string> point;
  std::int64_t seed;
};

/// What a sweep runs: the cross product of its axes, each point with every
/// seed from `first_seed` to `last_seed`, every run with the same `options`
/// (the lab's options as typed, -trace naming a file inside each run's
/// directory). Kept in the sweep's directory as sweep.json, so that the
/// summary can be made, and the sweep taken up again, from the directory alone.
struct sweep_plan {
  std::vector<sweep_axis> axes;
  std::int64_t first_seed = 1;
  std::int64_t last_seed = 0;
  std::vector<std::string> options;

  /// The cross product, the last axis varying fastest; one empty point
  /// when nothing is swept but the seed.
  std::vector<std::vector<std::string>> points() const;
  /// The seeds, first to last.
  std::vector<std::int64_t> seeds() const;
  /// Seed by seed, every point for each seed: a sweep cut short has runs
  /// of every point.
  std::vector<sweep_run> runs() const;
};

/// The most runs a sweep makes: a run is a directory and a process, and a
/// plan beyond this is a typing slip rather than a study.
inline constexpr std::uint64_t max_sweep_runs = 1000000;

/// Checks that `plan` makes at most `max_sweep_runs` runs; a `failure` otherwise.
void check_size(const sweep_plan& plan);

/// Reads -sweep's "NAME=v1,v2,...": a parameter of the table other than the
/// seed, one or more values that it accepts, none twice. Anything else is a
/// `failure` that names what is wrong.
sweep_axis read_axis(const std::string& text);

/// Reads -seeds' "A:B" (or "A", for one seed), A <= B, into `plan`; a
/// `failure` otherwise.
void read_seed_range(const std::string& text, sweep_plan& plan);

/// Checks that `plan` describes runs that can be made and that end (and
/// not too many of them, `check_size`): its options leave the metrics and
/// the seed to the sweep, -trace, -snapshot, -frames, -film and -player name
/// a file (not a path), no parameter is both swept and set, and each point's
/// command line is one the lab accepts, for a run that ends (-N, -until-dead
/// or -until-alerts). A `failure` names what is wrong and, for a point, which.
void check_plan(const sweep_plan& plan);

/// The run's directory name, its values and seed in order:
/// "nb_nodes=200,preamble_length=52,seed=3". Made of letters, digits and
/// ".+-_=,", as the values are.
std::string run_name(const sweep_plan& plan, const sweep_run& run);

/// The files of a run, in its directory.
namespace run_file {
inline constexpr const char* metrics = "metrics.json";
inline constexpr const char* output = "output.txt";   // standard output: the statistics line
inline constexpr const char* errors = "errors.txt";   // standard error
inline constexpr const char* status = "exit_status";  // the exit status, once the run has ended
}  // namespace run_file

/// The run's command line, the program first: the plan's options (with
/// -nox and -noprogress, and the files of -trace, -snapshot, -frames,
/// -film and -player moved into `run_dir`), a -set per axis,
/// -seed and -metrics into `run_dir`.
std::vector<std::string> run_command_line(const std::string& program, const sweep_plan& plan, const sweep_run& run,
                                          const std::filesystem::path& run_dir);

/// The run as one line of POSIX shell, runnable as it is: makes the run's
/// directory, runs the command with its output and errors in their files,
/// records the exit status, and succeeds when the run did.
std::string run_shell_line(const std::vector<std::string>& command_line, const std::filesystem::path& run_dir);

/// `word` as the shell reads it back: unchanged when it has only safe
/// characters, else in single quotes.
std::string shell_quoted(const std::string& word);

/// The plan as a JSON object: its axes (name and values), seeds (first and
/// last) and options.
void write_plan(json_writer& json, const sweep_plan& plan);
/// Writes the plan as `dir`/sweep.json, complete or not at all.
void write_plan(const sweep_plan& plan, const std::filesystem::path& dir);
/// Reads `dir`/sweep.json; a directory without one, or a file that is not a
/// plan, is a `failure` naming it.
sweep_plan read_plan(const std::filesystem::path& dir);

}  // namespace quorvel::lab
