#include "machine.hpp"

#include <algorithm>
#include <utility>

#include "error.hpp"
#include "every_instant.hpp"
#include "signal.hpp"

namespace quorvel::kernel::detail {

namespace {

/// What the previous instant filed: what this one runs, nearly in order.
order_log<activity> ahead;
/// The scopes the end of the instant visits, in order: this one's and the last
/// one's (fewer scopes than this stay in the caches from one instant to the next).
order_log<scope> visits{2048};
order_log<scope> visited;

/// The end of the instant for the value readers of a scope: each takes its
/// signal's final value. No program code runs.
[[gnu::noinline]] void read_values(scope& s) {
  for (activity* a = s.late_first; a; a = a->next) {
    if (is_run(*a)) continue;
    auto& w = static_cast<waiter&>(*a);
    if (w.registered) w.take_value(w);  // else taken when its signal was destroyed
    w.registered = false;
    w.step = w.resume_step();
  }
  s.readers = 0;
}

/// Links the activities that resume in `s` after `tail`: the filed ones,
/// then the value readers and the runs of blocked processes, in the order in
/// which they registered (linked to the filed ones already). Gives the link
/// after them. (Links pass by value, so that they stay in registers.)
[[gnu::always_inline]] inline activity** take_filed(scope& s, activity** tail) {
  if (s.rest != rest_state::awake) s.wake_up();  // it rested, and has children now
  activity* first = s.filed_first ? s.filed_first : s.late_first;
  if (!first) return tail;
  if (s.readers != 0) read_values(s);
  *tail = first;
  tail = &(s.late_last ? s.late_last : s.filed_last)->next;
  s.forget_filed();
  return tail;
}

/// Whether a scope's instant was one train of loops, then one run of blocked
/// processes, and nothing else.
bool train_then_run(const scope& s) noexcept {
  return s.filed_first && s.filed_first == s.filed_last && s.filed_first->step == &run_train && s.late_first &&
         s.late_first == s.late_last && is_run(*s.late_first);
}

/// `take_filed` for a scope without children, which rests when it may: the
/// ready list then holds its entry alone, its lists stay as they are, and
/// its slot says so until something else happens in it.
[[gnu::always_inline]] inline activity** take_leaf(scope& s, child_slot& slot, activity** tail) {
  if (s.rest == rest_state::resting || train_then_run(s)) {
    if (s.rest == rest_state::awake) {
      const auto& run = static_cast<const blocked_run&>(*s.late_first);
      s.run_unsettled = !quiet(run);
      s.rest_stamp = run.stamp;
      s.rest = rest_state::resting;
    }
    *tail = &s.rest_entry;  // a stretch of its own, until the next visit finds its neighbours
    s.stretch_last = s.slot;
    slot.quiet_entry = &s.rest_entry;
    s.note_due();
    return &s.rest_entry.next;
  }
  return take_filed(s, tail);
}

/// The activity of `s` behind which the end of the instant links the next
/// scope's activities (its entry, for a scope that rests).
const activity* linked_last(const scope& s) noexcept {
  if (s.rest == rest_state::resting) return &s.rest_entry;
  return s.late_last ? s.late_last : s.filed_last;
}

/// Drops the slots of the closed children of `s`, once the stamps that
/// this instant's passes hold by slot are written into the children.
void compact(scope& s) noexcept {
  for (std::uint32_t k = 0; k < s.child_count; ++k) {
    scope* child = s.children[k].child;
    if (child && child->rest == rest_state::resting) child->rest_stamp = resting_stamp(*child);
  }
  s.compact_children();
}

/// Preemption, from `s` down: links the activities that resume at the next
/// instant after `tail`, in running order: the scope's own (in filing order,
/// then the continuations of the children aborted now), then those of its
/// live children in the order in which they were opened. Children whose
/// signal is present are aborted; their subtrees are not visited. A stretch
/// of quiet children (see `child_slot`) keeps its links: only the link into
/// its first train is written, and the visit goes on behind its last.
/// Gives the link after the last activity linked.
template <class Walk>
activity** collect(scope& s, activity** tail, Walk& along) {
  tail = take_filed(s, tail);
  activity** const after_own = tail;
  if (s.closed_children > s.child_count / 4) compact(s);
  // Aborts only close children (their slots stay, empty), and nothing opens
  // any during the visit: the array and its count stay as they are.
  child_slot* const end = s.children + s.child_count;
  for (child_slot* slot = s.children; slot != end; ++slot) {
    if (activity* entry = slot->quiet_entry) {
      *tail = entry;  // the first of a stretch of quiet children stands for it
      while (slot[1].quiet_entry) ++slot;  // the slot past the last is not quiet
      const auto last = static_cast<std::uint32_t>(slot - s.children);
      if (entry->where->stretch_last != last) entry->where->stretch_last = last;
      tail = &entry->next;
      continue;
    }
    scope* child = slot->child;
    if (!child) continue;  // closed
    along.step();
    // Where the next scope's activities will be linked, as likely as not the same next time.
    if (visits.noting()) visits.note(*child, linked_last(*child));
    if (child->doomed) {
      settle_all_in(*child);  // what the bodies of its tree owe is made before they go
      child->close();
      child->owner->abort(*child);  // files the continuation in s
    } else if (child->child_count == 0) {  // a leaf, as most scopes are: no need to recurse
      tail = take_leaf(*child, *slot, tail);
    } else {
      tail = collect(*child, tail, along);
    }
  }
  if (s.filed_first) {  // continuations of aborted children go right after the scope's own activities
    s.filed_last->next = *after_own;
    if (tail == after_own) tail = &s.filed_last->next;
    *after_own = s.filed_first;
    s.filed_first = s.filed_last = nullptr;
  }
  return tail;
}

/// Runs the ready activities until none is left, stepping along the walk.
template <class Walk>
void run_ready(Walk& along) {
  while (activity* a = rt.ready) {
    rt.ready = a->next;
    along.step();
    if (a->step) {
      a->step(*a);
    } else {
      a->handle.resume();
    }
  }
}

/// Calls `f` with a walk along `log`, or with one that costs nothing when the
/// log kept nothing.
template <class Log, class F>
void walking(const Log& log, F f) {
  if (log.kept() != 0) {
    typename Log::walk along(log);
    f(along);
  } else {
    no_walk along;
    f(along);
  }
}

/// The ready list of the next instant, built by the end-of-instant visit.
template <class Walk>
void collect_all(Walk& along) {
  activity** const tail = collect(rt.root, &rt.ready, along);
  *tail = nullptr;
}

}  // namespace

}  // namespace quorvel::kernel::detail

