#pragma once

#include <coroutine>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "activity.hpp"
#include "blocked_run.hpp"
#include "scope.hpp"

namespace quorvel::kernel {

struct waiter;

namespace detail {

/// The end-of-instant list: value readers and runs of blocked processes in
/// the order in which they registered. Adding is a store and an increment;
/// growing is kept off that path, so that the runs that register every
/// instant stay cheap.
class registration_list {
 public:
  registration_list() = default;
  registration_list(const registration_list&) = delete;
  registration_list& operator=(const registration_list&) = delete;
  ~registration_list() { delete[] items_; }

  /// Adds a.
  std::size_t push(activity* a) {
    if (size_ == capacity_) [[unlikely]]
      return grow_and_push(a);
    items_[size_] = a;
    return size_++;
  }
  activity* back() const noexcept { return size_ ? items_[size_ - 1] : nullptr; }
  activity*& operator[](std::size_t i) noexcept { return items_[i]; }
  std::size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

 private:
  [[gnu::noinline]] std::size_t grow_and_push(activity* a) {
    const std::size_t capacity = capacity_ ? 2 * capacity_ : 1024;
    auto* items = new activity*[capacity];
    for (std::size_t i = 0; i < size_; ++i) items[i] = items_[i];
    delete[] items_;
    items_ = items;
    capacity_ = capacity;
    items_[size_] = a;
    return size_++;
  }

  activity** items_ = nullptr;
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
  /// Value readers of `await_all` and runs of processes blocked inside
  /// preemption scopes, in the order in which they registered or tested this
  /// instant.
  registration_list end_of_instant;
  /// Counts the tests that blocked processes inside scopes, to order them.
  std::uint64_t blocking_tests = 0;
  run_pool runs;
  /// Scratch list of an emission: the parked processes it wakes.
  std::vector<waiter*> woken_parked;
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
