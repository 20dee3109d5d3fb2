#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "activity.hpp"
#include "loop.hpp"
#include "pooled_memory.hpp"
#include "process.hpp"
#include "runtime.hpp"
#include "scope.hpp"
#include "sleeping.hpp"

namespace quorvel::kernel {

/// `loop` (f (); `pause`), f being plain code: runs f at once, then at every
/// instant, each time exactly where the looping process would run. The
/// record (f and what the instant loop links) is filed in the process's scope
/// and f is called from there: the frame is never resumed, so a process that
/// only counts or charges at every instant costs a call per instant (and a
/// filing, unless another loop was filed just before it in the scope: see
/// `detail::loop`). The record lives apart from the frame, beside those that
/// the processes started just before made (`detail::instant_heap`): a node's
/// loops are read one after the other in one stretch of memory. f should hold
/// what it changes at every instant, rather than refer to the frame's locals.
/// `every_instant (subject, f)` calls f (subject) instead: the record keeps
/// the reference that f would otherwise capture (eight bytes less a loop),
/// and the instant loop fetches the subject (a node record, say) well ahead
/// of time, as the first thing f reads.
/// Never terminates; an abort of its scope ends it. O(1) per instant beyond
/// f, no allocation after the first call.
///
/// A process that is nothing but the loop needs no frame: `every_instant`
/// converts to a `process<>` that owns the record (and 16 bytes that say how
/// to destroy it), so that `process<> charging (node& n) { return
/// every_instant (...); }` runs exactly as the process `co_await
/// every_instant (...)` would, without the coroutine frame that would only
/// ever wait. The record is then made when the process is built rather than
/// when it starts.
/// What the body of an `every_instant` loop may give back, instead of
/// nothing, when it need not be called again before a later instant: it is
/// next due then. It is the body's promise that, until then, its calls
/// would change nothing and find nothing to do, as long as no other process
/// of its scope runs (whatever would make them do something wakes one).
struct due_at {
  std::int64_t instant;
  /// Not due again until something else of its scope runs.
  static constexpr due_at never() noexcept { return {detail::never_due}; }
};

/// What the body of a loop whose calls may be replayed gives back: `later`
/// when the calls of the instants ahead may be made late, all at once and in
/// order, when the loop's scope next does anything, or when `catch_up` asks;
/// `in_time` when they must come at their instants. Such a body takes, after
/// its subject, the number of instants whose calls it makes (1 at its
/// instant). It is the body's promise that, while no other process of its
/// scope runs, its calls read nothing that changes, wake nothing, emit
/// nothing, throw nothing and are seen by no one but what calls `catch_up`
/// first. The machine catches up when it ends.
enum class replay : bool { in_time, later };

namespace detail {
/// Whether a loop's body makes the calls of several instants at once.
template <class Body, class Subject>
struct takes_instants : std::bool_constant<std::invocable<Body&, Subject&, std::int64_t>> {};
template <class Body>
struct takes_instants<Body, void> : std::bool_constant<std::invocable<Body&, std::int64_t>> {};
}  // namespace detail


template <class Body, class Subject = void>
class every_instant {
 public:
  explicit every_instant(Body f)
    requires std::is_void_v<Subject> && (std::invocable<Body&> || std::invocable<Body&, std::int64_t>)
      : record_(new (detail::instant_heap.take(sizeof(record))) record(std::move(f), nullptr)) {}
  template <class S>
    requires std::same_as<S, Subject> && (std::invocable<Body&, S&> || std::invocable<Body&, S&, std::int64_t>)
  every_instant(S& subject, Body f)
      : record_(new (detail::instant_heap.take(sizeof(record))) record(std::move(f), &subject)) {}
  /// Moved before it is awaited (into an operator that starts it, say).
  every_instant(every_instant&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  every_instant& operator=(const every_instant&) = delete;
  ~every_instant() {
    if (record_) destroy(*record_);
  }

  /// The loop as a process of its own, without a frame.
  operator process<>() && {
    void* block = detail::frame_heap.take(sizeof(detail::frameless_loop));
    auto* owner = new (block) detail::frameless_loop{{&standing_alone}, std::exchange(record_, nullptr)};
    owner->record->step = &detail::start_loop;
    return process<>::without_frame(*owner);
  }

  bool await_ready() {
    call(*record_, 0);
    return false;
  }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    record_->where = h.promise().where;
    detail::file_train(*record_);
  }
  /// Never called: the loop never terminates.
  [[noreturn]] void await_resume() const noexcept { std::terminate(); }

 private:
  struct record : detail::loop {
    record(Body body_f, const void* body_reads) : f(std::move(body_f)) {
      step = &detail::run_train;
      linked = nullptr;
      body = &call;
      reads = body_reads;
    }
    [[no_unique_address]] Body f;  // a body that keeps nothing takes no room
  };
  static_assert(alignof(record) <= detail::instant_heap_alignment,
                "every_instant: the loop's state needs more alignment than its record gets");
  static constexpr bool takes_instants = detail::takes_instants<Body, Subject>::value;
  /// Calls the body for `instants` instants (a body that does not take their number, for one).
  static decltype(auto) invoke(record& r, [[maybe_unused]] std::int64_t instants) {
    if constexpr (std::is_void_v<Subject>) {
      if constexpr (takes_instants) {
        return r.f(instants);
      } else {
        return r.f();
      }
    } else {
      auto& subject = *static_cast<Subject*>(const_cast<void*>(r.reads));
      if constexpr (takes_instants) {
        return r.f(subject, instants);
      } else {
        return r.f(subject);
      }
    }
  }
  using result = decltype(invoke(std::declval<record&>(), 1));
  static_assert(takes_instants ? std::is_same_v<result, replay>
                               : std::is_void_v<result> || std::is_same_v<result, due_at>,
                "every_instant: a body gives back nothing or a due_at, or takes a number of instants and gives back "
                "a replay");
  static std::int64_t call(detail::loop& l, std::int64_t replays) {
    auto& r = static_cast<record&>(l);
    if constexpr (takes_instants) {
      if (replays == detail::asks_if_replayed) return 1;
      if (replays > 0) {
        invoke(r, replays);
        return 0;
      }
      return invoke(r, 1) == replay::later ? detail::never_due : instant() + 1;
    } else {
      if (replays != 0) return 0;  // no replays, whether it is asked or made
      if constexpr (std::is_void_v<result>) {
        invoke(r, 1);
        return instant() + 1;
      } else {
        return invoke(r, 1).instant;
      }
    }
  }
  static void destroy(record& r) noexcept {
    r.~record();
    detail::instant_heap.give_back(&r, sizeof(record));
  }
  static void dispose(detail::frameless& self) noexcept {
    auto& owner = static_cast<detail::frameless_loop&>(self);
    destroy(static_cast<record&>(*owner.record));
    detail::frame_heap.give_back(&owner, sizeof owner);
  }
  static constexpr detail::frameless::operations standing_alone{&detail::bind_frameless_loop,
                                                                &detail::start_frameless_loop, &dispose};

  record* record_;
};

template <class Body>
every_instant(Body) -> every_instant<Body>;
template <class Subject, class Body>
every_instant(Subject&, Body) -> every_instant<Body, Subject>;

}  // namespace quorvel::kernel
