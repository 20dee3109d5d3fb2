#include "lpl_mac.hpp"

#include "channel_access.hpp"
#include "energy.hpp"
#include "init.hpp"
#include "kernel/await.hpp"
#include "kernel/every_instant.hpp"
#include "kernel/error.hpp"
#include "kernel/operators.hpp"
#include "random.hpp"

namespace quorvel {

using kernel::await_all;
using kernel::pause;
using kernel::process;
using kernel::repeat;

namespace {

/// Sends the head of the queue with the model's long preamble; the radio sleeps after.
process<> send_head(node& n) { return transmit_head(n, parameters.preamble_length, radio_state::Veille); }

/// Branch table A (the queue was empty when the iteration began), for a
/// decision to transmit or to receive.
process<> decide_with_empty_queue(node& n, int d) {
  const parameter_set& p = parameters;
  if (d == transmit) {
    expect_a_frame_queued(n);
    if (n.etat == radio_state::Idle) {
      set_etat(n, radio_state::Idle_a_Transmet);
      co_await repeat(p.delay_idle_a_transmet, pause);
      set_etat(n, radio_state::Transmet);
    } else {
      kernel::expect(n.etat == radio_state::Veille || n.etat == radio_state::Reveil,
                     "mac_ctrl: decision to transmit in a state that cannot turn around");
      set_etat(n, radio_state::Veille_a_Transmet);
      co_await repeat(p.delay_veille_a_transmet, pause);
      set_etat(n, radio_state::Transmet);
    }
    co_await send_head(n);
  } else {
    set_etat(n, radio_state::Idle_a_Recoit);
    co_await repeat(p.delay_idle_a_recoit, pause);
    co_await receive_one(n, radio_state::Veille);
  }
}

/// Branch table B (frames were queued: no turnaround state), for a decision
/// to transmit or to receive.
process<> decide_with_frames_queued(node& n, int d) {
  if (d == transmit) {
    expect_a_frame_queued(n);
    co_await send_head(n);
  } else {
    co_await receive_one(n, radio_state::Veille);
  }
}

}  // namespace

namespace {

/// The duty cycle's state, in its loop's record. The countdown is kept as
/// the instant at which it reaches 0 (the countdown is `zero_at` - now, one
/// less at every instant), and the instant at which it next reaches one of
/// the marks: at every other instant the duty cycle only counts down, which
/// then neither writes nor tests anything. The cycle's first pause is its
/// wait for its first mark, set when the loop starts to the next instant,
/// so that the loop needs no frame to pause in first.
struct duty_cycle {
  std::int64_t zero_at = 0;
  std::int64_t next_mark_at = 0;  // 0: the loop has not started

  /// The duty cycle's test, at an instant at which the countdown may be at a
  /// mark (at any other, it would only count down). The marks are read from
  /// the parameters, which stay in the caches.
  [[gnu::noinline]] void test(node& n) {
    const parameter_set& p = parameters;
    const std::int64_t idle_at = p.period - p.wakeup_duration;
    const std::int64_t sleep_at = p.period - p.wakeup_duration - p.listen_window;
    const std::int64_t now = kernel::instant();
    if (next_mark_at == 0) {  // the start, where the cycle pauses first: the first test at the next instant
      next_mark_at = now + 1;
      zero_at = next_mark_at + p.period;
      return;
    }
    const std::int64_t countdown = zero_at - now;
    std::int64_t next_countdown = countdown - 1;
    if (countdown == 0) {
      if (n.etat == radio_state::Veille) set_etat(n, radio_state::Reveil);
      next_countdown = p.period + random_int(p.wakeup_jitter, random_stream::mac);
      zero_at = now + 1 + next_countdown;
    } else if (countdown == idle_at) {
      if (n.etat == radio_state::Reveil) set_etat(n, radio_state::Idle);
    } else if (countdown == sleep_at) {
      if (n.etat == radio_state::Idle) set_etat(n, radio_state::Veille);
    }
    // Counting down from next_countdown, the first mark reached is the
    // highest one at or below it (0 at the latest).
    std::int64_t mark = 0;
    for (const std::int64_t m : {idle_at, sleep_at}) {
      if (m > mark && m <= next_countdown) mark = m;
    }
    next_mark_at = now + 1 + (next_countdown - mark);
  }
};

}  // namespace

process<> alternance(node& n) {
  return kernel::every_instant(n, [cycle = duty_cycle{}](node& n) mutable {
    if (kernel::instant() >= cycle.next_mark_at) cycle.test(n);
    return kernel::due_at{cycle.next_mark_at};  // between the marks it only counts down
  });
}

process<> mac_ctrl(node& n) {
  for (;;) {
    if (n.mac.queue.empty()) {
      const activation_list heard = co_await await_all(n.mac.activity);
      const int d = choix(n, heard);
      if (d != nothing_to_do) co_await decide_with_empty_queue(n, d);
    } else {
      co_await pause();
      activation_list heard = pre_value(n.mac.activity);  // the empty list if it was absent
      heard.push_front(activation::To_send);
      const int d = choix(n, heard);
      if (d != nothing_to_do) co_await decide_with_frames_queued(n, d);
    }
  }
}

process<> mac_node(node& n) {
  return kernel::par_list(alternance(n), attente(n), mac_ctrl(n), consume_energy(n));
}

}  // namespace quorvel
