#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "await.hpp"
#include "parallel.hpp"
#include "preemption.hpp"
#include "process.hpp"
#include "signal.hpp"

namespace quorvel::kernel {

/// An expression argument: a plain value, or a callable without arguments
/// that is evaluated each time the operator is reached.
template <class X>
decltype(auto) evaluate(X&& x) {
  if constexpr (std::is_invocable_v<X&>) {
    return std::invoke(x);
  } else {
    return (x);
  }
}

namespace detail {

/// An operator that terminates at once with the value of `f` ().
template <class F>
class immediate {
 public:
  explicit immediate(F f) : f_(std::move(f)) {}
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  decltype(auto) await_resume() { return f_(); }

 private:
  F f_;
};

/// The emission of `emit_value`: signal expression first, then value expression.
template <class SignalExpr, class ValueExpr>
struct emission {
  SignalExpr s;
  ValueExpr v;
  void operator()() {
    auto& target = evaluate(s);
    emit_expr(target, evaluate(v));
  }
};

/// `run` (e): e, a process value, is called when the operator is reached,
/// and the process it gives runs in the awaiting process's scope. A named
/// process value is held by reference (ProcessValue is a reference type), a
/// temporary one by value.
template <class ProcessValue>
class run_operator {
 public:
  using process_type = std::invoke_result_t<ProcessValue&>;
  using value_type = typename process_type::value_type;

  explicit run_operator(ProcessValue&& e) : e_(std::forward<ProcessValue>(e)) {}
  /// The process, built now (when the operator is reached).
  process_type start() { return std::invoke(e_); }

  bool await_ready() const noexcept { return false; }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> caller) {
    started_ = start();
    started_.start_for(caller);
  }
  awaited_t<value_type> await_resume() const { return started_.awaited_value(); }

 private:
  ProcessValue e_;
  process_type started_;
};

/// Whether A is `run` of a named process value, whose processes do not refer
/// to anything in the frame that holds the operator.
template <class A>
struct runs_named_value : std::false_type {};
template <class E>
struct runs_named_value<run_operator<E&>> : std::true_type {};

/// What a kernel operator awaits in tail position, its last step: a process
/// (built already, or by `run` of a named process value now, or a loop of
/// `every_instant`, which is one without a frame) is become in place, so that
/// the operator's frame is freed before it runs; any other startable is
/// awaited, `run` of a temporary process value included (its process may
/// refer to the temporary, which lives in the frame).
template <class A>
decltype(auto) in_place(A& a) {
  if constexpr (runs_named_value<A>::value) {
    return become(a.start());
  } else if constexpr (requires { typename A::promise_type; }) {
    return become(std::move(a));
  } else if constexpr (std::is_convertible_v<A, process<>>) {
    return become(process<>(std::move(a)));
  } else {
    return std::move(a);
  }
}

template <class A>
process<typename value_of<A>::type> as_process(A a) {
  co_return co_await in_place(a);
}

}  // namespace detail

/// Anything a process operator can start: a process, or one of the kernel's
/// awaitable operators (`pause`, the await forms, `nothing`, `compute`...).
template <class A>
concept startable = requires(A& a) { a.await_ready(); } || requires { typename A::promise_type; };

/// The value type of a startable.
template <class A>
using value_of_t = typename detail::value_of<std::remove_cvref_t<A>>::type;

/// A startable as a process of its own (one frame, or none for a loop of
/// `every_instant`), as parallel branches and preemption bodies need.
template <startable A>
process<value_of_t<A>> to_process(A a) {
  if constexpr (std::is_same_v<A, process<value_of_t<A>>>) {
    return a;
  } else if constexpr (std::is_convertible_v<A, process<value_of_t<A>>>) {
    return process<value_of_t<A>>(std::move(a));
  } else {
    return detail::as_process(std::move(a));
  }
}

namespace detail {

/// A branch of a parallel composition: the startable as a process whose
/// value, if any, is dropped when it terminates.
template <class A>
process<> branch_of(A a) {
  auto p = to_process(std::move(a));
  if constexpr (std::is_same_v<decltype(p), process<>>) {
    return p;
  } else {
    return [](auto p) -> process<> { co_await std::move(p); }(std::move(p));
  }
}

/// A parallel composition of `branches`; an empty one terminates at once.
inline process<> compose(std::span<process<>> branches) {
  if (branches.empty()) return as_process(immediate([] {}));
  return parallel::of(branches);
}

}  // namespace detail

/// `nothing`: terminates at once with the unit value.
inline auto nothing() noexcept {
  return detail::immediate([] {});
}

/// `compute` (e): evaluates e when reached and terminates at once with its value.
template <class E>
auto compute(E e) {
  return detail::immediate([e = std::move(e)]() mutable { return evaluate(e); });
}

/// `emit_value` (s, v): evaluates the signal expression, then the value
/// expression, emits and wakes the waiting processes; terminates at once.
template <class SignalExpr, class ValueExpr>
auto emit_value(SignalExpr&& s, ValueExpr v) {
  return detail::immediate(detail::emission<SignalExpr, ValueExpr>{std::forward<SignalExpr>(s), std::move(v)});
}

/// `emit_value` on a pure signal.
template <class SignalExpr>
auto emit_value(SignalExpr&& s) {
  return emit_value(std::forward<SignalExpr>(s), unit{});
}

/// `seq` (p1, p2): p2 starts in the instant in which p1 terminates; the value
/// is p2's. p2 runs in place of the `seq`, whose frame is freed first: a
/// process that goes on by running itself again, `seq (..., run (pv))`, keeps
/// one frame however long it runs.
template <startable A, startable B>
process<value_of_t<B>> seq(A first, B second) {
  co_await std::move(first);
  co_return co_await detail::in_place(second);
}

