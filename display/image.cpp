// The picture-file back-end, on cairo.
#include "image.hpp"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster.hpp"
#include "sim/fatal.hpp"

namespace quorvel {

namespace {

// The sides that the live window takes, and that cairo's images take too.
constexpr long long largest_side = 32767;
// The labels: about the size of the window's "fixed" font, 6 × 13 pixels.
constexpr double label_size = 11.0;

// ARGB32 stores colours multiplied by their alpha; with alpha at FF the three channels keep their
// values unchanged.
constexpr std::uint32_t opaque(rgb color) { return 0xFF000000u | color; }

double channel(rgb color, int shift) { return static_cast<double>(color >> shift & 0xFF) / 255.0; }

// Cairo hands over its output in pieces, so each is appended. `text` must point to a std::string
// that outlives the writing; for SVG that is the image's own `svg_`, so the object must stay at
// one address.
cairo_status_t append_to_string(void* text, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) throw failure(std::string(what) + ": " + cairo_status_to_string(status));
}

}  // namespace

// fontconfig, under cairo's text, keeps what it loads for the whole process
// where LeakSanitizer cannot see it: not a leak of ours. (Ignored unless the
// program is built with the sanitizer.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

image::image(long long width, long long height, image_format format) : format_(format) {
  if (width < 1 || height < 1 || width > largest_side || height > largest_side) {
    throw failure("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels: each side must be 1 to " + std::to_string(largest_side) + " pixels");
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  surface_ = format == image_format::png
                 ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)
                 : cairo_svg_surface_create_for_stream(append_to_string, &svg_, width_, height_);
  // One unit of the picture is one pixel, as in the window.
  if (format == image_format::svg) cairo_svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PX);
  cairo_ = cairo_create(surface_);
  // cairo_create gives a context even for a failed surface and carries the error over, so this one
  // status covers both objects.
  const cairo_status_t status = cairo_status(cairo_);
  if (status != CAIRO_STATUS_SUCCESS) {
    // A constructor that throws never reaches the destructor, so both objects are released here;
    // the status was copied beforehand.
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
    check(status, "cannot make a picture");
  }
  select_label_font();
  clear();
}

// Destroying an SVG surface that is not finished may still append to `svg_`, which is alive until
// this body ends.
image::~image() {
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
}

// Labels and annotation text share one cairo context, so write_text and text_width call this again
// after using their own face.
void image::select_label_font() {
  cairo_select_font_face(cairo_, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo_, label_size);
  cairo_font_options_t* options = cairo_font_options_create();
  // Pixels of the label's own colour only, as the window's bitmap font gives.
  if (format_ == image_format::png) cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cairo_, options);
  cairo_font_options_destroy(options);
  cairo_font_extents_t extents;
  cairo_font_extents(cairo_, &extents);
  // A whole number of pixels keeps the baseline that draw_string computes on a pixel boundary.
  label_descent_ = std::round(extents.descent);
}

// Cairo may hold drawing back, so the first direct write after cairo's drawing flushes the
// surface; further writes skip that until drawing_with_cairo resets the flag.
std::uint32_t* image::pixels_to_set() {
  if (!pixels_set_) cairo_surface_flush(surface_);
  pixels_set_ = true;
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
}

// Must come before any change of source, line width or cap: the pending lines are stroked with the
// settings in force at this moment. Marking the surface dirty makes cairo reread pixels that were
// written without it.
void image::drawing_with_cairo() {
  if (pixels_set_) cairo_surface_mark_dirty(surface_);
  pixels_set_ = false;
  if (lines_pending_) cairo_stroke(cairo_);
  lines_pending_ = false;
}

void image::paint_with_current_color() {
  cairo_set_source_rgb(cairo_, channel(color_, 16), channel(color_, 8), channel(color_, 0));
}

// Does no clipping: the span must lie within the picture, with row 0 at the top. The stride is in
// bytes, hence the division: 400 bytes are 100 pixels, so x = 5 in row 2 starts at element 205.
void image::set_pixel_span(int x, int row, int length) {
  std::uint32_t* data = pixels_to_set();
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) / sizeof(std::uint32_t);
  std::uint32_t* start = data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x);
  std::fill(start, start + length, opaque(color_));
}

void image::clear() {
  if (format_ == image_format::png) {
    // set_pixel_span paints with `color_`, so white is lent to it and the caller's colour put back
    // afterwards.
    const rgb kept = color_;
    color_ = 0xFFFFFF;
    for (int row = 0; row < height_; ++row) set_pixel_span(0, row, width_);
    color_ = kept;
    return;
  }
  drawing_with_cairo();
  cairo_set_source_rgb(cairo_, 1.0, 1.0, 1.0);
  cairo_paint(cairo_);
}

