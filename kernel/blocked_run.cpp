#include "blocked_run.hpp"

#include <algorithm>
#include <new>

#include "loop.hpp"
#include "pooled_memory.hpp"
#include "runtime.hpp"
#include "scope.hpp"
#include "signal.hpp"

namespace quorvel::kernel {

namespace detail {

namespace {

/// The run of `s` that made the latest blocking test, if nothing has
/// registered in `s` since: what blocks or tests in `s` now comes right
/// after its members in every respect, and may join it.
blocked_run* latest_run(scope& s) noexcept {
  activity* a = s.late_last;
  if (!a || !is_run(*a)) return nullptr;
  auto* r = static_cast<blocked_run*>(a);
  return stamp_of(*r) == rt.blocking_tests ? r : nullptr;
}

void append(blocked_run& r, waiter& w) noexcept {
  w.run = &r;
  w.rank = r.next_rank++;
  w.run_later = nullptr;
  w.run_earlier = r.last;
  (r.last ? r.last->run_later : r.first) = &w;
  r.last = &w;
}

}  // namespace

blocked_run& run_pool::take(scope& owner) {
  static_assert(alignof(blocked_run) <= instant_heap_alignment);
  auto& r = *new (instant_heap.take(sizeof(blocked_run))) blocked_run{};
  r.step = &test_run;
  r.where = &owner;
  r.linked = owner.runs;
  if (owner.runs) owner.runs->earlier_owned = &r;
  owner.runs = &r;
  return r;
}

void run_pool::give_back(blocked_run& r) noexcept {
  blocked_run* const later = r.later_owned();
  if (r.earlier_owned) {
    r.earlier_owned->linked = later;
  } else {
    r.where->runs = later;
  }
  if (later) later->earlier_owned = r.earlier_owned;
  destroy(r);
}

void run_pool::destroy(blocked_run& r) noexcept {
  r.~blocked_run();
  instant_heap.give_back(&r, sizeof(blocked_run));
}

void run_pool::release_all_of(scope& s) noexcept {
  for (blocked_run* r = s.runs; r;) {
    blocked_run* following = r->later_owned();
    // Members whose frames are destroyed later (put aside by the frame
    // reaper) no longer belong to the run.
    for (waiter* w = r->first; w;) {
      waiter* later = w->run_later;
      w->run = nullptr;
      w->run_earlier = w->run_later = nullptr;
      w->fired = false;
      w = later;
    }
    destroy(*r);  // the scope's list of runs goes with it
    r = following;
  }
  s.runs = nullptr;
}

void park(waiter& w) {
  blocked_run* r = latest_run(*w.where);
  if (!r) {
    r = &rt.runs.take(*w.where);
    mark_tested(*r);
    w.where->file_late(*r);
  }
  append(*r, w);
}

void leave_run(waiter& w) noexcept {
  blocked_run& r = *w.run;
  // It is to go on (or is gone): the bodies of its scope's sleeping train
  // are owed their calls before that, and are to be called again.
  if (r.where->asleep_until != 0) [[unlikely]] settle(*r.where);
  (w.run_earlier ? w.run_earlier->run_later : r.first) = w.run_later;
  (w.run_later ? w.run_later->run_earlier : r.last) = w.run_earlier;
  if (w.fired) --r.fired;
  if (!r.first) unsettle(r);
  w.fired = false;
  w.run = nullptr;
  w.run_earlier = w.run_later = nullptr;
}

namespace {

/// A run whose members have all tested again, blocking, now: it joins the
/// run that tested just before it in its scope, or goes after what
/// registered there.
void register_tested(blocked_run& r) {
  scope& s = *r.where;
  if (blocked_run* before = latest_run(s)) {
    for (waiter* w = r.first; w; w = w->run_later) {
      w->run = before;
      w->rank = before->next_rank++;
    }
    r.first->run_earlier = before->last;
    (before->last ? before->last->run_later : before->first) = r.first;
    before->last = r.last;
    r.first = r.last = nullptr;
    rt.runs.give_back(r);
    return;
  }
  mark_tested(r);
  s.file_late(r);
}

}  // namespace

namespace {

/// A member's signal was emitted earlier in this instant: the members before
/// it have blocked again, it goes on now, and those after it test when it
/// gives up control, as a run of their own.
[[gnu::noinline]] void let_fired_go_on(blocked_run& r) {
  waiter* going_on = r.first;
  while (!going_on->fired) going_on = going_on->run_later;
  blocked_run* after = nullptr;
  if (going_on->run_later) {
    after = &rt.runs.take(*r.where);
    after->first = going_on->run_later;
    after->last = r.last;
    after->next_rank = r.next_rank;
    for (waiter* w = after->first; w; w = w->run_later) {
      w->run = after;
      if (w->fired) ++after->fired;
    }
    after->first->run_earlier = nullptr;
    going_on->run_later = nullptr;
    r.last = going_on;
    r.fired -= after->fired;
  }
  leave_run(*going_on);
  if (r.first) {
    register_tested(r);
  } else {
    rt.runs.give_back(r);
  }
  if (after) rt.push_ready(*after);
  if (going_on->step != going_on->resume_step()) {
    going_on->step(*going_on);  // tests the signal, present now (or goes on with the value taken when it was destroyed)
  } else {
    rt.push_ready(*going_on);  // took its value when its signal was destroyed, and goes on at once
  }
}

}  // namespace

void test_run(activity& a) {
  auto& r = static_cast<blocked_run&>(a);
  if (!r.first) return rt.runs.give_back(r);
  if (r.fired == 0) [[likely]]
    return register_tested(r);
  let_fired_go_on(r);
}

}  // namespace detail

void signal_core::wake_parked() {
  auto& due = detail::rt.woken_parked;
  due.clear();
  // Only parked processes wait now, at the list's end; the order in which
  // they are found does not matter (the woken ones are sorted below).
  for (waiter* w = last_; w && w->waiting;) {
    waiter* const earlier = w->earlier;
    if (detail::tested_this_instant(*w->run)) {
      due.push_back(w);
    } else {
      forget(*w);
      w->fired = true;
      ++w->run->fired;
      detail::unsettle(*w->run);
    }
    w = earlier;
  }
  std::sort(due.begin(), due.end(), [](const waiter* a, const waiter* b) {
    const std::uint64_t a_stamp = detail::stamp_of(*a->run);
    const std::uint64_t b_stamp = detail::stamp_of(*b->run);
    return a_stamp != b_stamp ? a_stamp < b_stamp : a->rank < b->rank;
  });
  for (auto it = due.rbegin(); it != due.rend(); ++it) {
    waiter& w = **it;
    forget(w);
    detail::leave_run(w);
    detail::rt.push_ready(w);
  }
}

}  // namespace quorvel::kernel