namespace quorvel::kernel {

void scope::wake_up() noexcept {
  activity& run = *late_first;
  // The scope's turn records the run's test when the train has run without waking anything.
  if (!detail::tested_this_instant(static_cast<const blocked_run&>(run))) [[unlikely]] detail::filed_before_train();
  if (asleep_until != 0) detail::settle(*this);
  static_cast<blocked_run&>(run).stamp = detail::resting_stamp(*this);
  // The train still links to the run, as it was filed; the run's link is the
  // ready list's of the instant before the scope began to rest.
  run.next = nullptr;
  rest = rest_state::awake;
  unquiet();
}

}  // namespace quorvel::kernel

namespace quorvel::kernel::detail {

void filed_before_train() {
  // Reached from filings that throw nothing: the run ends with this message.
  throw assertion_failure("scope: something was filed in a resting scope before its train ran");
}

void start_machine() {
  expect(!rt.machine_live, "make_machine: another machine is running");
  rt.instant = 0;
  rt.blocking_tests_before = rt.blocking_tests;
  rt.ready = nullptr;
  rt.end_of_instant_phase = false;
  rt.emission_refused = false;
  rt.main_terminated = false;
  rt.root.clear();
  rt.machine_live = true;
}

bool run_instant() {
  // Run until nothing is ready (the termination of the main process empties
  // the stack: the rest of the instant is abandoned).
  // The activities of an instant lie in as many frames, linked one to the
  // next: fetching them well before they are reached, in the order in which
  // they were filed, keeps the walk from waiting on each in turn once they
  // no longer fit in the caches (below that the log keeps nothing).
  walking(ahead, [](auto& along_filings) { run_ready(along_filings); });
  if (rt.main_terminated) return true;

  rt.end_of_instant_phase = true;

  walking(visited, [](auto& along_visits) { collect_all(along_visits); });
  ahead.renew(filings);
  visited.renew(visits);

  next();
  rt.end_of_instant_phase = false;
  expect(!std::exchange(rt.emission_refused, false),
         "emit: a signal was emitted in the end-of-instant phase (by a destructor run by an abort?)");
  return false;
}

void stop_machine() noexcept {
  wake_sleepers();  // what the run's processes write outlives them, and their records are owed nothing
  rt.ready = nullptr;
  rt.root.clear();
  rt.machine_live = false;
}

}  // namespace quorvel::kernel::detail
