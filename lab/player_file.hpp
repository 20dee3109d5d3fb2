#pragma once

#include <string>

#include "buffered_file.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// The player page with the run's trace inside (`-player FILE.html`): one
/// HTML file that replays the run in a browser, with no server and no
/// network. The trace is written gzip-compressed to a file beside the page
/// during the run (by a `trace` added before this instrument, so that it is
/// complete when the run ends); at the end of the run the page is written
/// with that file inside it in base64, and the file is removed. Costs the
/// trace's own price, and at the end one pass over the compressed trace.
class player_file final : public observer {
 public:
  /// Creates the page file at once, so that one that cannot be written stops
  /// the program before the run.
  player_file(const std::string& page_path, std::string trace_path);

  void end_of_run(int) override;

  /// Where the trace inside the page at `page_path` is written during the run.
  static std::string trace_path_for(const std::string& page_path) { return page_path + ".trace.tmp.gz"; }

 private:
  buffered_file page_;
  std::string trace_path_;
};

}  // namespace quorvel::lab
