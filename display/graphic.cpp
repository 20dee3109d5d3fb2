/*
 * Connects the network's picture and its controls to the main window. draw_init opens that window
 * and must run before draw_all, which fetches it, draws one picture and synchronizes. fan runs a
 * key reader and a key handler side by side, joined by a signal of its own, and the handler turns
 * each key into emissions on the wind and cloud signals.
 */
#include "graphic.hpp"

#include <string>

#include "kernel/await.hpp"
#include "kernel/operators.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"
#include "window_input.hpp"

namespace quorvel {

void draw_init() {
  const auto [width, height] = network_picture_size();
  std::string size_spec = " ";
  size_spec += std::to_string(width);
  size_spec += 'x';
  size_spec += std::to_string(height);
  window& w = open_main_window(size_spec);
  w.set_title("Simulation Quorvel: " + std::to_string(parameters.nb_nodes) + " nodes");
  w.set_auto_refresh(false);
}

void draw_all(const node_array& nodes, position c) {
  window& w = main_window();
  draw_network(w, nodes, c);
  w.synchronize();
}

namespace {

constexpr double push = 1000000.0;

/// What one key does, within the instant in which it was read.
void act_on_key(char key, float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud) {
  if (key >= '1' && key <= '9') {
    // A numeric keypad: 7 8 9 on the top row, 1 2 3 on the bottom one.
    const int digit = key - '1';
    // Key 7 gives digit 6, so dx = -1 and dy = 1: up and to the left. Key 5 gives 0 and 0 and
    // emits nothing.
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
    // Without this pause the immediate await could be met again by the same key within one
    // instant.
    co_await kernel::pause();
  }
}

}  // namespace

kernel::process<> fan(float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop_cloud) {
  auto keys = kernel::new_signal<char>();
  co_await kernel::par(read_key(keys), key_handler(keys, wind_x, wind_y, stop_cloud));
}

}  // namespace quorvel
