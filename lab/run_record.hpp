#pragma once

#include <string>

#include "json_writer.hpp"
#include "options.hpp"
#include "sim/init.hpp"

namespace quorvel::lab {

/// The record of a run in its metrics, and the run read back from it: what
/// `-replay` needs to run it again exactly.

/// A parameter's value as JSON: an integer, a number, a boolean, or null
/// when absent.
void write_value(json_writer& json, const parameter_value& v);

/// The `parameters` section: every parameter of the table, in its order,
/// with the run's value (the seed included).
void write_parameters(json_writer& json, const configuration& run);

/// The `run` section: the program's version, the command line, the
/// wall-clock time, and the lab's options that shape the run (streams, the
/// MAC, positions, how it ends, energy lines).
void write_run_record(json_writer& json, const lab_options& options, double wall_clock_seconds);

/// A run read back from a metrics file.
struct recorded_run {
  configuration run;
  std::string version;
};

/// Reads the run that the metrics file `path` records, and sets in `options`
/// what shaped it (streams, the MAC, positions, end, energy lines, the time
/// series' period; for a run that a signal stopped, the instants it ran). A file that cannot be read, or that does not record a run, is a
/// `failure` naming it.
recorded_run read_recorded_run(const std::string& path, lab_options& options);

}  // namespace quorvel::lab
