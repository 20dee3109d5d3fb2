#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/definitions.hpp"
#include "sim/init.hpp"
#include "sim/parameters_table.hpp"
#include "sim/mac_names.hpp"

namespace quorvel::lab {

/// What the lab's own options ask for.
struct lab_options {
  std::string trace_path;             // -trace; empty: no trace
  std::optional<std::int64_t> trace_limit;  // -trace-limit, in bytes of text
  std::string metrics_path;           // -metrics; empty: no metrics
  std::string player_path;            // -player; empty: no player page
  std::optional<std::int64_t> every;  // -every
  std::optional<bool> progress;       // -progress / -noprogress; unset: when standard error is a terminal
  std::string_view mac = mac_name_list[0];  // -mac: a name of mac_name_list, the model's by default
  std::string snapshot_path;          // -snapshot; empty: no picture of the last instant
  std::string frames_dir;             // -frames; empty: no numbered pictures
  std::string film_path;              // -film; empty: no film
  std::optional<std::int64_t> frame_every;  // -frame-every
  std::optional<std::int64_t> film_rate;    // -fps
  bool overlay = false;               // -overlay

  parameter_settings settings;           // -config, -set
  std::vector<std::string> config_paths;  // -config
  bool list_params = false;     // -list-params
  std::string replay_path;      // -replay; empty: a run of its own

  std::optional<std::int64_t> energy_every;  // -energy-every
  bool until_dead = false;                   // -until-dead
  std::optional<std::int64_t> until_alerts;  // -until-alerts
  std::string positions_path;                // -positions; empty: random placement
  std::vector<position> positions;           // read from it
  bool streams = false;                      // -streams
  std::optional<std::int64_t> stop_after;    // a replay of a run that a signal stopped: the instants it ran

  std::vector<std::string> command_line;  // as typed, the program's name first

  bool any_picture() const { return !snapshot_path.empty() || !frames_dir.empty() || !film_path.empty(); }
};

/// `path`, the argument of an option naming a file or directory; an empty
/// word, which would read as none at all, is a `failure` naming the option.
const std::string& named_path(const std::string& option, const std::string& path);

/// The lab's options, listed after the simulator's in the usage text; the
/// parser fills `options` through them. An empty output file name, a
/// period that is not positive, a -trace-limit too small for the header, a
/// MAC that is not registered, a setting or a file that cannot be read, a
/// picture file that is neither .png nor .svg, are fatal errors naming what
/// is wrong.
std::vector<extra_option> lab_option_table(lab_options& options);

/// The period of the time series: -every, else one hundredth of the run's
/// length (at least 1), else, for a run without end, 100 instants.
std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants);

/// Options that only make sense with others: -frame-every and -fps without
/// a film or frames, -overlay without any picture; and options that name
/// one file twice: two outputs, or an output and an input (-config,
/// -positions, -replay). A `failure` that says so.
void check_option_pairs(const lab_options& options);

/// The options that only choose where results go, the ones -replay can be
/// given with.
bool chooses_outputs_only(const std::string& option);

}  // namespace quorvel::lab
