#include "graphic.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "kernel/await.hpp"
#include "kernel/operators.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"
#include "window_input.hpp"

namespace quorvel {

namespace {

constexpr rgb black = 0x000000;
constexpr rgb white = 0xFFFFFF;
constexpr rgb link_grey = 0x555555;
constexpr rgb cloud_red = 0xFF0000;
constexpr int dead_node_radius = 10;
constexpr int window_margin = 50;

/// The colour of a node's label in each radio state.
struct state_color {
  radio_state state;
  rgb color;
};
constexpr std::array<state_color, radio_state_count> state_colors = {{
    {radio_state::Veille, 0x000000},
    {radio_state::Reveil, 0xFFFF00},
    {radio_state::Idle, 0xFFA500},
    {radio_state::Idle_a_Transmet, 0x800000},
    {radio_state::Veille_a_Transmet, 0x800080},
    {radio_state::Idle_a_Recoit, 0x008000},
    {radio_state::Transmet, 0xFF0000},
    {radio_state::Transmet_a_Recoit, 0x808000},
    {radio_state::Recoit, 0x00FF00},
    {radio_state::Recoit_a_Transmet, 0x808000},
}};
static_assert(lists_every_radio_state(state_colors, &state_color::state), "one colour per radio state, in order");

/// A field coordinate as a pixel coordinate: truncated toward zero, held
/// within int range far off the window, and 0 for a NaN.
int to_pixel(double v) {
  constexpr double limit = 1 << 30;
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -limit, limit));
}

void move_to(window& w, position p) { w.moveto(to_pixel(p.x), to_pixel(p.y)); }
void line_to(window& w, position p) { w.lineto(to_pixel(p.x), to_pixel(p.y)); }

/// Lines from every neighbour to the node, in `color`.
void draw_links(window& w, const node& n, rgb color) {
  w.set_color(color);
  for (const node* nb : n.neighbors) {
    move_to(w, nb->pos);
    line_to(w, n.pos);
  }
  w.set_color(black);
}

}  // namespace

void draw_init() {
  // Held within long long for absurd field sizes, which the window refuses anyway.
  const auto side = [](double size) {
    return std::to_string(static_cast<long long>(std::clamp(std::trunc(size), -1e18, 1e18)) + window_margin);
  };
  std::string size_spec = " ";
  size_spec += side(parameters.size_x);
  size_spec += 'x';
  size_spec += side(parameters.size_y);
  window& w = open_main_window(size_spec);
  w.set_title("Simulation Quorvel: " + std::to_string(parameters.nb_nodes) + " nodes");
  w.set_auto_refresh(false);
}

rgb color_of_node(const node& n) { return state_colors[static_cast<std::size_t>(n.etat)].color; }

void draw_neighbors(const node& n) { draw_links(main_window(), n, link_grey); }

void draw_clear_node(const node& n) {
  window& w = main_window();
  draw_links(w, n, white);
  w.fill_arc(to_pixel(n.pos.x), to_pixel(n.pos.y), dead_node_radius, dead_node_radius, 0, 360);
}

void draw_node(const node& n) {
  if (!(n.energy > 0.0)) return draw_clear_node(n);
  window& w = main_window();
  w.set_color(color_of_node(n));
  move_to(w, n.pos);
  char label[24];
  const auto end = std::to_chars(label, label + sizeof label, n.node_id).ptr;
  w.draw_string(std::string_view(label, static_cast<std::size_t>(end - label)));
}

void draw_topologie(const node_array& nodes) {
  for (const node& n : nodes) draw_node(n);
}

void draw_nuage(position c) {
  window& w = main_window();
  w.set_color(cloud_red);
  const int radius = to_pixel(parameters.cloud_range);
  w.fill_arc(to_pixel(c.x), to_pixel(c.y), radius, radius, 0, 360);
}

void draw_all(const node_array& nodes, position c) {
  window& w = main_window();
  w.clear();
  for (const node& n : nodes) draw_neighbors(n);
  draw_topologie(nodes);
  if (parameters.cloud) draw_nuage(c);
  w.synchronize();
}

namespace {

constexpr double push = 1000000.0;

/// What one key does, within the instant in which it was read.
void act_on_key(char key, float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud) {
  if (key >= '1' && key <= '9') {
    // A numeric keypad: 7 8 9 on the top row, 1 2 3 on the bottom one.
    const int digit = key - '1';
    const int dx = digit % 3 - 1;
    const int dy = digit / 3 - 1;
    if (dy != 0) kernel::emit_expr(wind_y, dy * push);
    if (dx != 0) kernel::emit_expr(wind_x, dx * push);
  } else if (key == 'd') {
    kernel::emit_expr(stop_cloud);
  } else if (key == 'q') {
    end_program(0);
  }
}

kernel::process<> key_handler(key_signal& keys, float_signal& wind_x, float_signal& wind_y,
                              kernel::pure_signal& stop_cloud) {
  for (;;) {
    const char key = co_await kernel::await_immediate_one(keys);
    act_on_key(key, wind_x, wind_y, stop_cloud);
    co_await kernel::pause();
  }
}

}  // namespace

kernel::process<> fan(float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud) {
  auto keys = kernel::new_signal<char>();
  co_await kernel::par(read_key(keys), key_handler(keys, wind_x, wind_y, stop_cloud));
}

}  // namespace quorvel
