#pragma once

#include <coroutine>
#include <cstdint>
#include <vector>

#include "activity.hpp"
#include "scope.hpp"

namespace quorvel::kernel {

struct waiter;

namespace detail {

/// The state of the one running machine: the instant counter, the ready stack,
/// the root scope and the end-of-instant list. There is one machine at a time.
struct runtime {
  std::int64_t instant = 0;
  /// Top of the last-in first-out ready stack, linked through `activity::next`.
  activity* ready = nullptr;
  /// A process to run before anything on the ready stack. Starting or ending
  /// a sub-process "at once" goes through this slot instead of nesting a call,
  /// so long synchronous chains run in constant stack depth in every build.
  std::coroutine_handle<> run_next;
  /// Value readers of `await_all` and processes blocked inside preemption
  /// scopes, in the order in which they registered or blocked this instant.
  /// A blocked process woken by an emission leaves a null in its slot.
  std::vector<waiter*> end_of_instant;
  bool end_of_instant_phase = false;
  bool main_terminated = false;
  bool machine_live = false;
  scope root;

  void push_ready(activity& a) noexcept {
    a.next = ready;
    ready = &a;
  }
};

inline runtime rt;

}  // namespace detail

/// The number of the current instant: 0 during the first one.
inline std::int64_t instant() noexcept { return detail::rt.instant; }

}  // namespace quorvel::kernel
