#pragma once

#include <string>

#include "buffered_file.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// The player page with the run's trace inside (`-player FILE.html`): one
/// HTML file that replays the run in a browser, with no server and no
/// network. The trace is written gzip-compressed to a temporary file during
/// the run (by a `trace` added before this instrument, so that it is
/// complete when the run ends); at the end of the run the page is written
/// with that file inside it in base64, and the file is removed. On a fatal
/// error the page is written around the trace as far as it went (its last
/// whole instant) and left incomplete, as `FILE.html.partial`. Costs the
/// trace's own price, and at the end one pass over the compressed trace.
class player_file final : public observer {
 public:
  /// Creates the page file at once, so that one that cannot be written stops
  /// the program before the run, and reserves the temporary trace file.
  explicit player_file(const std::string& page_path);
  /// Removes the temporary trace, also when the run never started.
  ~player_file() override;

  /// Where the trace inside the page is written during the run: beside the
  /// page (`FILE.html.trace.tmp.gz`), or in $TMPDIR when the page is not a
  /// regular file (a pipe, a device), whose directory may take no file.
  const std::string& trace_path() const noexcept { return trace_path_; }

  void end_of_run(int) override;
  void fatal_error(const std::string&) override;

 private:
  /// Puts the page around the gzip file at `trace`, ending every record.
  void write_page(const std::string& trace);
  void remove_trace() noexcept;

  buffered_file page_;
  std::string trace_path_;
  bool begun_ = false;  // the page is being written, or was
};

}  // namespace quorvel::lab
