#include "every_instant.hpp"

#include <algorithm>

#include "runtime.hpp"

namespace quorvel::kernel::detail {

namespace {

loop* following(const loop& l) noexcept { return static_cast<loop*>(l.linked); }

/// Runs the bodies of a train in order, and gives the earliest instant at
/// which one of them is next due in `due`. When one wakes processes, they
/// run before the next loop, as they would if every loop stood alone: the
/// train stops after that body and the loops behind it are returned, cut
/// from it.
loop* run_bodies(loop& train, const activity* below, std::int64_t& due) {
  due = never_due;
  for (loop* l = &train;;) {
    // The loops behind the first are fetched by no log, and often lie apart
    // from it (made at another instant): the next is fetched while this one's
    // body runs.
    __builtin_prefetch(l->linked);
    due = std::min(due, l->body(*l, 0));
    loop* next = following(*l);
    if (!next) return nullptr;
    if (rt.ready != below) [[unlikely]] {
      l->linked = nullptr;
      return next;
    }
    l = next;
  }
}

/// Puts `a` on the ready stack beneath what was pushed above `below` (the
/// processes that a body woke): they run first, then `a`.
void put_beneath_woken(activity& a, activity* below) noexcept {
  if (rt.main_terminated) return;  // the rest of the instant is abandoned
  activity** link = &rt.ready;
  while (*link != below) link = &(*link)->next;
  a.next = below;
  *link = &a;
}

}  // namespace

void run_train(activity& first) {
  auto& train = static_cast<loop&>(first);
  activity* const below = rt.ready;
  std::int64_t due;
  if (loop* behind = run_bodies(train, below, due)) put_beneath_woken(*behind, below);
  file_train(train);
}

namespace {

/// Finds the loops of a train falling asleep that its catching up calls (see `scope::replayed`).
void find_replayed(scope& s, loop& train) noexcept {
  s.replayed = nullptr;
  s.replays_several = false;
  for (loop* l = &train; l; l = following(*l)) {
    if (!l->body(*l, asks_if_replayed)) continue;
    if (s.replayed) {
      s.replays_several = true;
      return;
    }
    s.replayed = l;
  }
}

/// The resting step when the train is awake, or wakes: it runs the bodies.
[[gnu::noinline]] void run_resting_bodies(loop& train, scope& s, blocked_run& run) {
  if (s.asleep_until != 0) settle(s);
  activity* const below = rt.ready;
  std::int64_t due;
  loop* const behind = run_bodies(train, below, due);
  if (!behind && rt.ready == below && !s.run_unsettled) [[likely]] {
    mark_resting_run_tested(s);  // the members have blocked again
    filings.note(s.rest_entry, train.reads);
    if (due > rt.instant + 1) {
      s.asleep_until = due;
      s.bodies_ran_at = rt.instant;
      s.rest_entry.reads = train.reads;  // beside what the sleeping step reads
      find_replayed(s, train);
    }
    return;
  }
  // The bodies woke or fired processes, or the run is unsettled: the train
  // and the run go on as if they had been linked one by one, the run right
  // behind the train, beneath what the bodies woke.
  run.stamp = s.rest_stamp;
  s.rest = rest_state::awake;
  s.unquiet();
  s.forget_filed();
  put_beneath_woken(run, below);
  if (behind) put_beneath_woken(*behind, &run);
  file_train(train);
}

}  // namespace

void run_resting_scope(activity& entry) {
  scope& s = *entry.where;
  if (sleeps_now(s)) [[likely]] return sleeping_step(s, ++rt.blocking_tests);
  run_resting_bodies(static_cast<loop&>(*s.filed_first), s, static_cast<blocked_run&>(*s.late_first));
}

namespace {

/// Calls `f` on every scope of the tree below `s`, and on `s`.
template <class F>
void for_each_scope(scope& s, F f) noexcept {
  f(s);
  for (std::uint32_t k = 0; k < s.child_count; ++k) {
    if (scope* child = s.children[k].child) for_each_scope(*child, f);
  }
}

/// The last instant whose calls a sleeping scope owes: this one once its
/// train's place in it has passed (the train then tested the run, whose
/// stamp the scope keeps while it rests, as a sleeping scope does).
std::int64_t owed_through(const scope& s) noexcept {
  return s.rest_stamp > rt.blocking_tests_before ? rt.instant : rt.instant - 1;
}

/// Makes the calls owed by the sleeping train of `s` up to `through`.
void replay_owed(scope& s, std::int64_t through) noexcept {
  const std::int64_t owed = through - s.bodies_ran_at;
  s.bodies_ran_at = through;
  if (owed <= 0 || !s.replayed) return;
  auto* l = static_cast<loop*>(s.replayed);
  if (!s.replays_several) {
    l->body(*l, owed);
    return;
  }
  for (; l; l = following(*l)) l->body(*l, owed);
}

}  // namespace

void settle(scope& s) noexcept {
  replay_owed(s, owed_through(s));
  s.asleep_until = 0;
}

void settle_all_in(scope& s) noexcept {
  for_each_scope(s, [](scope& each) {
    if (each.asleep_until != 0) settle(each);
  });
}

void bind_frameless_loop(frameless& self, scope* where, activity*, join_counter*) noexcept {
  static_cast<frameless_loop&>(self).record->where = where;
}

void start_frameless_loop(frameless& self) noexcept { rt.push_ready(*static_cast<frameless_loop&>(self).record); }

void start_loop(activity& record) {
  auto& l = static_cast<loop&>(record);
  l.step = &run_train;
  l.body(l, 0);
  file_train(l);
}

void file_train(loop& first) noexcept {
  scope& s = *first.where;
  if (s.rest != rest_state::awake) s.wake_up();
  activity* last = s.filed_last;
  if (!last || last->step != &run_train) return s.file(first, first.reads);
  auto* tail = static_cast<loop*>(last);
  if (!tail->reads) tail->reads = first.reads;
  while (loop* next = following(*tail)) tail = next;
  tail->linked = &first;
}

}  // namespace quorvel::kernel::detail

namespace quorvel::kernel {

void catch_up() noexcept {
  detail::for_each_scope(detail::rt.root, [](scope& s) {
    if (s.asleep_until != 0) detail::replay_owed(s, detail::owed_through(s));
  });
}

void wake_sleepers() noexcept {
  ++detail::rt.outside_changes;
  detail::settle_all_in(detail::rt.root);
}

}  // namespace quorvel::kernel
