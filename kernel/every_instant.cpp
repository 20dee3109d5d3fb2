#include "every_instant.hpp"

#include <algorithm>
#include <vector>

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

/// A resting scope's turn when the train is awake, or wakes: it runs the bodies.
[[gnu::noinline]] void run_resting_bodies(loop& train, scope& s, blocked_run& run) {
  if (s.asleep_until != 0) {  // its place in this instant is this turn: the calls owed are the instants' before
    replay_owed(s, rt.instant - 1);
    s.asleep_until = 0;
  }
  activity* const below = rt.ready;
  std::int64_t due;
  loop* const behind = run_bodies(train, below, due);
  if (!behind && rt.ready == below && !s.run_unsettled) [[likely]] {
    mark_resting_run_tested(s);  // the members have blocked again
    if (due > rt.instant + 1) {
      s.asleep_until = due;
      s.bodies_ran_at = rt.instant;
      s.rest_entry.reads = train.reads;  // beside what the turn reads first
      find_replayed(s, train);
    }
    return;
  }
  // The bodies woke or fired processes, or the run is unsettled: the train
  // and the run go on as if they had been linked one by one, the run right
  // behind the train, beneath what the bodies woke.
  run.stamp = s.rest_stamp;  // no pass has made its test yet: this turn is its place
  s.rest = rest_state::awake;
  s.unquiet();
  s.forget_filed();
  put_beneath_woken(run, below);
  if (behind) put_beneath_woken(*behind, &run);
  file_train(train);
}

/// The turn of a resting scope in its stretch: while its train sleeps, the
/// test of its run, the next of this instant's; else the train's bodies too.
void take_turn(scope& s) {
  if (rt.instant < s.asleep_until && !s.run_unsettled) {
    s.rest_stamp = ++rt.blocking_tests;  // the members have blocked again
    return;
  }
  run_resting_bodies(static_cast<loop&>(*s.filed_first), s, static_cast<blocked_run&>(*s.late_first));
}

/// This instant's passes of the stretches among the children of `parent`.
stretch_passes& passes_in(scope& parent) {
  if (!parent.passes) parent.passes = new stretch_passes;
  stretch_passes& p = *parent.passes;
  if (p.instant != rt.instant) {
    p.instant = rt.instant;
    p.list.clear();
  }
  return p;
}

/// A stretch among more children than this fetches what its members' turns
/// read ahead of them: their records (some 3 MB of scopes, and as much of
/// loops and nodes) no longer stay in the caches from one instant to the
/// next. Below it the fetches cost more than they save (at 5000 nodes, 1.15
/// of the time of the code before the stretches with them, 0.93 without).
constexpr std::uint32_t fetching_from = 16384;
/// How many turns ahead a stretch fetches a due member's scope (its two
/// first lines), and then, nearer, its train's loops and subject, found in
/// those lines.
constexpr int scopes_ahead = 16;
constexpr int trains_ahead = 8;

/// The first slot from `k` to `last` whose member is due `now`, past `last` if none is.
[[gnu::always_inline]] inline std::uint32_t first_due(const std::int64_t* dues, std::uint32_t k, std::uint32_t last,
                                                      std::int64_t now) noexcept {
  // Four at a time: most members sleep.
  while (k + 3 <= last && std::min(std::min(dues[k], dues[k + 1]), std::min(dues[k + 2], dues[k + 3])) > now) k += 4;
  while (k <= last && dues[k] > now) ++k;
  return k;
}

void fetch_scope(const scope& s) noexcept {
  const char* lines = reinterpret_cast<const char*>(&s);
  __builtin_prefetch(lines);
  __builtin_prefetch(lines + 64);
}

void fetch_train(const scope& s) noexcept {
  const char* loops = reinterpret_cast<const char*>(s.filed_first);  // made side by side: four lines
  for (int line = 0; line < 4; ++line) __builtin_prefetch(loops + 64 * line);
  if (const void* subject = s.rest_entry.reads) __builtin_prefetch(subject);
}

/// Fetches ahead of a stretch's turns: the scopes of the members due some
/// turns ahead, and then, once those have come, their trains. The members
/// ahead are found as the dues say at the time: one that falls due later
/// goes without.
class fetching_ahead {
 public:
  fetching_ahead(const scope& parent, std::uint32_t first, std::uint32_t last) noexcept
      : parent_(parent), last_(last), scopes_(first), trains_(first) {
    for (int turn = 0; turn < scopes_ahead; ++turn) fetch_next_scope();
    for (int turn = 0; turn < trains_ahead; ++turn) trains_ = next_due(trains_) + 1;
  }
  /// Before a turn: one member further.
  void step() noexcept {
    fetch_next_scope();
    trains_ = next_due(trains_);
    if (trains_ <= last_) fetch_train(*parent_.children[trains_++].child);
  }

 private:
  std::uint32_t next_due(std::uint32_t k) const noexcept { return first_due(parent_.dues, k, last_, rt.instant); }
  void fetch_next_scope() noexcept {
    scopes_ = next_due(scopes_);
    if (scopes_ <= last_) fetch_scope(*parent_.children[scopes_++].child);
  }

  const scope& parent_;
  std::uint32_t last_;
  std::uint32_t scopes_;  // the next slots whose members' scopes and trains may be fetched
  std::uint32_t trains_;
};

/// Stands for `fetching_ahead` in a stretch among few children.
struct fetching_nothing {
  fetching_nothing(const scope&, std::uint32_t, std::uint32_t) noexcept {}
  void step() noexcept {}
};

template <class Fetching>
void run_members(scope& head, scope& parent) {
  const std::uint32_t last = head.stretch_last;
  const std::int64_t now = rt.instant;
  std::vector<stretch_pass>& passes = passes_in(parent).list;
  std::uint32_t k = head.slot;
  Fetching ahead(parent, k, last);
  // The members up to the next one due test in a pass, which takes their
  // numbers and reads their dues only; a turn that takes the next number
  // (its run tests and the scope goes on resting) extends the pass.
  passes.push_back({k, k, rt.blocking_tests});
  for (;;) {
    const std::uint32_t due = first_due(parent.dues, k, last, now);
    rt.blocking_tests += due - k;
    passes.back().end = due;
    if (due > last) return;
    ahead.step();
    activity* const below = rt.ready;
    scope& member = *parent.children[due].child;
    take_turn(member);
    parent.dues[due] = member.due_instant();  // here rather than in the turn, which knows no slot
    k = due + 1;
    if (stretch_pass& pass = passes.back(); rt.blocking_tests == pass.base + (k - pass.first)) {
      pass.end = k;
    } else {
      passes.push_back({k, k, rt.blocking_tests});
    }
    if (k > last || rt.main_terminated) return;
    if (rt.ready != below) {  // what the turn put on the stack runs first, then the rest of the stretch
      scope& next = *parent.children[k].child;
      next.stretch_last = last;
      put_beneath_woken(next.rest_entry, below);
      return;
    }
  }
}

}  // namespace

void run_stretch(activity& entry) {
  scope& head = *entry.where;
  scope& parent = *head.parent;
  filings.note(entry);
  if (parent.child_count > fetching_from) {
    run_members<fetching_ahead>(head, parent);
  } else {
    run_members<fetching_nothing>(head, parent);
  }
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
/// train's place in it has passed (the run has then tested: its stamp says so).
std::int64_t owed_through(const scope& s) noexcept {
  return resting_stamp(s) > rt.blocking_tests_before ? rt.instant : rt.instant - 1;
}

}  // namespace

void settle(scope& s) noexcept {
  replay_owed(s, owed_through(s));
  s.asleep_until = 0;
  s.note_due();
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
