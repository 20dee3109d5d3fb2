#pragma once

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "activity.hpp"
#include "emission_list.hpp"
#include "error.hpp"
#include "runtime.hpp"
#include "scope.hpp"
#include "unit.hpp"

namespace quorvel::kernel {

class signal_core;

namespace detail {
/// The step of a waiting loop's waiter that has its value: the loop's code,
/// then the next wait (see `waiting_loop`).
void go_on_in_record(activity& a);
}  // namespace detail

/// A process blocked on a signal, or registered to read its combined value at
/// the end of the instant. The record lives in the awaiter, inside the
/// suspended frame (or in a waiting loop's record, which has no frame). From
/// its first suspension until it is destroyed it is among its signal's
/// referrers, linked through `earlier` and `later`, so that a signal
/// destroyed first can tell it: `on` becomes null and the process stays
/// blocked for ever (nothing can emit that signal any more). While it waits
/// (`waiting`) it belongs to the signal's waiting set, and one blocked inside
/// a scope is also a member of a run (blocked_run.hpp).
struct waiter : activity {
  signal_core* on = nullptr;
  waiter* earlier = nullptr;
  waiter* later = nullptr;
  /// Inside a scope: the run it is parked in, its neighbours there and its rank.
  blocked_run* run = nullptr;
  waiter* run_earlier = nullptr;
  waiter* run_later = nullptr;
  std::uint32_t rank = 0;
  // What a waiter is, set as it begins to wait, in one byte, so that the
  // flags fill the word after `rank`.
  /// How the process goes on once it has taken its value.
  enum class kind : unsigned char { pause_then_go_on, go_on_at_once, read_at_end_of_instant };
  kind goes_on : 2 = kind::pause_then_go_on;
  bool scoped : 1 = false;
  /// The waiter of a waiting loop, which has no frame (see `waiting_loop`).
  bool in_record : 1 = false;
  bool waiting = false;
  /// Its signal was emitted in this instant before its run's test: it goes
  /// on when the run is reached.
  bool fired = false;
  /// An `await_all` registered to take its value at the end of this instant.
  bool registered = false;
  /// Copies from the signal what the process takes when it finds it present:
  /// `one` (s), or for `await_all` the combined value at the end of the instant.
  void (*take_value)(waiter&) = nullptr;

  /// The step by which the process goes on once it has its value: none,
  /// which resumes its frame, or that of its waiting loop.
  activity::step_function resume_step() const noexcept { return in_record ? &detail::go_on_in_record : nullptr; }

  /// Goes on at the next instant: filed in its scope.
  static void pause_in_scope(activity& a) noexcept {
    a.step = static_cast<const waiter&>(a).resume_step();
    a.where->file(a);
  }

  waiter() = default;
  /// An awaiter may be copied or moved before it first suspends; the copy
  /// starts with a fresh record.
  waiter(const waiter&) noexcept : activity() {}
  waiter& operator=(const waiter&) = delete;
  inline ~waiter();
};

/// What every signal has besides its value: the number of the instant of its
/// last emission; the waiters that refer to it, in one list: first those that
/// do not wait, then those that do (its waiting set), in the order in which
/// they began to wait, of two groups: processes waiting in the root scope,
/// woken in that order, and processes parked inside preemption scopes, whose
/// order is that of their runs' tests in the current instant; and the scopes
/// it preempts. What refers to it is released when it is destroyed. A
/// wake-up reads the waiting ones only, from the list's end.
class signal_core {
 public:
  signal_core() = default;
  signal_core(const signal_core&) = delete;
  signal_core& operator=(const signal_core&) = delete;
  ~signal_core() = default;

  /// Present: emitted in the current instant.
  bool present() const noexcept { return status == instant(); }

  /// A waiter starts referring to this signal (at its first suspension).
  void refer(waiter& w) noexcept {
    w.on = this;
    prepend(w);
  }

  /// A waiter that is destroyed stops referring to this signal.
  void unrefer(waiter& w) noexcept {
    w.waiting = false;
    unlink(w);
    w.on = nullptr;
  }

  /// Adds a process that found the signal absent to its waiting set (`w.on`
  /// is this signal and `w.scoped` tells whether it waits inside a
  /// preemption scope). One blocked inside a scope is parked in a run, which
  /// stands for its test of the signal at every later instant.
  void block(waiter& w) {
    w.waiting = true;
    unlink(w);
    append(w);  // it began to wait after every other
    if (w.scoped) detail::park(w);
  }

