#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/observe.hpp"

namespace quorvel::lab {

/// A duration as hours, minutes and seconds: "1:02:03".
std::string duration_text(double seconds);

/// A progress line on standard error: the instants done (out of the run's
/// length, with a bar, when it has one), instants per second and, for a
/// bounded run, the time left. Redrawn in place at most ten times a second,
/// and finished with a line break before the run's last instant, so that
/// the statistics line starts on a line of its own. Costs one clock reading
/// per instant. A line that cannot be written turns it off; the run goes on.
class progress_bar final : public observer {
 public:
  /// `total` is the run's length in instants; 0 or less for a run without end.
  explicit progress_bar(std::int64_t total);

  void between_instants() override;
  void end_of_run(int) override;
  void fatal_error(const std::string&) override { end_of_run(2); }

 private:
  using clock = std::chrono::steady_clock;

  void draw(std::int64_t done, clock::time_point now);
  void finish(std::int64_t done);
  void show(const std::string& text);

  std::int64_t total_;
  clock::time_point start_;
  clock::time_point last_draw_;
  int drawn_width_ = 0;
  bool finished_ = false;
};

/// A duration as h:mm:ss; past 99999 hours (a run whose end is far off),
/// "> 99999:59:59".
std::string duration_text(double seconds);

}  // namespace quorvel::lab
