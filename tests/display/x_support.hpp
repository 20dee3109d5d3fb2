#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "display/window.hpp"

struct _XDisplay;

namespace quorvel::testing {

using namespace std::chrono_literals;

/// An X window's id, as Xlib's `Window`.
using x_window = unsigned long;

/// A virtual X server (Xvfb) of the test's own, on a display number that the
/// server picks free. Ready for connections once constructed; killed when
/// destroyed, or when the test program ends, whichever comes first. Throws
/// with a clear message when Xvfb is not installed.
class virtual_display {
 public:
  /// A 1280x1024 screen of the given depth (24: TrueColor, 8: PseudoColor).
  explicit virtual_display(int depth = 24);
  virtual_display(const virtual_display&) = delete;
  virtual_display& operator=(const virtual_display&) = delete;
  ~virtual_display();

  /// ":N", as DISPLAY takes it.
  const std::string& name() const { return name_; }
  /// Ends the server at once, as a crash would.
  void kill_server();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

/// The display that the in-process tests of one test program share, started
/// on first use and set as DISPLAY.
virtual_display& shared_display();

/// A client of the test's own on a display: it looks at windows and sends
/// them what a user or a window manager would.
class x_client {
 public:
  explicit x_client(const std::string& display_name);
  x_client(const x_client&) = delete;
  x_client& operator=(const x_client&) = delete;
  ~x_client();

  /// The top-level window with this title, waiting for it up to `limit`; 0 if none came.
  x_window find_window(const std::string& title, std::chrono::milliseconds limit = 20s);
  struct size {
    int width, height;
  };
  size size_of(x_window w);
  std::string title_of(x_window w);
  /// A key press and release for every character, in order, then a round
  /// trip: the server has sent them all on when this returns.
  void type(x_window w, std::string_view keys);
  /// The window manager's request to close: WM_DELETE_WINDOW.
  void ask_to_close(x_window w);
  /// Paints the window over with its background, as an overlapping window
  /// that goes away leaves it, and makes the server send Expose.
  void spoil(x_window w);

 private:
  _XDisplay* display_;
};

/// A round trip on the program window's own connection: every event that the
/// server sent to it before is queued in it when this returns.
void settle(window& w);

}  // namespace quorvel::testing