  /// Removes a waiting process from the waiting set; it still refers to the signal.
  void forget(waiter& w) noexcept {
    w.waiting = false;
    unlink(w);
    prepend(w);
  }

  /// Adds a scope that this signal preempts; it is doomed at once if the
  /// signal is present already. The scope stops watching by `unwatch`, or is
  /// told by `scope::signal_gone` when the signal is destroyed first.
  void watch(scope& sc) noexcept {
    sc.earlier_watcher = nullptr;
    sc.later_watcher = first_watcher_;
    if (first_watcher_) first_watcher_->earlier_watcher = &sc;
    first_watcher_ = &sc;
    sc.doomed = present();
  }

  /// Removes a scope that has closed or been aborted.
  void unwatch(scope& sc) noexcept {
    (sc.earlier_watcher ? sc.earlier_watcher->later_watcher : first_watcher_) = sc.later_watcher;
    if (sc.later_watcher) sc.later_watcher->earlier_watcher = sc.earlier_watcher;
    sc.earlier_watcher = sc.later_watcher = nullptr;
  }

  /// Moves the waiting processes onto the ready stack, above everything on
  /// it: the root group, then above it the parked processes whose run has
  /// tested in this instant, in the order of those tests; in each group the
  /// process that began to wait first ends up highest. A parked process
  /// whose run has not tested yet is marked, and goes on when it does.
  void wake() {
    if (last_ && last_->waiting) wake_all();
  }

 protected:
  /// At the first emission of an instant: the scopes this signal preempts
  /// are aborted at the end of it.
  void doom_watchers() noexcept {
    for (scope* sc = first_watcher_; sc; sc = sc->later_watcher) {
      sc->doomed = true;
      sc->unquiet();
    }
  }

  /// When the signal is destroyed, while its value is still there: nothing
  /// can emit it any more, so its waiting processes stay blocked for ever and
  /// the scopes it preempts are never aborted by it. What would still have
  /// seen it present in this instant takes its final value now: a scope it
  /// doomed, a registered value reader, and a process that is to test it
  /// again in this instant (woken by its last emission, or parked in a run
  /// that has not tested yet), which then goes on at its turn as if it had
  /// found it present.
  void release_referrers() noexcept {
    const bool tests_this_instant = present() && !detail::rt.end_of_instant_phase;
    for (waiter* w = last_; w; w = w->earlier) {
      if (w->waiting) {
        w->waiting = false;  // the list goes as a whole
        if (w->run && tests_this_instant && !detail::tested_this_instant(*w->run)) {
          w->fired = true;  // goes on at its run's test, with the value taken below
          ++w->run->fired;
          detail::unsettle(*w->run);
          w->take_value(*w);
          w->step = after_taking(*w);
        } else if (w->run) {
          detail::leave_run(*w);  // blocked for ever
        }
      } else if (w->registered) {
        w->take_value(*w);
        w->registered = false;
      } else if (w->step != w->resume_step() && tests_this_instant) {  // woken, and to test again
        w->take_value(*w);
        w->step = after_taking(*w);
      }
      w->on = nullptr;
    }
    first_ = last_ = nullptr;
    for (scope* sc = first_watcher_; sc;) {
      scope* later = sc->later_watcher;
      sc->earlier_watcher = sc->later_watcher = nullptr;
      sc->owner->signal_gone(*sc);
      sc = later;
    }
    first_watcher_ = nullptr;
  }

  std::int64_t status = -2;

 private:
  /// What a process that has taken its value does at its turn.
  static activity::step_function after_taking(const waiter& w) noexcept {
    switch (w.goes_on) {
      case waiter::kind::pause_then_go_on:
        return &waiter::pause_in_scope;
      case waiter::kind::read_at_end_of_instant:
        return [](activity& a) {
          a.where->file_late(a);
          ++a.where->readers;
        };
      case waiter::kind::go_on_at_once:
        break;
    }
    return w.resume_step();
  }

  void wake_all() {
    bool parked = false;
    for (waiter* w = last_; w && w->waiting;) {
      waiter* const earlier = w->earlier;
      if (w->scoped) {
        parked = true;
      } else {
        forget(*w);
        detail::rt.push_ready(*w);
      }
      w = earlier;
    }
    if (parked) wake_parked();
  }
  /// Wakes or marks the parked processes, which are all that still wait.
  void wake_parked();