void image::moveto(int x, int y) {
  x_ = x;
  y_ = y;
}

void image::lineto(int x, int y) {
  // The window's coordinates travel as 16-bit numbers: the same casts give the same pixels.
  const auto x1 = static_cast<short>(x_), y1 = static_cast<short>(row_of(y_));
  // Coordinates beyond 16 bits wrap around, 40000 becoming -25536, while the current point keeps
  // the full value for the next line.
  const auto x2 = static_cast<short>(x), y2 = static_cast<short>(row_of(y));
  x_ = x;
  y_ = y;
  if (format_ == image_format::png) {
    raster::zero_width_line(x1, y1, x2, y2, width_, height_, [this](int px, int row) { set_pixel_span(px, row, 1); });
    return;
  }
  // Lines of one colour in a row commute: they make one path, stroked at once.
  if (lines_pending_ && lines_color_ != color_) drawing_with_cairo();
  // Only the first line of a batch sets the source. A later set_color changes `color_` alone, so
  // the pending lines keep their colour until the test above finds a difference and strokes them.
  if (!lines_pending_) {
    drawing_with_cairo();
    paint_with_current_color();
    cairo_set_line_width(cairo_, 1.0);
    // A square cap reaches half a pixel past each end, so a horizontal or vertical line covers its
    // end pixels whole.
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_SQUARE);
    lines_pending_ = true;
    lines_color_ = color_;
  }
  cairo_move_to(cairo_, x1 + 0.5, y1 + 0.5);
  cairo_line_to(cairo_, x2 + 0.5, y2 + 0.5);
}

// With a height of 100, y = 10 is row 89; a descent of 3 puts the baseline at 87, and the descent
// fills rows 87 to 89. The current point of the canvas does not move.
void image::draw_string(std::string_view text) {
  if (text.empty()) return;
  drawing_with_cairo();
  paint_with_current_color();
  // The bottom row of the descent lies on the current point's row.
  cairo_move_to(cairo_, x_, row_of(y_) + 1 - label_descent_);
  // A string_view need not end in a zero, which cairo's text calls require.
  const std::string zero_ended(text);
  cairo_show_text(cairo_, zero_ended.c_str());
}

// Adds a unit circle's arc, stretched to the ellipse, to the current path. Both angles are
// positions in degrees, not a start and an extent: 0 and 90 give the quarter from the right to the
// top. A partial arc starts from the centre and so closes as a wedge.
void image::cairo_arc_path(double cx, double cy, double rx, double ry, int a1, int a2) {
  constexpr double radian = std::numbers::pi / 180.0;
  cairo_save(cairo_);
  cairo_translate(cairo_, cx, cy);
  cairo_scale(cairo_, rx, ry);
  const int sweep = std::clamp(a2 - a1, -360, 360);
  if (std::abs(sweep) < 360) cairo_move_to(cairo_, 0.0, 0.0);
  // Counterclockwise with y up is clockwise in cairo's y-down coordinates.
  if (sweep >= 0) {
    cairo_arc_negative(cairo_, 0.0, 0.0, 1.0, -a1 * radian, -(a1 + sweep) * radian);
  } else {
    cairo_arc(cairo_, 0.0, 0.0, 1.0, -a1 * radian, -(a1 + sweep) * radian);
  }
  cairo_close_path(cairo_);
  // Restoring drops the scaling but keeps the path, so whatever is drawn next is not stretched.
  cairo_restore(cairo_);
}

void image::fill_arc(int x, int y, int rx, int ry, int a1, int a2) {
  if (rx <= 0 || ry <= 0) return;
  // Widened so that the sums and doubled radii below cannot overflow int.
  const long long cx = x, cy = row_of(y), wx = rx, wy = ry;
  const bool whole = std::abs(std::clamp(a2 - a1, -360, 360)) == 360;
  // Tells whether the ellipse's bounding box stays within 16-bit coordinates; it selects the
  // raster routine for whole ellipses and rules out larger partial ones.
  const bool fits = cx - wx >= -32768 && cx + wx <= 32767 && cy - wy >= -32768 && cy + wy <= 32767;
  const auto span = [this](int px, int row, int length) { set_pixel_span(px, row, length); };
  if (format_ == image_format::png && whole) {
    if (fits) return raster::filled_ellipse(cx - wx, cy - wy, 2 * wx, 2 * wy, width_, height_, span);
    return raster::large_ellipse(cx, cy, wx, wy, width_, height_, span);
  }
  if (!fits && !whole) throw failure("fill_arc: a part of an ellipse this large cannot be drawn");
  drawing_with_cairo();
  paint_with_current_color();
  // PNG wedges get only pixels of the plain colour; the default is put back below because the
  // annotations rely on smooth edges.
  cairo_set_antialias(cairo_, format_ == image_format::png ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  cairo_arc_path(static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(wx), static_cast<double>(wy),
                 a1, a2);
  cairo_fill(cairo_);
  cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_DEFAULT);
}

