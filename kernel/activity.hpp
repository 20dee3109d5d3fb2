#pragma once

#include <coroutine>

namespace quorvel::kernel {

struct scope;

/// The continuation of a process at a point where it resumes.
///
/// An activity is what the ready stack, a scope's list of filed activities and
/// the end-of-instant list hold. It is intrusive: the record lives inside the
/// suspended coroutine frame (in the awaiter of the suspension point, or in the
/// promise for a process that has not started yet), so suspending, filing and
/// making ready never allocate. A record is in at most one list at a time; the
/// list links it through `next`.
struct activity {
  using step_function = void (*)(activity&);

  activity* next = nullptr;
  /// What running the activity does; null means "resume `handle`". Waiters
  /// use it to test their signal again before the coroutine resumes.
  step_function step = nullptr;
  /// The preemption scope the activity belongs to: where it is filed when it
  /// pauses, and what drops it when the scope is aborted. Beside the link
  /// and the step, which the instant loop reads with it.
  scope* where = nullptr;
  union {
    /// The frame that running the activity resumes (if its step goes on
    /// into one, as a waiter's test does).
    std::coroutine_handle<> handle{};
    /// For an activity whose step resumes no frame: a link of its own (a
    /// loop of `every_instant`, to the next loop of its train; a run of
    /// blocked processes, to the next run of its scope)...
    activity* linked;
    /// ... or the record it lies in (the waiter of a waiting loop)...
    void* record;
    /// ... or what it reads first elsewhere (a sleeping scope's entry: its train's subject).
    const void* reads;
  };
};

}  // namespace quorvel::kernel