/// `par` (p1, p2): both start in this instant, p1 at once and p2 as soon as
/// p1 first gives up control; terminates when the later one terminates.
/// The composition needs no frame (see `detail::parallel`).
template <startable A, startable B>
process<> par(A a, B b) {
  process<> branches[] = {detail::branch_of(std::move(a)), detail::branch_of(std::move(b))};
  return detail::compose(branches);
}

/// `par_list` (ps): starts every process in this instant, the first first;
/// terminates when the last one terminates (at once for an empty list).
inline process<> par_list(std::vector<process<>> ps) { return detail::compose(ps); }

/// `par_list` over processes, or operators that convert to processes
/// (`until`, say), written out in the program text.
template <class... P>
  requires(sizeof...(P) > 0 && (std::convertible_to<P, process<>> && ...))
process<> par_list(P... ps) {
  process<> branches[] = {process<>(std::move(ps))...};
  return detail::compose(branches);
}

/// `loop` (p): starts p again at once each time it terminates; never terminates.
/// The body must pause or wait in every iteration.
template <class ProcessValue>
process<> loop(ProcessValue p) {
  for (;;) co_await p();
}

/// `repeat` (n, p): evaluates n, then runs p n times in a row.
template <class Count, class ProcessValue>
process<> repeat(Count n, ProcessValue p) {
  for (std::int64_t k = evaluate(n); k > 0; --k) co_await p();
}

/// `repeat` (n, `pause`): a delay of n instants, which needs no frame (see `delay`).
template <class Count>
delay<Count> repeat(Count n, pause_operator) {
  return delay<Count>(std::move(n));
}

/// `while_loop` (c, p): runs p as long as c, evaluated before every run, holds.
template <std::invocable Condition, class ProcessValue>
process<> while_loop(Condition c, ProcessValue p) {
  while (c()) co_await p();
}

enum class direction { up, down };

/// `for_dopar` (a, b, direction, body): starts body (i) for every i from a
/// to b (up) or from a down to b (down), all in this instant, the instance
/// for a first; terminates when the last instance terminates.
template <class Start, class End, class Body>
process<> for_dopar(Start a, End b, direction d, Body body) {
  const std::int64_t first = evaluate(a);
  const std::int64_t last = evaluate(b);
  const std::int64_t count = d == direction::up ? last - first + 1 : first - last + 1;
  std::vector<process<>> instances;
  if (count > 0) instances.reserve(static_cast<std::size_t>(count));
  const std::int64_t stride = d == direction::up ? 1 : -1;
  for (std::int64_t k = 0; k < count; ++k) instances.push_back(to_process(body(first + k * stride)));
  co_await par_list(std::move(instances));
}

/// `if_then_else` (c, p1, p2): evaluates c when reached and runs p1 if it
/// holds, p2 otherwise, in place. Branches given as `run` (pv) are built only
/// if taken, when the condition has been evaluated.
template <class Condition, startable A, startable B>
  requires std::same_as<value_of_t<A>, value_of_t<B>>
process<value_of_t<A>> if_then_else(Condition c, A then_branch, B else_branch) {
  if (evaluate(c)) co_return co_await detail::in_place(then_branch);
  co_return co_await detail::in_place(else_branch);
}

/// `match_value` (e, branches): evaluates e and runs the process that
/// `branches` chooses for its value.
template <class E, class Branches>
auto match_value(E e, Branches branches) -> process<value_of_t<std::invoke_result_t<Branches&, decltype(evaluate(e))>>> {
  co_return co_await branches(evaluate(e));
}

/// `run` (e): the process value e is called when the operator is reached
/// (not when the term is built), and the process runs in the awaiting
/// process's scope with its continuation; its value is the operator's. A
/// named process value is referred to, and must outlive the operator; a
/// temporary one is kept in the operator. In the last step of `seq` and of
/// `if_then_else`, `run` of a named process value runs in place of the
/// operator's frame; coroutine code ends by becoming a process with
/// `co_return co_await become (p)`.
template <class ProcessValue>
auto run(ProcessValue&& e) {
  return detail::run_operator<ProcessValue>(std::forward<ProcessValue>(e));
}

/// `let_in` (e, body): evaluates e and runs body with its value.
template <class E, class Body>
auto let_in(E e, Body body) {
  return match_value(std::move(e), std::move(body));
}


/// `signal_in` (body): a fresh list-valued signal of E for every start.
template <class E = unit, class Body>
auto signal_in(Body body) -> process<value_of_t<std::invoke_result_t<Body&, list_signal<E>&>>> {
  auto s = new_signal<E>();
  co_return co_await body(s);
}

/// `signal_combine_in` (d, g, body): evaluates g, then d, and starts body
/// with a fresh signal of E with default d and combine function g.
template <class E, class Default, class Combine, class Body>
auto signal_combine_in(Default d, Combine g, Body body) {
  using combine_type = std::remove_cvref_t<decltype(evaluate(g))>;
  using value_type = std::remove_cvref_t<decltype(evaluate(d))>;
  using signal_type = signal<E, value_type, combine_type>;
  return [](Default d, Combine g, Body body) -> process<value_of_t<std::invoke_result_t<Body&, signal_type&>>> {
    combine_type combine = evaluate(g);
    value_type default_value = evaluate(d);
    signal_type s(std::move(default_value), std::move(combine));
    co_return co_await body(s);
  }(std::move(d), std::move(g), std::move(body));
}

}  // namespace quorvel::kernel
