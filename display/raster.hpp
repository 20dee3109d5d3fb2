#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel::raster {

/// The pixel rules of the X server's drawing calls, for the back-ends that
/// set pixels themselves: a picture file then holds the very pixels that the
/// live window shows. Coordinates are X's: y grows downwards, and a pixel's
/// edges lie on whole numbers. Nothing is drawn outside `width` × `height`.

/// The pixels of a zero-width line from (x1, y1) to (x2, y2), both ends
/// included, as X draws it (Bresenham's steps, ties going to the major axis
/// alone): `plot(x, y)` for each pixel inside. Costs one step per pixel of
/// the longer axis, inside or not.
template <class Plot>
void zero_width_line(int x1, int y1, int x2, int y2, int width, int height, Plot plot) {
  const int step_x = x2 >= x1 ? 1 : -1, step_y = y2 >= y1 ? 1 : -1;
  const std::int64_t dx = std::abs(static_cast<std::int64_t>(x2) - x1), dy = std::abs(static_cast<std::int64_t>(y2) - y1);
  const bool x_major = dx > dy;
  const std::int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
  std::int64_t error = -major;
  int x = x1, y = y1;
  for (std::int64_t i = 0; i <= major; ++i) {
    if (x >= 0 && y >= 0 && x < width && y < height) plot(x, y);
    (x_major ? x : y) += x_major ? step_x : step_y;
    error += 2 * minor;
    if (error >= 0) {
      (x_major ? y : x) += x_major ? step_y : step_x;
      error -= 2 * major;
    }
  }
}

/// Clips a run of `length` pixels from (x, y) to the picture and hands it
/// to `span(x, y, length)` if anything is left.
template <class Span>
void clipped_span(std::int64_t x, std::int64_t y, std::int64_t length, int width, int height, Span& span) {
  if (y < 0 || y >= height) return;
  const std::int64_t left = std::max<std::int64_t>(x, 0), right = std::min<std::int64_t>(x + length, width);
  if (left < right) span(static_cast<int>(left), static_cast<int>(y), static_cast<int>(right - left));
}

/// The rows of the whole ellipse inscribed in the box of corner (x, y) and
/// sides w × h (each at most 65535), filled as X fills an arc of 360
/// degrees: `span(x, y, length)` for each run of pixels inside. Exact
/// integer steps; costs one step per row and per column of the box.
template <class Span>
void filled_ellipse(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, int width, int height, Span span) {
  // Twice (or, for an ellipse, w² h² times) the squared distance to the
  // centre, stepped row by row from the top and compared with zero.
  std::int64_t row = h >> 1;
  const std::int64_t odd_height = h & 1, centre_y = y + row;
  const std::int64_t even_width = 1 - (w & 1), centre_x = x + (w >> 1) + (w & 1);
  std::int64_t row_step, column_step, row_term, column_term, error;
  if (w == h) {
    row_step = column_step = 8;
    row_term = row << 3;
    column_term = 0;
    error = -1;
    if (even_width) {
      ++row;
      row_term += 4;
      column_term = -4;
      error = -(row << 3);
    }
  } else {
    row_step = (w * w) << 3;
    column_step = (h * h) << 3;
    row_term = row * row_step;
    if (!odd_height) row_term -= row_step >> 1;
    column_term = 0;
    error = -(column_step >> 3);
    if (even_width) {
      ++row;
      row_term += row_step;
      column_term = -(column_step >> 1);
      error = column_term - row_term;
    }
  }
  std::int64_t half = 0;
  while (row > 0) {
    error += row_term;
    while (error >= 0) {
      ++half;
      column_term -= column_step;
      error += column_term;
    }
    --row;
    row_term -= row_step;
    std::int64_t length = (half << 1) + even_width;
    if (error == column_term && length > 1) --length;
    if (length <= 0) continue;
    clipped_span(centre_x - half, centre_y - row, length, width, height, span);
    if (row + odd_height != 0 && (length > 1 || error != column_term)) {
      clipped_span(centre_x - half, centre_y + row + odd_height, length, width, height, span);
    }
  }
}

/// The rows of a whole ellipse centred on (cx, cy), too large for X's
/// coordinates, over the part that falls inside: in each row, the pixels
/// from the ellipse's left edge to its right edge at the row's coordinate.
/// Costs one step per row inside.
template <class Span>
void large_ellipse(std::int64_t cx, std::int64_t cy, std::int64_t rx, std::int64_t ry, int width, int height,
                   Span span) {
  const std::int64_t top = std::max<std::int64_t>(cy - ry, 0), bottom = std::min<std::int64_t>(cy + ry, height - 1);
  for (std::int64_t row = top; row <= bottom; ++row) {
    const double dy = static_cast<double>(row - cy) / static_cast<double>(ry);
    const double half = static_cast<double>(rx) * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    const double left = std::max(static_cast<double>(cx) - half, 0.0);
    const double right = std::min(static_cast<double>(cx) + half, static_cast<double>(width - 1));
    if (left > right) continue;
    const auto x0 = static_cast<std::int64_t>(std::ceil(left)), x1 = static_cast<std::int64_t>(std::floor(right));
    if (x0 <= x1) span(static_cast<int>(x0), static_cast<int>(row), static_cast<int>(x1 - x0 + 1));
  }
}

}  // namespace quorvel::raster
