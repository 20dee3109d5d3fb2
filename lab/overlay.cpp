/*
 * Gathers routes, alerts and deaths from a run's events and paints them over the plain network
 * picture, with a legend panel beside it. overlay_notes is filled event by event and only read by
 * draw_overlaid, which lays links, nodes, routes, cloud, sink and alerts in that order, then the
 * panel. The notes hold pointers to nodes, not copies, so the nodes must stay at their addresses
 * for as long as the notes are drawn.
 */
#include "overlay.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "display/palette.hpp"
#include "sim/init.hpp"

namespace quorvel::lab {

namespace {

// Null when header3 holds something other than an Interest_response; the alert is then drawn
// without a direction.
const node* next_hop(const packet3& response) {
  const auto* header = std::get_if<Interest_response>(&response.header3);
  return header ? header->next_node : nullptr;
}

// The panel on the right of the network, in pixels.
constexpr int panel_width = 190;
// The fixed parts of the panel take 26 + 18 + 25 + 15 + 8 + 75 = 167 pixels and each radio state
// 15, so 340 has room for eleven states.
constexpr int panel_height = 340;
constexpr int margin = 14;
constexpr int line_step = 15;
constexpr rgb panel_background = 0xF3F3F3;
constexpr rgb ink = 0x202020;

constexpr double route_width = 2.0;
constexpr double alert_radius = 2.5;
constexpr double sink_radius = 9.0;

// The symbols, drawn alike on the network and in the legend.
void route_symbol(image& on, double x1, double y1, double x2, double y2) {
  on.set_paint(palette::route, palette::route_opacity);
  on.stroke_segment(x1, y1, x2, y2, route_width);
}

void alert_symbol(image& on, double x, double y, double to_x, double to_y) {
  // From the holder, two thirds of the way to the next hop: the direction
  // shows without hiding the next hop's label.
  on.set_paint(palette::alert, 0.85);
  on.stroke_segment(x, y, x + (to_x - x) * 2.0 / 3.0, y + (to_y - y) * 2.0 / 3.0, 1.2);
  on.fill_circle(x, y, alert_radius);
}

void sink_symbol(image& on, double x, double y) {
  on.set_paint(palette::sink, 1.0);
  on.stroke_circle(x, y, sink_radius, 2.0);
}

void cloud_symbol(image& on, double x, double y, double radius) {
  on.set_paint(palette::cloud, palette::cloud_opacity);
  on.fill_circle(x, y, radius);
}

void dead_symbol(image& on, double x, double y, double radius) {
  on.set_paint(palette::dead_node, 1.0);
  on.fill_circle(x, y, radius);
}

position at(const node& n) { return {static_cast<double>(to_pixel(n.pos.x)), static_cast<double>(to_pixel(n.pos.y))}; }

/// The legend, the instant and the live nodes, in a panel from x = `left`.
void draw_panel(image& on, int left, std::int64_t instant, std::int64_t live, std::size_t count) {
  on.set_paint(panel_background, 1.0);
  on.fill_rectangle(left, 0, panel_width, on.height());
  const double x = left + margin;
  double y = on.height() - margin - 12;
  const auto text = [&](const std::string& words, double size, bool bold) {
    on.set_paint(ink, 1.0);
    on.write_text(x, y, words, size, bold);
    y -= line_step;
  };
  text("instant " + std::to_string(instant), 14, true);
  y -= 3;
  text(std::to_string(live) + " of " + std::to_string(count) + " nodes alive", 12, false);
  y -= 10;
  text("radio state (label colour)", 11, true);
  const double label_x = x + 20;
  // A symbol must be drawn before its entry, which sets the paint back to ink and moves y to the
  // next line.
  const auto entry = [&](const std::string& words) {
    on.set_paint(ink, 1.0);
    on.write_text(label_x, y, words, 11, false);
    y -= line_step;
  };
  for (const palette::state_color& s : palette::state_colors) {
    on.set_paint(s.color, 1.0);
    on.fill_rectangle(x + 2, y - 1, 10, 10);
    entry(std::string(radio_state_name(s.state)));
  }
  y -= 8;
  const double cx = x + 7;
  dead_symbol(on, cx, y + 3, 5);
  entry("dead node");
  cloud_symbol(on, cx, y + 3, 6);
  entry("cloud");
  sink_symbol(on, cx, y + 3);
  entry("sink");
  route_symbol(on, cx - 6, y + 3, cx + 6, y + 3);
  entry("route towards the sink");
  // The stroke covers two thirds of these 16 pixels, so it ends near x + 14, short of the label at
  // x + 20.
  alert_symbol(on, cx - 4, y + 3, cx + 12, y + 3);
  entry("alert on its way");
}

}  // namespace

// Only a node's first route counts. The flag is set before the self test, so a node that is its
// own next hop gets no line, and its later routes are ignored too.
void overlay_notes::route(const node& n, const interest_entry& e) {
  const auto id = static_cast<std::size_t>(n.node_id);
  if (id >= routed_.size()) routed_.resize(id + 1, false);
  if (routed_[id]) return;
  routed_[id] = true;
  if (e.next_node != &n) routes_.push_back({&n, e.next_node});
}

void overlay_notes::alert(const node& n, const packet3& response) {
  on_the_way_[response.packet_id3] = {&n, next_hop(response)};
}

// Erases before inserting: if both packets carry the same id, the other order would drop the alert
// just recorded.
void overlay_notes::forward(const node& n, const packet3& incoming, const packet3& outgoing) {
  on_the_way_.erase(incoming.packet_id3);
  on_the_way_[outgoing.packet_id3] = {&n, next_hop(outgoing)};
}

void overlay_notes::consume(const packet3& incoming) { on_the_way_.erase(incoming.packet_id3); }

picture_size overlaid_picture_size() {
  const auto [width, height] = network_picture_size();
  return {width + panel_width, std::max<long long>(height, panel_height)};
}

void draw_overlaid(image& on, const node_array& nodes, position cloud, const overlay_notes& notes,
                   std::int64_t instant) {
  on.clear();
  for (const node& n : nodes) draw_neighbors(on, n);
  draw_topologie(on, nodes);
  for (const auto& [from, to] : notes.routes()) {
    const position a = at(*from), b = at(*to);
    route_symbol(on, a.x, a.y, b.x, b.y);
  }
  if (parameters.cloud) {
    cloud_symbol(on, to_pixel(cloud.x), to_pixel(cloud.y), to_pixel(parameters.cloud_range));
  }
  // The sink is the element at index 1, so there is one to ring only from two nodes up.
  if (nodes.size() > 1) {
    const position s = at(nodes[1]);
    sink_symbol(on, s.x, s.y);
  }
  for (const auto& [packet, hop] : notes.alerts_on_the_way()) {
    // Without a next hop both ends coincide and the stroke has no length.
    const position a = at(*hop.from), b = hop.to ? at(*hop.to) : a;
    alert_symbol(on, a.x, a.y, b.x, b.y);
  }
  // Holds only if each node's death is noted once.
  const auto live = static_cast<std::int64_t>(nodes.size()) - notes.deaths();
  draw_panel(on, static_cast<int>(network_picture_size().width), instant, live, nodes.size());
}

}  // namespace quorvel::lab
