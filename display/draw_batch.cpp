/*
 * Queues shapes by colour and hands each colour's shapes to Xlib together, while overlapping
 * shapes of different colours still land in call order. Each drawing call goes through claim,
 * which clips the shape's box, finds the colour's group and first sends other groups that hold a
 * grid cell the box touches. The current run's boxes enter that grid only when the colour changes.
 * What stays queued goes out through send or is dropped by discard.
 */
#include "draw_batch.hpp"

#include <algorithm>
#include <bitset>

namespace quorvel {

// Raising the generation makes every grid cell recorded for this group stale at once, so owners_
// need not be searched.
void draw_batch::group::clear() noexcept {
  lines.clear();
  rectangles.clear();
  arcs.clear();
  strings.clear();
  characters.clear();
  ++generation;
}

draw_batch::draw_batch(Display* d, Drawable target, GC gc, int width, int height)
    : display_(d),
      target_(target),
      gc_(gc),
      width_(width),
      height_(height),
      columns_((width + cell_size - 1) / cell_size),
      owners_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>((height + cell_size - 1) / cell_size)) {}

std::size_t draw_batch::group_of(unsigned long pixel) {
  // Calls come in runs of one colour: the run's group is the likely one.
  if (run_group_ < groups_.size() && groups_[run_group_].pixel == pixel) return run_group_;
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].pixel == pixel) return i;
  }
  if (groups_.size() == max_groups) {
    send();
    groups_.clear();
    // New groups reuse the old indexes and start at generation 1 again, so cells left from before
    // could pass for theirs.
    std::fill(owners_.begin(), owners_.end(), 0);
  }
  groups_.push_back(group{pixel, 1, {}, {}, {}, {}, {}});
  return groups_.size() - 1;
}

void draw_batch::send_group(group& g) {
  XSetForeground(display_, gc_, g.pixel);
  if (!g.lines.empty()) XDrawSegments(display_, target_, gc_, g.lines.data(), static_cast<int>(g.lines.size()));
  if (!g.rectangles.empty()) {
    XFillRectangles(display_, target_, gc_, g.rectangles.data(), static_cast<int>(g.rectangles.size()));
  }
  if (!g.arcs.empty()) XFillArcs(display_, target_, gc_, g.arcs.data(), static_cast<int>(g.arcs.size()));
  for (const auto& s : g.strings) {
    XDrawString(display_, target_, gc_, s.x, s.y, g.characters.data() + s.offset, static_cast<int>(s.length));
  }
  g.clear();
}

void draw_batch::send_overlapped(std::size_t index, pixel_box box) {
  std::bitset<max_groups> overlapped;
  for (int r = box.y0 / cell_size; r <= box.y1 / cell_size; ++r) {
    const std::uint64_t* row = owners_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
    for (int c = box.x0 / cell_size; c <= box.x1 / cell_size; ++c) {
      // The low byte is the group's index, so max_groups must not exceed 256. The cell counts only
      // while the generation above that byte is still the group's own.
      const std::size_t owner = row[c] & 0xff;
      if (owner != index && row[c] >> 8 == groups_[owner].generation) overlapped.set(owner);
    }
  }
  if (overlapped.none()) return;
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (overlapped.test(i)) send_group(groups_[i]);
  }
}

void draw_batch::end_run() {
  if (run_.size() > long_run) return send();
  // Generation 3 of group 2 is stored as 3 * 256 + 2 = 770.
  const std::uint64_t owner = groups_[run_group_].generation << 8 | run_group_;
  for (const pixel_box& box : run_) {
    for (int r = box.y0 / cell_size; r <= box.y1 / cell_size; ++r) {
      std::uint64_t* row = owners_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
      for (int c = box.x0 / cell_size; c <= box.x1 / cell_size; ++c) row[c] = owner;
    }
  }
  cells_claimed_ = cells_claimed_ || !run_.empty();
  run_.clear();
}

// Gives null for a box wholly outside the drawable: at width 100, columns 100 to 110 clip to 100
// to 99. The pointer holds only until the next claim, which may grow or empty groups_.
draw_batch::group* draw_batch::claim(unsigned long pixel, pixel_box box) {
  box.x0 = std::max(box.x0, 0);
  box.y0 = std::max(box.y0, 0);
  box.x1 = std::min(box.x1, width_ - 1);
  box.y1 = std::min(box.y1, height_ - 1);
  if (box.x0 > box.x1 || box.y0 > box.y1) return nullptr;

  const std::size_t index = group_of(pixel);
  if (index != run_group_) {
    // end_run files the boxes under run_group_, so it must come before the new index is stored.
    end_run();
    run_group_ = index;
  }
  if (cells_claimed_) send_overlapped(index, box);
  run_.push_back(box);
  return &groups_[index];
}

void draw_batch::line(unsigned long pixel, XSegment s) {
  const pixel_box box{std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
  if (group* g = claim(pixel, box)) g->lines.push_back(s);
}

void draw_batch::text(unsigned long pixel, int x, int y, std::string_view s, pixel_box ink) {
  if (s.empty()) return;
  if (group* g = claim(pixel, ink)) {
    g->strings.push_back({x, y, g->characters.size(), s.size()});
    g->characters.append(s);
  }
}

void draw_batch::fill_arc(unsigned long pixel, XArc a) {
  const pixel_box box{a.x, a.y, a.x + a.width, a.y + a.height};
  if (group* g = claim(pixel, box)) g->arcs.push_back(a);
}

// The rectangles share one box, so bounds must cover them all, or an overlap with another colour
// goes unnoticed.
void draw_batch::fill_rectangles(unsigned long pixel, std::span<const XRectangle> rs, pixel_box bounds) {
  if (rs.empty()) return;
  if (group* g = claim(pixel, bounds)) g->rectangles.insert(g->rectangles.end(), rs.begin(), rs.end());
}

void draw_batch::discard() noexcept {
  for (group& g : groups_) g.clear();
  run_.clear();
  cells_claimed_ = false;
}

// Queued groups hold no cell in common, since claim has sent any that would, so index order shows
// the same as call order.
void draw_batch::send() {
  for (group& g : groups_) {
    if (!g.empty()) send_group(g);
  }
  run_.clear();
  cells_claimed_ = false;
}

}  // namespace quorvel
