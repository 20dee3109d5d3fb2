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
  std::string metrics_path;           // -metrics; empty: no metrics
  std::optional<std::int64_t> every;  // -every
  std::optional<bool> progress;       // -progress / -noprogress; unset: when standard error is a terminal
  std::string snapshot_path;          // -snapshot; empty: no picture of the last instant
  std::string frames_dir;             // -frames; empty: no numbered pictures
  std::string film_path;              // -film; empty: no film
  std::optional<std::int64_t> frame_every;  // -frame-every
  std::optional<std::int64_t> film_rate;    // -fps
  bool overlay = false;               // -overlay

  bool any_picture() const { return !snapshot_path.empty() || !frames_dir.empty() || !film_path.empty(); }
};

/// The lab's options, listed after the simulator's in the usage text; the
/// parser fills `options` through them. A period of -every, -frame-every or
/// -fps that is not positive, and a picture file that is neither .png nor
/// .svg, are fatal errors.
std::vector<extra_option> lab_option_table(lab_options& options);

/// The period of the time series: -every, else one hundredth of the run's
/// length (at least 1), else, for a run without end, 100 instants.
std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants);

/// Options that only make sense with others: -frame-every and -fps without
/// a film or frames, -overlay without any picture. A `failure` that says so.
void check_option_pairs(const lab_options& options);

}  // namespace quorvel::lab
