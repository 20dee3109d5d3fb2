#include "blocked_run.hpp"

#include <algorithm>

#include "runtime.hpp"
#include "scope.hpp"
#include "signal.hpp"

namespace quorvel::kernel {

namespace detail {

namespace {

constexpr std::size_t runs_per_chunk = 1024;

void register_run(blocked_run& r) {
  r.registered = true;
  rt.end_of_instant.push(&r);
}

/// Records the run's test in this instant: its members have blocked again.
void mark_tested(blocked_run& r) noexcept {
  r.tested_in = instant();
  r.stamp = ++rt.blocking_tests;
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
  if (!free_) {
    chunks_.push_back(std::make_unique<blocked_run[]>(runs_per_chunk));
    blocked_run* chunk = chunks_.back().get();
    for (std::size_t i = 0; i < runs_per_chunk; ++i) give_back(chunk[i]);
  }
  blocked_run& r = *free_;
  free_ = static_cast<blocked_run*>(r.next);
  r = blocked_run{};
  r.step = &test_run;
  r.where = &owner;
  r.owner = &owner;
  r.later_owned = owner.runs;
  if (owner.runs) owner.runs->earlier_owned = &r;
  owner.runs = &r;
  return r;
}

void run_pool::give_back(blocked_run& r) noexcept {
  if (r.owner) {
    (r.earlier_owned ? r.earlier_owned->later_owned : r.owner->runs) = r.later_owned;
    if (r.later_owned) r.later_owned->earlier_owned = r.earlier_owned;
    r.owner = nullptr;
  }
  r.step = nullptr;
  r.next = free_;
  free_ = &r;
}

void run_pool::release_all_of(scope& s) noexcept {
  for (blocked_run* r = s.runs; r;) {
    blocked_run* following = r->later_owned;
    r->owner = nullptr;
    if (!r->registered) give_back(*r);
    r = following;
  }
  s.runs = nullptr;
}

void park(waiter& w) {
  // A process that blocks right after a run of its scope has tested or
  // taken a member, with nothing registered in between, joins that run: it
  // is tested right after the others at every later instant.
  activity* latest = rt.end_of_instant.back();
  blocked_run* r = latest && is_run(*latest) ? static_cast<blocked_run*>(latest) : nullptr;
  if (!r || !r->owner || r->where != w.where) {
    r = &rt.runs.take(*w.where);
    mark_tested(*r);
    register_run(*r);
  }
  append(*r, w);
}

void leave_run(waiter& w) noexcept {
  blocked_run& r = *w.run;
  (w.run_earlier ? w.run_earlier->run_later : r.first) = w.run_later;
  (w.run_later ? w.run_later->run_earlier : r.last) = w.run_earlier;
  if (w.fired) --r.fired;
  w.fired = false;
  w.run = nullptr;
  w.run_earlier = w.run_later = nullptr;
}

void test_run(activity& a) {
  auto& r = static_cast<blocked_run&>(a);
  if (!r.first) return rt.runs.give_back(r);
  mark_tested(r);
  if (r.fired == 0) [[likely]]
    return register_run(r);

  // A member's signal was emitted earlier in this instant: the members before
  // it have blocked again, it goes on now, and those after it test when it
  // gives up control, as a run of their own.
  waiter* going_on = r.first;
  while (!going_on->fired) going_on = going_on->run_later;
  if (going_on->run_later) {
    blocked_run& after = rt.runs.take(*r.where);
    after.first = going_on->run_later;
    after.last = r.last;
    after.next_rank = r.next_rank;
    for (waiter* w = after.first; w; w = w->run_later) {
      w->run = &after;
      if (w->fired) ++after.fired;
    }
    after.first->run_earlier = nullptr;
    going_on->run_later = nullptr;
    r.last = going_on;
    r.fired -= after.fired;
    rt.push_ready(after);
  }
  leave_run(*going_on);
  if (r.first) {
    register_run(r);
  } else {
    rt.runs.give_back(r);
  }
  going_on->step(*going_on);  // tests the signal, present now
}

void settle_run(blocked_run& r) {
  r.registered = false;
  if (!r.first || !r.owner) return rt.runs.give_back(r);
  scope& s = *r.where;
  activity* previous = s.filed_last;
  if (previous && is_run(*previous)) {
    // Filed right after another run: both are tested one after the other at
    // the next instant, so they become one.
    auto& before = static_cast<blocked_run&>(*previous);
    for (waiter* w = r.first; w; w = w->run_later) {
      w->run = &before;
      w->rank = before.next_rank++;
    }
    r.first->run_earlier = before.last;
    (before.last ? before.last->run_later : before.first) = r.first;
    before.last = r.last;
    r.first = r.last = nullptr;
    rt.runs.give_back(r);
    return;
  }
  s.file(r);
}

}  // namespace detail

void signal_core::wake_parked() {
  auto& due = detail::rt.woken_parked;
  due.clear();
  const std::int64_t now = instant();
  for (waiter* w = scoped_first_; w;) {
    waiter* following = w->later;
    if (w->run->tested_in == now) {
      due.push_back(w);
    } else {
      forget(*w);
      w->fired = true;
      ++w->run->fired;
    }
    w = following;
  }
  std::sort(due.begin(), due.end(), [](const waiter* a, const waiter* b) {
    return a->run->stamp != b->run->stamp ? a->run->stamp < b->run->stamp : a->rank < b->rank;
  });
  for (auto it = due.rbegin(); it != due.rend(); ++it) {
    waiter& w = **it;
    forget(w);
    detail::leave_run(w);
    detail::rt.push_ready(w);
  }
}

}  // namespace quorvel::kernel
