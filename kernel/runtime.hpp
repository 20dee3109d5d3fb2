#pragma once

#include <coroutine>
#include <cstdint>
#include <cstddef>

#include "activity.hpp"
#include "scope.hpp"

namespace quorvel::kernel {

struct waiter;

namespace detail {

/// The end-of-instant list: value readers and blocked processes in the order
/// in which they registered. Adding is a store and an increment; growing is
/// kept off that path, so that the processes that register every instant
/// (blocked inside scopes) stay cheap.
class registration_list {
 public:
  registration_list() = default;
  registration_list(const registration_list&) = delete;
  registration_list& operator=(const registration_list&) = delete;
  ~registration_list() { delete[] items_; }

  /// Adds w; gives its index.
  std::size_t push(waiter* w) {
    if (size_ == capacity_) [[unlikely]]
      return grow_and_push(w);
    items_[size_] = w;
    return size_++;
  }
  waiter*& operator[](std::size_t i) noexcept { return items_[i]; }
  std::size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

 private:
  [[gnu::noinline]] std::size_t grow_and_push(waiter* w) {
    const std::size_t capacity = capacity_ ? 2 * capacity_ : 1024;
    auto* items = new waiter*[capacity];
    for (std::size_t i = 0; i < size_; ++i) items[i] = items_[i];
    delete[] items_;
    items_ = items;
    capacity_ = capacity;
    items_[size_] = w;
    return size_++;
  }

  waiter** items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// The state of the one running machine: the instant counter, the ready stack,
/// the root scope and the end-of-instant list. There is one machine at a time.
struct runtime {
  std::int64_t instant = 0;
  /// Top of the last-in first-out ready stack, linked through `activity::next`.
  /// Starting or ending a sub-process "at once" pushes the process that goes
  /// on, instead of calling it: nothing else runs before it, and long
  /// synchronous chains run in constant stack depth in every build.
  activity* ready = nullptr;
  /// Value readers of `await_all` and processes blocked inside preemption
  /// scopes, in the order in which they registered or blocked this instant.
  /// A blocked process woken by an emission leaves a null in its slot.
  registration_list end_of_instant;
  /// Set from the end of the run step of an instant to the start of the next:
  /// while the machine settles waiters and aborts scopes, nothing may emit.
  bool end_of_instant_phase = false;
  /// An emission was attempted in the end-of-instant phase: `react` fails.
  bool emission_refused = false;
  bool main_terminated = false;
  bool machine_live = false;
  scope root;

  void push_ready(activity& a) noexcept {
    a.next = ready;
    ready = &a;
  }
};

inline runtime rt;

/// An emission in the end-of-instant phase (a destructor run by an abort) is
/// not carried out: waking waiters then would corrupt the next instant's
/// ready stack, which is being built. The instant fails once the phase ends.
inline void refuse_emission() noexcept { rt.emission_refused = true; }

}  // namespace detail

/// The number of the current instant: 0 during the first one.
inline std::int64_t instant() noexcept { return detail::rt.instant; }

}  // namespace quorvel::kernel
