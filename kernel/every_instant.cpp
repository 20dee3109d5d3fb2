#include "every_instant.hpp"

#include "runtime.hpp"

namespace quorvel::kernel::detail {

namespace {

loop* following(const loop& l) noexcept { return static_cast<loop*>(l.linked); }

/// Runs the bodies of a train in order. When one wakes processes, they run
/// before the next loop, as they would if every loop stood alone: the train
/// stops after that body and the loops behind it are returned, cut from it.
loop* run_bodies(loop& train, const activity* below) {
  for (loop* l = &train;;) {
    // The loops behind the first are fetched by no log, and often lie apart
    // from it (made at another instant): the next is fetched while this one's
    // body runs.
    __builtin_prefetch(l->linked);
    l->body(*l);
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
  if (loop* behind = run_bodies(train, below)) put_beneath_woken(*behind, below);
  file_train(train);
}

void run_resting_train(activity& first) {
  auto& train = static_cast<loop&>(first);
  activity* const below = rt.ready;
  loop* const behind = run_bodies(train, below);
  scope& s = *train.where;
  auto& run = static_cast<blocked_run&>(*s.late_first);
  if (!behind && rt.ready == below && !s.run_unsettled) [[likely]] {
    mark_tested(run);  // the members have blocked again
    filings.note(train, train.reads);
    return;
  }
  // The bodies woke or fired processes, or the run is unsettled: the train
  // and the run go on as if they had been linked one by one, the run right
  // behind the train, beneath what the bodies woke.
  train.step = &run_train;
  s.rest = rest_state::awake;
  s.unquiet();
  s.forget_filed();
  put_beneath_woken(run, below);
  if (behind) put_beneath_woken(*behind, &run);
  file_train(train);
}

void bind_frameless_loop(frameless& self, scope* where, activity*, join_counter*) noexcept {
  static_cast<frameless_loop&>(self).record->where = where;
}

void start_frameless_loop(frameless& self) noexcept { rt.push_ready(*static_cast<frameless_loop&>(self).record); }

void start_loop(activity& record) {
  auto& l = static_cast<loop&>(record);
  l.step = &run_train;
  l.body(l);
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