  void append(waiter& w) noexcept {
    w.earlier = last_;
    w.later = nullptr;
    (last_ ? last_->later : first_) = &w;
    last_ = &w;
  }
  void prepend(waiter& w) noexcept {
    w.later = first_;
    w.earlier = nullptr;
    (first_ ? first_->earlier : last_) = &w;
    first_ = &w;
  }
  void unlink(waiter& w) noexcept {
    (w.earlier ? w.earlier->later : first_) = w.later;
    (w.later ? w.later->earlier : last_) = w.earlier;
  }

  /// The waiters that refer to the signal.
  waiter* first_ = nullptr;
  waiter* last_ = nullptr;
  scope* first_watcher_ = nullptr;
};

inline waiter::~waiter() {
  if (on) on->unrefer(*this);
  if (run) detail::leave_run(*this);
}

/// The combine function of list-valued signals: the emitted value goes in
/// front of the accumulated list.
struct put_in_front {
  template <class E, class L>
  L operator()(E e, L accumulated) const {
    accumulated.push_front(std::move(e));
    return accumulated;
  }
};

/// The combine function of `list_signal`: put in front, from the empty list,
/// which such a signal therefore need not keep as its default.
struct put_in_front_of_empty : put_in_front {};

/// Whether a signal keeps the status and value of the emission instant
/// before its last one, which `pre_status` and `pre_value` need while it is
/// present: 32 bytes for a list signal, and a move of its value at the first
/// emission of an instant. A signal that nothing asks about the previous
/// instant can keep none; `pre_status` and `pre_value` then do not compile.
enum class previous_instant : bool { kept, not_kept };

namespace detail {

/// What a signal keeps of its emission instant before the last: nothing,
/// unless it is kept.
template <class V, previous_instant P>
struct previous_of {
  explicit previous_of(const V& v) : value(v) {}
  std::int64_t status = -2;
  V value;
};

template <class V>
struct previous_of<V, previous_instant::not_kept> {
  explicit previous_of(const V&) noexcept {}
};

/// A signal's default value, kept in the record, except for the list signals'
/// empty list, which all of them share.
template <class V, class Combine>
class default_of {
 public:
  explicit default_of(V v) : v_(std::move(v)) {}
  const V& get() const noexcept { return v_; }

 private:
  V v_;
};

template <class V>
class default_of<V, put_in_front_of_empty> {
 public:
  explicit default_of(const V&) noexcept {}
  const V& get() const noexcept { return empty; }

 private:
  static inline const V empty{};
};

}  // namespace detail

/// A broadcast signal (the signal record): emitted values of type E are
/// folded, instant by instant, into a combined value of type V.
///
/// Fields, in order: `status` (instant of the last emission, -2 if never),
/// `value` (combined value of that instant), `pre_status` (the emission
/// instant before it) and `last` (the value before it), unless the signal
/// keeps no previous instant, `default` and `combine` (the last two take no
/// room for list signals). Presence is not stored: a signal is present exactly when its
/// `status` is the current instant. An emission costs O(1) plus one call of
/// `combine` (a push in place for list signals) plus one push per woken waiter. Signals are neither copied nor
/// moved, since waiting processes refer to them; a signal destroyed while
/// processes still wait on it or scopes watch it releases them (see
/// `release_referrers`), so that nothing is left referring to it. Emitting in
/// the end-of-instant phase (from a destructor run by an abort) is refused,
/// and `react` then fails. Programs use the operations below (`status`,
/// `value`, `emit_expr`...), not the members.
template <class E, class V, class Combine, previous_instant P = previous_instant::kept>
class signal : public signal_core {
 public:
  using emitted_type = E;
  using value_type = V;

  signal(V default_value, Combine combine)
      : value_(default_value),
        previous_(default_value),
        default_(std::move(default_value)),
        combine_(std::move(combine)) {}
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;
  ~signal() { release_referrers(); }

  const V& value() const noexcept { return value_; }
  const V& default_value() const noexcept { return default_.get(); }

  bool pre_status() const noexcept {
    static_assert(keeps_previous, "pre_status: the signal keeps no previous instant");
    const std::int64_t previous = instant() - 1;
    return present() ? previous_.status == previous : status == previous;
  }

  const V& pre_value() const noexcept {
    static_assert(keeps_previous, "pre_value: the signal keeps no previous instant");
    const std::int64_t previous = instant() - 1;
    if (present()) return previous_.status == previous ? previous_.value : default_.get();
    return status == previous ? value_ : default_.get();
  }

