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

/// The state of the one running machine: the instant counter, the ready stack,
/// the root scope and the pool of runs of blocked processes. There is one machine at a time.
struct runtime {
  std::int64_t instant = 0;
  /// Top of the last-in first-out ready stack, linked through `activity::next`.
  /// Starting or ending a sub-process "at once" pushes the process that goes
  /// on, instead of calling it: nothing else runs before it, and long
  /// synchronous chains run in constant stack depth in every build.
  activity* ready = nullptr;
  /// Counts the tests that blocked processes inside scopes, to order them,
  /// and what it counted before the current instant.
  std::uint64_t blocking_tests = 0;
  std::uint64_t blocking_tests_before = 0;
  /// How many times code from outside said it changed what bodies read (see `outside_changes`).
  std::uint64_t outside_changes = 0;
  run_pool runs;
  /// Scratch list of an emission: the parked processes it wakes.
  std::vector<waiter*> woken_parked;
  /// Set from the end of the run step of an instant to the start of the next:
  /// while the machine visits the scopes and aborts them, nothing may emit.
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

namespace detail {

/// Records a run's test in this instant: its members have blocked again.
inline void mark_tested(blocked_run& r) noexcept { r.stamp = ++rt.blocking_tests; }
/// `mark_tested` for the run of a resting scope, which the scope keeps.
inline void mark_resting_run_tested(scope& s) noexcept { s.rest_stamp = ++rt.blocking_tests; }

/// The stamp of a resting scope's run: the number of the test that a pass
/// of its stretch made in this instant, if one did, or the one kept.
inline std::uint64_t resting_stamp(const scope& s) noexcept {
  const scope* parent = s.parent;
  if (parent && parent->passes && parent->passes->instant == rt.instant && s.slot != scope::closed) {
    return parent->passes->stamp_of(s.slot, s.rest_stamp);
  }
  return s.rest_stamp;
}

/// A run's stamp, wherever it is kept.
inline std::uint64_t stamp_of(const blocked_run& r) noexcept {
  return r.where->rest == rest_state::resting ? resting_stamp(*r.where) : r.stamp;
}

/// Whether a run has tested in the current instant: its stamp is one of
/// this instant's.
inline bool tested_this_instant(const blocked_run& r) noexcept { return stamp_of(r) > rt.blocking_tests_before; }

/// Whether a run's test would only record that its members blocked again:
/// none of them has fired, and some are left.
inline bool quiet(const blocked_run& r) noexcept { return r.fired == 0 && r.first; }

/// A member of the run fired, or the run lost its last member: if its scope
/// rests, the run is to test on its own (see `scope::run_unsettled`).
inline void unsettle(blocked_run& r) noexcept {
  r.where->run_unsettled = true;
  r.where->note_due();
}

}  // namespace detail

}  // namespace quorvel::kernel
