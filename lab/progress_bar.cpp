/*
 * Draws the state of the run on standard error, rewriting one line in place after a carriage
 * return. The observer calls read the kernel's instant and decide whether to redraw or finish;
 * draw composes the line and show writes it. `finished_` is set both by a completed line and by a
 * failed write, and from then on nothing more is written.
 */
#include "progress_bar.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "kernel/runtime.hpp"
#include "output_file.hpp"

namespace quorvel::lab {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);
constexpr int bar_width = 30;

}  // namespace

std::string duration_text(double seconds) {
  constexpr double longest = 99999 * 3600.0 + 59 * 60 + 59;
  if (!(seconds < longest)) return "> 99999:59:59";  // and NaN: no cast past the range of an integer
  // Rounds to the nearest second: 3722.6 becomes 3723, shown as 1:02:03.
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// `last_draw_` copies `start_`, so `start_` must stay declared before it.
progress_bar::progress_bar(std::int64_t total) : total_(total), start_(clock::now()), last_draw_(start_) {}

void progress_bar::between_instants() {
  if (finished_) return;
  const std::int64_t done = kernel::instant();
  // Comes before the interval test, so that the completed bar is drawn however recent the last
  // redraw was.
  if (total_ > 0 && done >= total_) return finish(done);
  const auto now = clock::now();
  if (now - last_draw_ >= redraw_interval) draw(done, now);
}

void progress_bar::end_of_run(int) {
  if (!finished_) finish(kernel::instant());
}

void progress_bar::draw(std::int64_t done, clock::time_point now) {
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  std::string line = "\r";
  char text[128];
  if (total_ > 0) {
    const double fraction = static_cast<double>(done) / static_cast<double>(total_);
    // Rounds down: 50 of 200 instants give 7.5, so 7 `#` and 23 `.`.
    const int filled = static_cast<int>(fraction * bar_width);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar_width - filled), '.');
    std::snprintf(text, sizeof text, "] %3d%%  %lld/%lld instants  %.0f instants/s", static_cast<int>(fraction * 100),
                  static_cast<long long>(done), static_cast<long long>(total_), rate);
    line += text;
    if (rate > 0.0) line += "  " + duration_text(static_cast<double>(total_ - done) / rate) + " left";
  } else {
    std::snprintf(text, sizeof text, "%lld instants  %.0f instants/s", static_cast<long long>(done), rate);
    line += text;
  }
  // Blank out what is left of a longer previous line.
  const int width = static_cast<int>(line.size()) - 1;
  if (width < drawn_width_) line.append(static_cast<std::size_t>(drawn_width_ - width), ' ');
  // Keeps the width without the padding, since blanks need no erasing: after 60 columns, a line of
  // 55 gets 5 spaces and 55 is stored.
  drawn_width_ = width;
  show(line);
}

void progress_bar::finish(std::int64_t done) {
  // The last drawing and the line break come before `finished_` is set, because show writes
  // nothing after that.
  draw(done, clock::now());
  show("\n");
  finished_ = true;
}

// The line is only a view of the run: a standard error that cannot be
// written (its reader gone, a full disk) turns it off and loses nothing.
void progress_bar::show(const std::string& text) {
  if (finished_) return;
  if (write_all(STDERR_FILENO, text.data(), text.size()) != 0) finished_ = true;
}

}  // namespace quorvel::lab
