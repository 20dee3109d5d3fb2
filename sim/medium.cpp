/*
 * Delivers frames and activity marks to a node's neighbours through the signals of their ports,
 * and classifies what a port heard in one instant. `on_air` joins the two: the frame goes out
 * once, its mark in each instant it lasts.
 */
#include "medium.hpp"

#include <algorithm>

#include "kernel/await.hpp"
#include "observe.hpp"

namespace quorvel {

using kernel::emit_expr;

void emit_neighbors(node& n, const frame& f) {
  observe(&observer::frame_sent, n, f);
  for (node* m : n.neighbors) emit_expr(m->mac.channel, f);
}

void emit_activation(node& n, activation a) {
  for (node* m : n.neighbors) emit_expr(m->mac.activity, a);
}

kernel::process<> on_air(node& n, frame f) {
  emit_neighbors(n, f);
  // With len2 = 3 the marks fall in instants 0, 1 and 2, and the process ends in instant 3.
  for (std::int64_t k = 0; k < f->len2; ++k) {
    emit_activation(n, activation::Transmission_en_cours);
    co_await kernel::pause();
  }
}

bool holds_radio_activity(const activation_list& l) {
  for (const activation a : l) {
    if (a != activation::To_send) return true;
  }
  return false;
}

bool holds_a_frame(const activation_list& l) {
  return std::find(l.begin(), l.end(), activation::Transmission_en_cours) != l.end();
}

bool is_collision(const activation_list& l) {
  bool frame_seen = false;
  for (const activation a : l) {
    switch (a) {
      case activation::To_send: break;
      case activation::Preambule: return true;
      case activation::Transmission_en_cours:
        // The first frame may be the one being received.
        if (frame_seen) return true;
        frame_seen = true;
        break;
    }
  }
  return false;
}

}  // namespace quorvel
