#include "instruments.hpp"

#include <unistd.h>

#include "metrics.hpp"
#include "output_file.hpp"
#include "picture_files.hpp"
#include "player_file.hpp"
#include "progress_bar.hpp"
#include "stop_on_signal.hpp"
#include "story_end.hpp"
#include "trace.hpp"

namespace quorvel::lab {

std::unique_ptr<instruments> make_instruments(const lab_options& options, const configuration& run) {
  const std::int64_t length = run.values.nb_instants;
  const bool progress = options.progress.value_or(isatty(STDERR_FILENO) == 1);
  if (length > 0) output_file::claim_standard_stream(STDOUT_FILENO, "standard output, which carries the statistics line");
  if (progress) output_file::claim_standard_stream(STDERR_FILENO, "standard error, which carries the progress line");
  check_option_pairs(options);  // the outputs among themselves and against those streams
  // First, so that a signal while the files are made ends the program at
  // once; after the instruments that write, so that they have seen the
  // instant that it ends the run after.
  auto stop = std::make_unique<stop_on_signal>();
  auto all = std::make_unique<instruments>();
  const std::string_view mac = options.mac;
  if (progress) all->add(std::make_unique<progress_bar>(length));
  const auto add_trace = [&](const std::string& path) {
    all->add(std::make_unique<trace>(path, run, mac, options.streams, options.energy_every, options.trace_limit,
                                     [&owner = *all](const observer& cut) { owner.mute(cut); }));
  };
  if (!options.trace_path.empty()) add_trace(options.trace_path);
  if (!options.player_path.empty()) {
    // The page is created first, so that a page that cannot be written leaves no trace file behind;
    // the trace goes first among the instruments, so that it is complete when the page is written.
    auto page = std::make_unique<player_file>(options.player_path);
    add_trace(page->trace_path());  // the very trace of -trace, cut by the same -trace-limit
    all->add(std::move(page));
  }
  if (!options.metrics_path.empty()) {
    all->add(std::make_unique<metrics>(options.metrics_path, run, sampling_period(options, length), options));
  }
  if (options.any_picture()) all->add(make_pictures(options));
  all->add(std::move(stop));
  if (options.until_dead || options.until_alerts || options.stop_after) {
    all->add(std::make_unique<story_end>(options.until_dead, options.until_alerts, options.stop_after));
  }
  return all;
}

}  // namespace quorvel::lab
