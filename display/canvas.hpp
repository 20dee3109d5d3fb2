#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

/// A 24-bit colour 0xRRGGBB.
using rgb = std::uint32_t;

/// What a canvas shows at one moment, as 0xRRGGBB values.
struct picture {
  int width = 0;
  int height = 0;
  std::vector<rgb> rows;  // the top row first, as the screen shows it

  /// The pixel at (x, y) in canvas coordinates (origin bottom-left, y up).
  rgb at(int x, int y) const {
    return rows[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

/// Something the network is drawn on, with a current point and a current
/// colour: the live window, or a picture file. The network's picture is
/// drawn once against this interface, so every back-end shows the same one.
///
/// Coordinates are pixels with the origin at the bottom-left corner and y
/// growing upwards: the point (x, y) is the pixel in column x and in row
/// height − 1 − y counted from the top. Each call costs one virtual dispatch
/// on top of what the back-end does with it.
class canvas {
 public:
  virtual ~canvas() = default;

  virtual int width() const noexcept = 0;
  virtual int height() const noexcept = 0;

  /// Paints the whole canvas white.
  virtual void clear() = 0;
  virtual void set_color(rgb color) = 0;
  virtual void moveto(int x, int y) = 0;
  /// Draws a line from the current point to (x, y), which becomes the current point.
  virtual void lineto(int x, int y) = 0;
  /// Draws `text` with the lower-left corner of its box (the bottom of the
  /// font's descent) at the current point.
  virtual void draw_string(std::string_view text) = 0;
  /// Fills the part of the ellipse centred on (x, y) with radii rx and ry
  /// between the angles a1 and a2, in degrees counterclockwise from the x axis.
  virtual void fill_arc(int x, int y, int rx, int ry, int a1, int a2) = 0;
};

}  // namespace quorvel
