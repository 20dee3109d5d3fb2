#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "definitions.hpp"

namespace quorvel {

/// Why a reception ended without handing anything up: a preamble or a second
/// frame heard during the frame; two frames started at once; or an instant
/// of the frame in which no frame at all was heard (its sender died).
enum class rx_failure { collision, two_frames, sender_silent };

/// What the simulator reports to an instrument while it runs. An observer
/// sees and never changes: a run with and without one is the same run. Every
/// hook does nothing unless overridden.
///
/// What a MAC must report, for the trace, the metrics and the tests to see
/// the whole of its work (tests/sim/mac_contract_test.cpp checks it for
/// every registered MAC):
/// - `state`: every change of `etat`, when it is made, so that every charge
///   is made at a state that was reported. Writing `etat` only through
///   `set_etat` does it.
/// - `enqueue`: every frame taken from `mac_send` into the queue, in queue
///   order (`attente` does it).
/// - For every attempt to send a frame: `backoff` with the count c; c + 1
///   instants later `busy` (the frame goes back into the queue) or
///   `preamble`; then, once the preamble is over, `frame_sent`. `emission`
///   does it all, the medium's `emit_neighbors` the last.
/// - For every reception that ends by itself: `deliver` before a data
///   frame's packet is handed up, or `rx_fail`, or `rx_timeout` (`recevoir`
///   and `recevoir_success` do it). A reception cut off from outside (the
///   end of an acknowledgement wait, the node's death) reports nothing.
/// A MAC built from channel_access.hpp reports all this by construction.
class observer {
 public:
  observer() = default;
  /// A copy takes its own charges, whatever the original passed on.
  observer(const observer&) noexcept {}
  observer& operator=(const observer&) noexcept { return *this; }
  virtual ~observer() = default;

  /// Instant 0, once the neighbour lists are made and before any other event
  /// (the sink's own routing entry comes next).
  virtual void set_up(const node_array&) {}
  /// After the last process of an instant, before the next one starts.
  virtual void between_instants() {}
  /// Just before the program ends with `status` (statistics already written).
  virtual void end_of_run(int) {}
  /// Just before the program ends with a fatal error (its description as
  /// the error line shows it), maybe in the middle of an instant or before
  /// the run began: the moment to complete and mark what can still be
  /// written. Must not throw.
  virtual void fatal_error(const std::string& /*description*/) {}

  virtual void state(const node&, radio_state /*from*/, radio_state /*to*/) {}
  virtual void enqueue(const node&, const frame&, std::size_t /*queue length after*/) {}
  virtual void backoff(const node&, const frame&, std::int64_t /*instants*/) {}
  virtual void busy(const node&, const frame&) {}
  virtual void preamble(const node&, const frame&) {}
  /// The frame reaches every neighbour's channel.
  virtual void frame_sent(const node&, const frame&) {}
  virtual void rx_fail(const node&, rx_failure) {}
  virtual void rx_timeout(const node&) {}
  /// The MAC hands a data frame's packet up.
  virtual void deliver(const node&, const frame&) {}
  /// A routing entry is recorded, for the request packet `request`.
  virtual void route(const node&, const interest_entry&, const packet3& /*request*/) {}
  virtual void alert(const node&, const packet3& /*response*/) {}
  virtual void forward(const node&, const packet3& /*incoming*/, const packet3& /*outgoing*/) {}
  virtual void consume(const node&, const packet3& /*incoming*/) {}
  /// The first instant in which the node's death signal is emitted.
  virtual void death(const node&) {}
  /// The cloud's centre after `nuage`'s emissions of the instant.
  virtual void cloud(double /*x*/, double /*y*/) {}
  /// The energy charge of the instant, made at the node's current `etat`.
  /// It comes at every node-instant: an observer that overrides it says so
  /// with `wants_charges`, so that a group of them (the lab's instruments)
  /// calls only those.
  virtual void charge(const node&) {}
  /// `count` charges of the same node made at once, late (see
  /// `takes_late_charges`): `charge` as many times, unless overridden.
  virtual void charges(const node& n, std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) charge(n);
  }
  virtual bool wants_charges() const { return false; }
  /// Whether its charges may come late: those of the instants in which
  /// nothing else of a node runs, made at once (`charges`) when the node's
  /// processes next run or `kernel::catch_up` is called, with the energy
  /// they leave but not at their instants. An observer that reads the
  /// energies between the charges calls `kernel::catch_up` first. A flag,
  /// since every charge asks.
  bool takes_late_charges() const noexcept { return late_charges_; }

  /// Where the simulator sends the charges that this observer sees: to
  /// itself, unless it passes them on (a group, to the one of its
  /// instruments that wants them, or to none when none does, so that a
  /// charge costs one call or none).
  observer* charges_go_to() const noexcept { return charges_go_to_; }

 protected:
  void pass_charges_to(observer* receiver) noexcept { charges_go_to_ = receiver; }
  void take_charges_late(bool late) noexcept { late_charges_ = late; }

 private:
  observer* charges_go_to_ = this;
  bool late_charges_ = false;
};

/// The observer of the run, if any. Installed before the run starts.
inline observer* active_observer = nullptr;

/// Calls `hook` on the observer, if there is one: one predictable branch
/// when there is none. Built with QUORVEL_NO_OBSERVER it does nothing at
/// all; that build exists only to measure what the branch costs.
template <class Hook, class... Args>
inline void observe([[maybe_unused]] Hook hook, [[maybe_unused]] Args&&... args) {
#ifndef QUORVEL_NO_OBSERVER
  if (active_observer) [[unlikely]]
    (active_observer->*hook)(static_cast<Args&&>(args)...);
#endif
}

/// The charges of node `n` just made (one, in this instant, unless they come
/// late), for the observer that takes them.
inline void observe_charges([[maybe_unused]] const node& n, [[maybe_unused]] std::int64_t count) {
#ifndef QUORVEL_NO_OBSERVER
  if (active_observer) [[unlikely]] {
    if (observer* receiver = active_observer->charges_go_to()) {
      if (count == 1) {
        receiver->charge(n);
      } else {
        receiver->charges(n, count);
      }
    }
  }
#endif
}

/// Whether the charges may be made late (see `observer::takes_late_charges`).
inline bool charges_may_come_late() {
#ifndef QUORVEL_NO_OBSERVER
  if (active_observer) [[unlikely]] {
    const observer* receiver = active_observer->charges_go_to();
    return !receiver || receiver->takes_late_charges();
  }
#endif
  return true;
}

inline void observe_end_of_run(int status) { observe(&observer::end_of_run, status); }
inline void observe_fatal_error(const std::string& description) { observe(&observer::fatal_error, description); }

}  // namespace quorvel
