#pragma once

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "activity.hpp"
#include "pooled_memory.hpp"
#include "process.hpp"
#include "scope.hpp"
#include "signal.hpp"

namespace quorvel::kernel {

namespace detail {

/// Runs a body in a new preemption scope. If the body terminates, the scope
/// closes and the awaiting process goes on at once with the body's value. If
/// the signal is present at the end of an instant in which the body still
/// runs, the machine aborts the scope: the body's frames are destroyed (with
/// every scope and activity they hold) and the awaiting process goes on at
/// the next instant with the signal's combined value of the abort instant.
template <any_signal Sig, class T>
class preemption final : public scope_owner {
 public:
  using signal_value = typename Sig::value_type;
  /// The body's value (index 0), or the signal's value after an abort (index 1).
  using outcome = std::variant<T, signal_value>;

  preemption(Sig& s, process<T> body)
      : s_(s), body_(std::move(body)), scope_(*new (detail::scope_heap.take(sizeof(scope))) scope) {
    scope_.owner = this;
  }
  preemption(preemption&&) = delete;
  /// Destroyed while its scope is open when an enclosing scope is aborted or
  /// the run is torn down.
  ~preemption() {
    if (watching_) s_.unwatch(scope_);
    // No record names a scope that is gone: its slot is closed before its
    // body goes, and the children whose frames are destroyed later forget it.
    if (scope_.parent && scope_.slot != scope::closed) scope_.close();
    body_.reset();
    detail::rt.runs.release_all_of(scope_);
    scope_.forget_children();
    scope_.~scope();
    detail::scope_heap.give_back(&scope_, sizeof(scope));
  }

  bool await_ready() const noexcept { return false; }
  /// Throws (and the awaiting process goes on with the exception) when the
  /// enclosing scope's array of children cannot grow.
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> caller) {
    scope& enclosing = *caller.promise().where;
    enclosing.make_room_for_a_child();
    scope_.open_in(enclosing);
    s_.watch(scope_);
    watching_ = true;
    continuation_ = &caller.promise().resume_record(caller);
    body_.bind(&scope_, continuation_);
    body_.start_now();
  }
  outcome await_resume() {
    if (aborted_) return outcome(std::in_place_index<1>, std::move(*signal_value_));
    scope_.close();
    if (watching_) s_.unwatch(scope_);
    watching_ = false;
    return outcome(std::in_place_index<0>, body_.take());
  }

 private:
  void abort(scope& sc) override {
    if (watching_) {  // else the value was taken when the signal was destroyed
      s_.unwatch(sc);
      watching_ = false;
      signal_value_.emplace(value(s_));
    }
    body_.reset();
    sc.forget_children();
    detail::rt.runs.release_all_of(sc);
    aborted_ = true;
    sc.parent->file(*continuation_);
  }

  /// The signal is being destroyed: if it doomed the scope in this instant,
  /// the abort at its end takes the signal's final value, kept now.
  void signal_gone(scope& sc) override {
    watching_ = false;
    if (sc.doomed) signal_value_.emplace(value(s_));
  }

  Sig& s_;
  process<T> body_;
  /// The scope, beside the scopes opened before it (see `detail::scope_heap`).
  scope& scope_;
  activity* continuation_ = nullptr;  // the awaiting process's resume record
  std::optional<signal_value> signal_value_;
  bool aborted_ = false;
  bool watching_ = false;
};

}  // namespace detail

/// `until` (s, body): runs the body until s. The abort is weak: the body runs
/// to the end of the instant in which s is present, and the process goes on
/// with what follows at the start of the next instant. Terminates with the
/// unit value.
///
/// Awaited by a process, the preemption lives in the awaiting frame, which
/// goes on as soon as the body terminates or the abort's next instant comes;
/// standing as a process of its own (a branch of `par`, say), it converts to
/// one, with a frame that awaits it. Movable until it is awaited.
template <any_signal Sig, class T>
class [[nodiscard]] until {
 public:
  until(Sig& s, process<T> body) noexcept : s_(s), body_(std::move(body)) {}
  until(until&& other) noexcept : s_(other.s_), body_(std::move(other.body_)) {}
  until& operator=(const until&) = delete;

  /// The preemption (and its scope's record) is made here, where a failure
  /// to allocate reaches the awaiting process as an exception.
  bool await_ready() {
    preemption_.emplace(s_, std::move(body_));
    return false;
  }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> caller) {
    preemption_->await_suspend(caller);
  }
  void await_resume() { preemption_->await_resume(); }

  /// The operator as a process of its own.
  operator process<>() && { return standing(s_, std::move(body_)); }

 private:
  static process<> standing(Sig& s, process<T> body) { co_await until(s, std::move(body)); }

  Sig& s_;
  process<T> body_;
  std::optional<detail::preemption<Sig, T>> preemption_;
};

/// The value of the process that `handler` gives for the value of s.
template <class Sig, class Handler>
using handler_value_t = typename detail::value_of<
    std::remove_cvref_t<std::invoke_result_t<Handler&, typename Sig::value_type&&>>>::type;

/// `until_handler` (s, body, handler): as `until`; after an abort, runs
/// handler (v) at the next instant, v being the full combined value of s in
/// the instant of the abort, and terminates with the handler's value. If the
/// body terminates, terminates with the body's value and the handler never
/// runs. Body and handler have the same value type, the unit value included.
template <any_signal Sig, class T, class Handler>
  requires std::same_as<handler_value_t<Sig, Handler>, T>
process<T> until_handler(Sig& s, process<T> body, Handler handler) {
  auto outcome = co_await detail::preemption<Sig, T>(s, std::move(body));
  if (outcome.index() == 1) co_return co_await handler(std::get<1>(std::move(outcome)));
  if constexpr (!std::is_same_v<T, unit>) co_return std::get<0>(std::move(outcome));
}

}  // namespace quorvel::kernel
