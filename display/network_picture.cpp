/*
 * Draws the network on a canvas from the nodes and the global parameters. draw_network clears,
 * lays down every link, then the nodes, then the cloud, so later figures cover earlier ones. Field
 * positions pass through to_pixel, which keeps them within int.
 */
#include "network_picture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "palette.hpp"
#include "sim/init.hpp"

namespace quorvel {

namespace {

constexpr int dead_node_radius = 10;
constexpr long long picture_margin = 50;

void move_to(canvas& on, position p) { on.moveto(to_pixel(p.x), to_pixel(p.y)); }
void line_to(canvas& on, position p) { on.lineto(to_pixel(p.x), to_pixel(p.y)); }

/// Lines from every neighbour to the node, in `color`.
void draw_links(canvas& on, const node& n, rgb color) {
  on.set_color(color);
  for (const node* nb : n.neighbors) {
    move_to(on, nb->pos);
    line_to(on, n.pos);
  }
  // draw_clear_node relies on this colour for the disc it fills next.
  on.set_color(palette::dead_node);
}

}  // namespace

int to_pixel(double v) {
  constexpr double limit = 1 << 30;
  // Clamping lets a NaN through, and converting one to int is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -limit, limit));
}

picture_size network_picture_size() {
  const auto side = [](double size) {
    // The bound leaves room to add the margin within long long; a side of 500.7 gives 550.
    return static_cast<long long>(std::clamp(std::trunc(size), -1e18, 1e18)) + picture_margin;
  };
  return {side(parameters.size_x), side(parameters.size_y)};
}

rgb color_of_node(const node& n) { return palette::state_colors[static_cast<std::size_t>(n.etat)].color; }

void draw_neighbors(canvas& on, const node& n) { draw_links(on, n, palette::link); }

void draw_clear_node(canvas& on, const node& n) {
  draw_links(on, n, palette::erased_link);
  on.fill_arc(to_pixel(n.pos.x), to_pixel(n.pos.y), dead_node_radius, dead_node_radius, 0, 360);
}

void draw_node(canvas& on, const node& n) {
  // Written as a negation so that a NaN energy counts as spent.
  if (!(n.energy > 0.0)) return draw_clear_node(on, n);
  on.set_color(color_of_node(n));
  move_to(on, n.pos);
  char label[24];
  // to_chars adds no ending zero, so the length comes from the end pointer.
  const auto end = std::to_chars(label, label + sizeof label, n.node_id).ptr;
  on.draw_string(std::string_view(label, static_cast<std::size_t>(end - label)));
}

void draw_topologie(canvas& on, const node_array& nodes) {
  for (const node& n : nodes) draw_node(on, n);
}

void draw_nuage(canvas& on, position c) {
  on.set_color(palette::cloud);
  const int radius = to_pixel(parameters.cloud_range);
  on.fill_arc(to_pixel(c.x), to_pixel(c.y), radius, radius, 0, 360);
}

void draw_network(canvas& on, const node_array& nodes, position c) {
  on.clear();
  // All links come first; otherwise a later node could redraw in grey a link that a dead node had
  // erased.
  for (const node& n : nodes) draw_neighbors(on, n);
  draw_topologie(on, nodes);
  if (parameters.cloud) draw_nuage(on, c);
}

}  // namespace quorvel
