#pragma once

#include <cstdint>

#include "activity.hpp"

namespace quorvel::kernel {

struct scope;
struct waiter;

/// Processes blocked inside one preemption scope that test their signals one
/// right after the other in the running order, parked as one activity.
///
/// A process blocked inside a scope tests its signal again at every instant,
/// at its place in the running order; a run stands for a sequence of such
/// tests and makes them all at once when it is reached, by only recording
/// when that happened: its members stay in their signals' waiting sets and
/// are not filed, resumed or relinked. An emission that precedes the run's
/// test in an instant marks the member instead of waking it, and the run lets
/// it go on at its own place when it is reached (see docs/kernel.md). Cost: a
/// few stores per run per instant, whatever the number of its members; runs
/// come from a pool and are recycled, so parking never allocates once the
/// pool has grown to the run's needs.
struct blocked_run : activity {
  waiter* first = nullptr;
  waiter* last = nullptr;
  /// When the run last tested its members: the order of that test among
  /// every test that blocked a process (the instant's waiters of one signal
  /// wake in that order), which also tells the instant (see
  /// `detail::tested_this_instant`). While its scope rests, the scope keeps
  /// it (see `detail::stamp_of`).
  std::uint64_t stamp = 0;
  /// Members whose signal was emitted before the run's test in this instant.
  std::uint32_t fired = 0;
  /// The rank the next member gets; members are in increasing rank.
  std::uint32_t next_rank = 0;
  /// Among the runs of its scope (`where`); the later one is the run's own
  /// link (`linked`), which no list of activities uses.
  blocked_run* earlier_owned = nullptr;
  blocked_run* later_owned() const noexcept { return static_cast<blocked_run*>(linked); }
};

namespace detail {

/// The runs of every scope: a run is taken (from `instant_heap`, beside the
/// records its processes' nodes read at every instant) when processes block
/// and none of the scope's runs can take them, and given back when it has no
/// members left or its scope goes.
class run_pool {
 public:
  blocked_run& take(scope& owner);
  void give_back(blocked_run& r) noexcept;
  /// The scope is going: its runs are given back.
  void release_all_of(scope& s) noexcept;

 private:
  static void destroy(blocked_run& r) noexcept;
};

/// The step of a run: the tests of its members.
void test_run(activity& a);

/// Whether an activity is a run.
inline bool is_run(const activity& a) noexcept { return a.step == &test_run; }

/// Parks a process that found its signal absent inside a scope.
void park(waiter& w);
/// Takes a member out of its run (woken, or destroyed).
void leave_run(waiter& w) noexcept;


}  // namespace detail

}  // namespace quorvel::kernel