// Sets cairo's source and leaves `color_` alone. Canvas calls that go through cairo replace this
// source, so set the paint after them and before the annotations that use it.
void image::set_paint(rgb color, double opacity) {
  drawing_with_cairo();
  cairo_set_source_rgba(cairo_, channel(color, 16), channel(color, 8), channel(color, 0), opacity);
}

void image::stroke_segment(double x1, double y1, double x2, double y2, double line_width) {
  drawing_with_cairo();
  cairo_set_line_width(cairo_, line_width);
  cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_ROUND);
  // Flips y and aims at pixel centres: with a height of 100, y = 0 becomes 99.5, the middle of the
  // bottom row.
  cairo_move_to(cairo_, x1 + 0.5, height_ - y1 - 0.5);
  cairo_line_to(cairo_, x2 + 0.5, height_ - y2 - 0.5);
  cairo_stroke(cairo_);
}

void image::fill_circle(double x, double y, double radius) {
  drawing_with_cairo();
  // Text leaves a current point behind; without a new sub-path cairo would join it to the circle
  // by a line.
  cairo_new_sub_path(cairo_);
  cairo_arc(cairo_, x + 0.5, height_ - y - 0.5, radius, 0.0, 2.0 * std::numbers::pi);
  cairo_fill(cairo_);
}

void image::stroke_circle(double x, double y, double radius, double line_width) {
  drawing_with_cairo();
  cairo_set_line_width(cairo_, line_width);
  cairo_new_sub_path(cairo_);
  cairo_arc(cairo_, x + 0.5, height_ - y - 0.5, radius, 0.0, 2.0 * std::numbers::pi);
  cairo_close_path(cairo_);  // a ring without ends, whatever the line cap
  cairo_stroke(cairo_);
}

void image::fill_rectangle(double x, double y, double width, double height) {
  drawing_with_cairo();
  // Cairo wants the top edge: with a height of 100, a rectangle 10 high at y = 0 starts at 90 and
  // ends at the bottom edge. There is no half-pixel shift, as edges lie between pixels.
  cairo_rectangle(cairo_, x, height_ - y - height, width, height);
  cairo_fill(cairo_);
}

namespace {

void select_text_font(cairo_t* cairo, double size, bool bold) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cairo, options);
  cairo_font_options_destroy(options);
}

}  // namespace

void image::write_text(double x, double y, std::string_view text, double size, bool bold) {
  drawing_with_cairo();
  select_text_font(cairo_, size, bold);
  // No half pixel here either: height_ - y is the lower edge of pixel row y, where the baseline
  // belongs.
  cairo_move_to(cairo_, x, height_ - y);
  const std::string zero_ended(text);
  cairo_show_text(cairo_, zero_ended.c_str());
  select_label_font();
}

// Draws nothing, so pending lines may stay pending. The result is the advance, which counts
// trailing spaces, rather than the width of the ink.
double image::text_width(std::string_view text, double size, bool bold) {
  select_text_font(cairo_, size, bold);
  const std::string zero_ended(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo_, zero_ended.c_str(), &extents);
  select_label_font();
  return extents.x_advance;
}

// The span looks straight into the surface's memory: it is valid only as long as the image, and
// later drawing shows through it. `index` must be from 0 to height_ - 1.
std::span<const std::uint32_t> image::row(int index) {
  if (format_ != image_format::png) throw failure("an SVG picture has no pixels");
  drawing_with_cairo();
  cairo_surface_flush(surface_);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
  const unsigned char* data = cairo_image_surface_get_data(surface_) + static_cast<std::size_t>(index) * stride;
  return {reinterpret_cast<const std::uint32_t*>(data), static_cast<std::size_t>(width_)};
}

// Copies the rows from the top down and strips the alpha byte. An SVG image fails at the first
// call of row.
picture image::pixels() {
  picture p{width_, height_, {}};
  p.rows.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  for (int r = 0; r < height_; ++r) {
    for (const std::uint32_t pixel : row(r)) p.rows.push_back(pixel & 0xFFFFFF);
  }
  return p;
}

std::string image::encoded() {
  drawing_with_cairo();
  if (format_ == image_format::png) {
    std::string bytes;
    check(cairo_surface_write_to_png_stream(surface_, append_to_string, &bytes), "cannot encode the picture as PNG");
    return bytes;
  }
  // Finishing makes cairo write the rest of the document into `svg_`, so both the status check and
  // the move must come after it.
  cairo_surface_finish(surface_);
  check(cairo_surface_status(surface_), "cannot write the picture as SVG");
  return std::move(svg_);
}

}  // namespace quorvel
