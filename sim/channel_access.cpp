#include "channel_access.hpp"

#include <variant>

#include "init.hpp"
#include "kernel/await.hpp"
#include "kernel/error.hpp"
#include "kernel/operators.hpp"
#include "kernel/preemption.hpp"
#include "kernel/waiting_loop.hpp"
#include "observe.hpp"
#include "random.hpp"

namespace quorvel {

using kernel::await_all;
using kernel::emit_expr;
using kernel::pause;
using kernel::process;
using kernel::pure_signal;
using kernel::repeat;
using kernel::until;
using kernel::until_handler;

void set_etat(node& n, radio_state s) {
  if (n.etat != s) observe(&observer::state, n, n.etat, s);
  n.etat = s;
}

namespace {

/// Pauses k times, then emits s (telling `fired`, if any) and pauses.
process<> count_down_and_emit(const node& n, std::int64_t k, pure_signal& s, void (*fired)(const node&)) {
  co_await repeat(k, pause);
  if (fired) fired(n);
  emit_expr(s);
  co_await pause();
}

/// The time-out branches: `count_down_and_emit`, aborted as soon as a frame
/// starts arriving on the node's channel.
process<> channel_timer(node& n, std::int64_t k, pure_signal& s, void (*fired)(const node&)) {
  co_await until(n.mac.channel, count_down_and_emit(n, k, s, fired));
}

/// What one branch of a reception reports: the frame received whole, or why it failed.
using rx_outcome_value = std::variant<frame, rx_failure>;
using outcome_signal = kernel::list_signal<rx_outcome_value>;

/// Branch F of `recevoir`: the frame itself. The frame x that started in
/// instant t is on the air in instants t to t + len2 - 1; its sender puts a
/// `Transmission_en_cours` on the node's activity in each of them while it
/// lives. In instant t + k + 1 (k from 1 to len2 - 1) the branch looks back
/// at instant t + k: if no frame at all was heard then, the sender fell
/// silent (it died) and the frame is lost. Instant t needs no look: the
/// frame's start puts its first `Transmission_en_cours` there.
process<> follow_frame(node& n, const frame_list& fs, outcome_signal& rx_outcome) {
  if (fs.size() == 1) {
    const frame x = fs.front();
    for (std::int64_t k = 1; k <= x->len2; ++k) {
      co_await pause();
      if (k < x->len2 && !(pre_status(n.mac.activity) && holds_a_frame(pre_value(n.mac.activity)))) {
        emit_expr(rx_outcome, rx_failure::sender_silent);
        co_await pause();
        co_return;
      }
    }
    emit_expr(rx_outcome, x);
  } else {
    emit_expr(rx_outcome, rx_failure::two_frames);
  }
  co_await pause();
}

/// Branch C of `recevoir`: the collision watch.
process<> collision_watch(node& n, outcome_signal& rx_outcome) {
  for (;;) {
    const activation_list heard = co_await await_all(n.mac.activity);
    if (is_collision(heard)) emit_expr(rx_outcome, rx_failure::collision);
  }
}

/// The reason of a failed reception, from the instant's outcomes: two frames
/// at once, else a collision, else the sender's silence (a preamble heard
/// instead of the frame is a collision).
rx_failure failure_of(const kernel::emission_list<rx_outcome_value>& outcome) {
  rx_failure why = rx_failure::sender_silent;
  for (const rx_outcome_value& v : outcome) {
    const auto* f = std::get_if<rx_failure>(&v);
    if (!f || *f == rx_failure::sender_silent) continue;
    if (*f == rx_failure::two_frames) return *f;
    why = rx_failure::collision;
  }
  return why;
}

/// Branch W of `recevoir`: waits for a frame, then follows it until an outcome.
process<> frame_wait(node& n, const reception_handler& h, outcome_signal& rx_outcome) {
  const frame_list fs = co_await await_all(n.mac.channel);
  co_await until_handler(rx_outcome, kernel::par(follow_frame(n, fs, rx_outcome), collision_watch(n, rx_outcome)),
                         [&](const kernel::emission_list<rx_outcome_value>& outcome) -> process<> {
                           const frame* x = outcome.size() == 1 ? std::get_if<frame>(&outcome.front()) : nullptr;
                           if (x) {
                             co_await h(n, *x);
                           } else {
                             observe(&observer::rx_fail, n, failure_of(outcome));
                           }
                         });
}

void report_rx_timeout(const node& n) { observe(&observer::rx_timeout, n); }

/// Branch R of an acknowledgement wait.
process<> acknowledgement_reception(node& n, frame f, pure_signal& ack_wait_end) {
  // Named, not built inside the co_await: GCC 12 destroys a lambda temporary
  // of a co_await expression twice when the frame is destroyed meanwhile.
  reception_handler acknowledged = [f](node& n, frame x) { return recevoir_ack(f, n, std::move(x)); };
  co_await recevoir(n, std::move(acknowledged));
  emit_expr(ack_wait_end);
  co_await pause();
}

}  // namespace

int choix(const node& n, const activation_list& l) {
  if (l.empty()) return nothing_to_do;
  if (!holds_radio_activity(l)) return transmit;  // only the node's own send requests
  return n.etat == radio_state::Idle ? receive : nothing_to_do;
}

process<> attente(node& n) {
  return kernel::loop_await_all(n.mac_send, [&n](const frame_list& frames) {
    for (const frame& f : frames) {
      n.mac.queue.push_back(f);
      observe(&observer::enqueue, n, f, n.mac.queue.size());
    }
    emit_expr(n.mac.activity, activation::To_send);
  });
}

process<> emission(node& n, frame f, std::int64_t preamble) {
  const parameter_set& p = parameters;

  const std::int64_t c = 1 + random_int(p.backoff_max, random_stream::mac);
  observe(&observer::backoff, n, f, c);
  co_await repeat(c, pause);

  std::int64_t tries = 1;
  bool channel_free = true;
  while (tries < p.listen_window && channel_free) {
    ++tries;
    co_await pause();
    if (pre_status(n.mac.activity) && holds_radio_activity(pre_value(n.mac.activity))) channel_free = false;
  }

  if (!channel_free) {
    observe(&observer::busy, n, f);
    n.mac.queue.insert(n.mac.queue.begin(), f);
    emit_expr(n.mac.activity, activation::To_send);
    co_return;
  }

  observe(&observer::preamble, n, f);
  for (std::int64_t k = 0; k < preamble; ++k) {
    emit_activation(n, activation::Preambule);
    co_await pause();
  }
  co_await on_air(n, f);
  if (!f->mac_ack2) co_return;

  set_etat(n, radio_state::Transmet_a_Recoit);
  co_await repeat(p.delay_transmet_a_recoit, pause);
  set_etat(n, radio_state::Recoit);
  auto ack_wait_end = kernel::new_signal();
  co_await until(ack_wait_end, kernel::par(acknowledgement_reception(n, f, ack_wait_end),
                                           channel_timer(n, p.ack_timeout, ack_wait_end, nullptr)));
}

void expect_a_frame_queued(const node& n) {
  kernel::expect(!n.mac.queue.empty(), "mac_ctrl: decision to transmit with an empty queue");
}

process<> transmit_head(node& n, std::int64_t preamble, radio_state after) {
  set_etat(n, radio_state::Transmet);
  frame f = n.mac.queue.front();
  n.mac.queue.erase(n.mac.queue.begin());
  co_await emission(n, std::move(f), preamble);
  set_etat(n, after);
}

process<> recevoir(node& n, reception_handler h) {
  auto rx_outcome = kernel::new_signal<rx_outcome_value>();
  auto rx_timeout = kernel::new_signal();
  co_await until(rx_timeout, kernel::par(frame_wait(n, h, rx_outcome),
                                         channel_timer(n, parameters.receive_timeout, rx_timeout, report_rx_timeout)));
}

process<> recevoir_success(node& n, frame f) {
  const auto* data = std::get_if<Data>(&f->data2);
  if (!data) co_return;  // an acknowledgement: dropped
  observe(&observer::deliver, n, f);
  emit_expr(n.net.net_receive, data->packet);
  if (!f->mac_ack2) co_return;
  set_etat(n, radio_state::Recoit_a_Transmet);
  co_await repeat(parameters.delay_recoit_a_transmet, pause);
  set_etat(n, radio_state::Transmet);
  co_await on_air(n, ack2(f, n));  // at once: the sender is already listening
}

process<> recevoir_ack(frame, node&, frame) { co_return; }

frame ack2(const frame& f, const node& n) {
  return std::make_shared<const packet2>(packet2{next_frame_id(), Ack{f->packet_id2}, parameters.ack_length, false, &n});
}

process<> receive_one(node& n, radio_state after) {
  set_etat(n, radio_state::Recoit);
  co_await recevoir(n, recevoir_success);
  set_etat(n, after);
}

}  // namespace quorvel
