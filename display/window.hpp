#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "canvas.hpp"

namespace quorvel {

/// A window on the X11 display named by the environment (DISPLAY), drawn
/// with a current point and a current colour.
///
/// Coordinates are pixels with the origin at the bottom-left corner and y
/// growing upwards: the point (x, y) is the pixel in column x and in window
/// row height − 1 − y, so y = 0 is the bottom row. Everything is drawn into
/// an off-screen picture; the screen changes only when the picture is shown
/// (`synchronize`), or after every operation while automatic refresh is on,
/// so it never shows a half-drawn picture. Exposed parts of the window are
/// restored from the off-screen picture whenever events are read.
///
/// Drawing calls cost no X request of their own: they are gathered by colour
/// and sent as a few requests (all the lines of one colour in one request)
/// when the picture is shown, or earlier where calls of different colours
/// meet, in an order that gives exactly the pixels of drawing every call at
/// once in call order. Each colour is turned into a
/// pixel value once. Showing the picture is one copy and one flush, without
/// waiting for the server.
///
/// Failures: a display that cannot be opened, or a size that X cannot
/// create, is a `failure`; an X error or a lost connection later on ends the
/// program as a fatal error naming the display.
class window final : public canvas {
 public:
  /// Opens and maps a window of the size " WxH" (a space, the width, "x",
  /// the height, in decimal), cleared to white, with automatic refresh on.
  explicit window(std::string_view size_spec);
  window(const window&) = delete;
  window& operator=(const window&) = delete;
  ~window() override;

  int width() const noexcept override;
  int height() const noexcept override;
  /// The X id of the window, by which other X clients name it.
  unsigned long x_id() const noexcept;

  void set_title(const std::string& title);
  /// With automatic refresh off, drawing shows only at `synchronize`.
  void set_auto_refresh(bool on);
  /// Shows the off-screen picture in one piece.
  void synchronize();

  // Drawing, into the off-screen picture; text in the server's "fixed" font.
  void clear() override;
  void set_color(rgb color) override;
  void moveto(int x, int y) override;
  void lineto(int x, int y) override;
  void draw_string(std::string_view text) override;
  void fill_arc(int x, int y, int rx, int ry, int a1, int a2) override;

  /// Whether a key press is waiting; never waits. Reads the events that have
  /// arrived: restores exposed parts, and ends the program with status 0 when
  /// the window manager asks to close the window.
  bool key_pressed();
  /// The character of the oldest waiting key press, taken off the queue.
  /// Only after `key_pressed` gave true.
  char read_key();

  /// What the window shows now, read back from the display (a round trip).
  picture capture();
  /// A count that grows by one with every X request, for measuring how
  /// drawing batches.
  std::uint64_t requests_sent();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

/// The simulator's one window: opened by `draw_init`, drawn by `draw_all` and
/// polled by `read_key`. Opening it again replaces it.
window& open_main_window(std::string_view size_spec);
/// The window opened by `open_main_window`; a `failure` when there is none.
window& main_window();

}  // namespace quorvel
