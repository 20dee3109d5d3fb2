#include "every_instant.hpp"

#include "runtime.hpp"

namespace quorvel::kernel::detail {

namespace {

loop* following(const loop& l) noexcept { return static_cast<loop*>(l.linked); }

/// A loop of a train woke processes: they run first, then the rest of the
/// train, which goes on the ready stack beneath them (they lie above what
/// was ready when the train started).
void let_woken_run_first(loop& rest, activity* below) noexcept {
  for (activity* woken = rt.ready; woken; woken = woken->next) {
    if (woken->next == below) {
      woken->next = &rest;
      rest.next = below;
      return;
    }
  }
  // Only when the main process terminated: the rest of the instant is abandoned.
}

}  // namespace

void run_train(activity& first) {
  auto& train = static_cast<loop&>(first);
  activity* const below = rt.ready;
  for (loop* l = &train;;) {
    // The loops behind the first are fetched by no log, and often lie apart
    // from it (made at another instant): the next is fetched while this one's
    // body runs.
    __builtin_prefetch(l->linked);
    l->body(*l);
    loop* next = following(*l);
    if (!next) break;
    if (rt.ready != below) [[unlikely]] {
      l->linked = nullptr;
      let_woken_run_first(*next, below);
      break;
    }
    l = next;
  }
  file_train(train);
}

void start_loop(activity& record) {
  auto& l = static_cast<loop&>(record);
  l.step = &run_train;
  l.body(l);
  file_train(l);
}

void file_train(loop& first) noexcept {
  scope& s = *first.where;
  activity* last = s.filed_last;
  if (!last || last->step != &run_train) return s.file(first, first.reads);
  auto* tail = static_cast<loop*>(last);
  if (!tail->reads) tail->reads = first.reads;
  while (loop* next = following(*tail)) tail = next;
  tail->linked = &first;
}

}  // namespace quorvel::kernel::detail