  /// Folds v into the value; false when the emission is refused (in the
  /// end-of-instant phase), which leaves the signal as it was.
  bool emit(E v) {
    if (detail::rt.end_of_instant_phase) [[unlikely]] {
      detail::refuse_emission();
      return false;
    }
    if (present()) {
      if constexpr (folds_in_place) {
        value_.push_front(std::move(v));
      } else {
        value_ = combine_(std::move(v), std::move(value_));
      }
    } else {
      if constexpr (keeps_previous) {
        previous_.status = status;
        previous_.value = std::move(value_);
      }
      status = instant();
      if constexpr (folds_in_place) {
        value_ = default_.get();  // the empty list
        value_.push_front(std::move(v));
      } else {
        value_ = combine_(std::move(v), default_.get());
      }
      doom_watchers();
    }
    return true;
  }

 private:
  /// A list signal puts an emission in front of its value in place: the
  /// list that `combine` would take and return, without moving it.
  static constexpr bool folds_in_place = std::is_same_v<Combine, put_in_front_of_empty>;
  static constexpr bool keeps_previous = P == previous_instant::kept;

  V value_;
  [[no_unique_address]] detail::previous_of<V, P> previous_;
  [[no_unique_address]] detail::default_of<V, Combine> default_;
  [[no_unique_address]] Combine combine_;
};

/// Any signal of the kernel.
template <class S>
concept any_signal = std::derived_from<S, signal_core> && requires { typename S::value_type; };

/// `status` (s): whether s is present in the current instant.
template <any_signal S>
bool status(const S& s) noexcept {
  return s.present();
}

/// `value` (s): the combined value of the emissions of its last emission
/// instant (so far, while that instant runs).
template <any_signal S>
const auto& value(const S& s) noexcept {
  return s.value();
}

/// `default` (s).
template <any_signal S>
const auto& default_value(const S& s) noexcept {
  return s.default_value();
}

/// `pre_status` (s): whether s was emitted in the previous instant.
template <any_signal S>
bool pre_status(const S& s) noexcept {
  return s.pre_status();
}

/// `pre_value` (s): the combined value of the previous instant, or the
/// default when s was absent then. The reference stays valid until the next
/// emission on s.
template <any_signal S>
const auto& pre_value(const S& s) noexcept {
  return s.pre_value();
}

/// `one` (s): the most recent emission of a list-valued signal.
template <any_signal S>
const auto& one(const S& s) {
  expect(!s.value().empty(), "one: the signal's value is the empty list");
  return s.value().front();
}

/// `emit` (s, v): folds v into the value, starting a new fold from the
/// default at the first emission of an instant. Wakes nobody: process code
/// emits through `emit_expr` or `emit_value`.
template <any_signal S>
void emit(S& s, typename S::emitted_type v) {
  s.emit(std::move(v));
}

/// `emit_expr` (s, v): emission from inside ordinary code; the waiting
/// processes of s are woken and run after the emitter gives up control.
template <any_signal S>
void emit_expr(S& s, typename S::emitted_type v) {
  if (s.emit(std::move(v))) s.wake();
}

/// A list-valued signal: default the empty list, each emission put in front.
template <class E, previous_instant P = previous_instant::kept>
using list_signal = signal<E, emission_list<E>, put_in_front_of_empty, P>;

/// A list-valued signal used for its presence only.
using pure_signal = list_signal<unit>;

/// `emit_expr` on a pure signal.
template <previous_instant P>
void emit_expr(list_signal<unit, P>& s) {
  emit_expr(s, unit{});
}

/// `create` (default, combine): a signal with a default and combine function
/// of the program's own; E is the type of the emitted values.
template <class E, class V, class Combine>
signal<E, V, Combine> create(V default_value, Combine combine) {
  return signal<E, V, Combine>(std::move(default_value), std::move(combine));
}

/// `new_signal` (): a fresh list-valued signal, for instance one stored in a record.
template <class E = unit, previous_instant P = previous_instant::kept>
list_signal<E, P> new_signal() {
  return list_signal<E, P>(emission_list<E>{}, put_in_front_of_empty{});
}

/// A list-valued signal that keeps no previous instant, for one that no
/// process asks about it (see `previous_instant`).
template <class E = unit>
using list_signal_without_pre = list_signal<E, previous_instant::not_kept>;

/// `new_signal` () of one that keeps no previous instant.
template <class E = unit>
list_signal_without_pre<E> new_signal_without_pre() {
  return new_signal<E, previous_instant::not_kept>();
}

/// `next` (): the instant counter advances. The machine calls it at the end
/// of every instant; programs never do.
inline void next() noexcept {
  ++detail::rt.instant;
  detail::rt.blocking_tests_before = detail::rt.blocking_tests;
}

}  // namespace quorvel::kernel
