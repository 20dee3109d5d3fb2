#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// A rectangle of pixels in X coordinates (y down), both corners included.
struct pixel_box {
  int x0, y0, x1, y1;
};

/// The drawing calls on one drawable that have not been sent yet, grouped by
/// pixel value, and sent as one request per kind of figure and colour (one
/// per string for text, which X draws from one origin per request).
///
/// Calls of one colour commute: each sets its pixels to that colour whatever
/// lay beneath. Calls of different colours are never reordered where they
/// might touch a common pixel: before a call that might overlap pending
/// calls of other colours, the groups of those colours are sent. Pending
/// calls of different colours therefore never overlap, so the groups can go
/// in any order, and the drawable ends up with the pixels of sending every
/// call at once, in call order. Overlap is judged on 16-pixel cells of the
/// drawable from the calls' bounding boxes, a conservative test. Calls that
/// lie wholly outside the drawable are dropped.
///
/// Cost: a call looks at the cells of its box only while calls of other
/// colours are pending. A run of calls of one colour claims its cells when
/// the colour changes or, when the run is long (all the links of a picture),
/// is sent at once instead, which needs no cells at all.
class draw_batch {
 public:
  /// Draws on `target`, of the given size, with `gc`, whose foreground it
  /// sets as it goes.
  draw_batch(Display* d, Drawable target, GC gc, int width, int height);

  void line(unsigned long pixel, XSegment s);
  /// A string drawn from its baseline origin (x, y); `ink` bounds its pixels.
  void text(unsigned long pixel, int x, int y, std::string_view s, pixel_box ink);
  void fill_arc(unsigned long pixel, XArc a);
  /// Filled rectangles, all within `bounds`.
  void fill_rectangles(unsigned long pixel, std::span<const XRectangle> rs, pixel_box bounds);

  /// Forgets everything pending: the drawable is about to be painted over whole.
  void discard() noexcept;
  /// Sends everything pending (buffered by Xlib; nothing is flushed).
  void send();

 private:
  /// The pending calls of one colour.
  struct group {
    struct string_at {
      int x, y;
      std::size_t offset, length;  // in `characters`
    };
    unsigned long pixel;
    // Cells claimed by this group count only while they carry its generation.
    std::uint64_t generation = 1;
    std::vector<XSegment> lines;
    std::vector<XRectangle> rectangles;
    std::vector<XArc> arcs;
    std::vector<string_at> strings;
    std::string characters;

    bool empty() const noexcept { return lines.empty() && rectangles.empty() && arcs.empty() && strings.empty(); }
    /// Forgets its calls, and with the generation its cells.
    void clear() noexcept;
  };

  /// Makes room for a call of colour `pixel` covering `box`: sends the groups
  /// it might overlap. Gives the call's group, or null when the call would
  /// draw nothing on the drawable.
  group* claim(unsigned long pixel, pixel_box box);
  /// The index of the group of `pixel`, made if need be.
  std::size_t group_of(unsigned long pixel);
  /// Sends the groups other than `index` that have claimed a cell of `box`.
  void send_overlapped(std::size_t index, pixel_box box);
  void send_group(group& g);
  /// Ends the run of calls of one colour: claims its cells, or sends
  /// everything when the run is long.
  void end_run();

  static constexpr int cell_size = 16;
  static constexpr std::size_t max_groups = 256;
  // Past this many calls, sending a run is cheaper than claiming its cells.
  static constexpr std::size_t long_run = 256;

  Display* display_;
  Drawable target_;
  GC gc_;
  int width_, height_;
  int columns_;
  // A cell holds the generation of the group that claimed it, shifted left
  // by 8, and the group's index: 0 is claimed by no one.
  std::vector<std::uint64_t> owners_;
  bool cells_claimed_ = false;  // since everything was last sent
  std::vector<group> groups_;
  // The latest calls, all of group `run_group_`, whose cells are not claimed yet.
  std::vector<pixel_box> run_;
  std::size_t run_group_ = 0;
};

}  // namespace quorvel
