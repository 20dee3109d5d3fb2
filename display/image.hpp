#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "canvas.hpp"
#include "image_format.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace quorvel {

/// A picture drawn in memory with cairo, to be written as a PNG or an SVG
/// file; no display and no X library needed.
///
/// As a canvas it gives the live window's picture: in PNG, lines, discs and
/// the background are the very pixels the X server draws in the window, set
/// by the same integer rules; text is cairo's (a monospace face where the
/// window has the server's "fixed" font, in the same colours and place). In
/// SVG the same calls become shapes of the same sizes and colours.
///
/// Besides, it draws annotations smoothly (anti-aliased, translucent if
/// asked), which the live window cannot: these take coordinates in pixels
/// with y up, as doubles, where (x, y) is the centre of the pixel (x, y).
///
/// Cost: a PNG image holds width × height × 4 bytes; the model's figures
/// cost what the window's cost the X server. An SVG image holds its
/// document in memory until `encoded`.
class image final : public canvas {
 public:
  /// A white picture. Each side must be 1 to 32767 pixels, else a `failure`.
  image(long long width, long long height, image_format format);
  image(const image&) = delete;
  image& operator=(const image&) = delete;
  ~image() override;

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  image_format format() const noexcept { return format_; }

  void clear() override;
  void set_color(rgb color) override { color_ = color; }
  void moveto(int x, int y) override;
  void lineto(int x, int y) override;
  void draw_string(std::string_view text) override;
  void fill_arc(int x, int y, int rx, int ry, int a1, int a2) override;

  // Annotations.
  void set_paint(rgb color, double opacity);
  void stroke_segment(double x1, double y1, double x2, double y2, double line_width);
  void fill_circle(double x, double y, double radius);
  void stroke_circle(double x, double y, double radius, double line_width);
  /// The rectangle whose lower-left pixel is (x, y).
  void fill_rectangle(double x, double y, double width, double height);
  /// A line of text in a sans-serif face of `size` pixels, its baseline
  /// starting at the lower-left corner of the pixel (x, y).
  void write_text(double x, double y, std::string_view text, double size, bool bold = false);
  /// How wide `write_text` would make `text`, in pixels.
  double text_width(std::string_view text, double size, bool bold = false);

  /// The pixels, for a PNG image.
  picture pixels();
  /// One row of a PNG image's pixels as 0xAARRGGBB, the top row being 0.
  std::span<const std::uint32_t> row(int index);

  /// The file's contents: the PNG bytes, or the SVG document, which ends
  /// the image (nothing may be drawn after it).
  std::string encoded();

 private:
  int row_of(int y) const { return height_ - 1 - y; }
  /// Before setting pixels directly, behind cairo's back.
  std::uint32_t* pixels_to_set();
  /// Before drawing with cairo: hands it the pixels set directly, and
  /// strokes the lines gathered for an SVG image.
  void drawing_with_cairo();
  void set_pixel_span(int x, int row, int length);
  void paint_with_current_color();
  void cairo_arc_path(double cx, double cy, double rx, double ry, int a1, int a2);
  void select_label_font();

  int width_, height_;
  image_format format_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  std::string svg_;  // the SVG document as cairo writes it
  bool pixels_set_ = false;
  bool lines_pending_ = false;  // in cairo's current path, of colour `lines_color_`
  rgb lines_color_ = 0;
  rgb color_ = 0x000000;
  int x_ = 0, y_ = 0;
  double label_descent_ = 0.0;
};

}  // namespace quorvel
