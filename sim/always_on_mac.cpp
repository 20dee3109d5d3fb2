#include "always_on_mac.hpp"

#include "channel_access.hpp"
#include "energy.hpp"
#include "init.hpp"
#include "kernel/await.hpp"
#include "kernel/operators.hpp"

namespace quorvel {

using kernel::pause;
using kernel::process;

namespace {

/// One instant of preamble: enough for neighbours that are listening already.
constexpr std::int64_t preamble = 1;

/// Acts on a decision taken with the radio `Idle`.
process<> act(node& n, int d) {
  if (d == transmit) {
    expect_a_frame_queued(n);
    set_etat(n, radio_state::Idle_a_Transmet);
    co_await kernel::repeat(parameters.delay_idle_a_transmet, pause);
    co_await transmit_head(n, preamble, radio_state::Idle);
  } else if (d == receive) {
    co_await receive_one(n, radio_state::Idle);
  }
}

}  // namespace

process<> always_on_ctrl(node& n) {
  set_etat(n, radio_state::Idle);
  for (;;) {
    if (n.mac.queue.empty()) {
      const activation_list heard = co_await kernel::await_all(n.mac.activity);
      co_await act(n, choix(n, heard));
    } else {
      co_await pause();
      activation_list heard = pre_value(n.mac.activity);  // the empty list if it was absent
      heard.push_front(activation::To_send);
      co_await act(n, choix(n, heard));
    }
  }
}

process<> always_on_node(node& n) { return kernel::par_list(attente(n), always_on_ctrl(n), consume_energy(n)); }

}  // namespace quorvel
