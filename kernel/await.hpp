#pragma once

#include <coroutine>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "activity.hpp"
#include "process.hpp"
#include "runtime.hpp"
#include "signal.hpp"

namespace quorvel::kernel {

/// `pause`: ends the process's share of the current instant; it goes on at
/// the next instant. Files the process in its scope: O(1), no allocation.
class pause_awaiter : activity {
 public:
  bool await_ready() const noexcept { return false; }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    handle = h;
    where = h.promise().where;
    where->file(*this);
  }
  void await_resume() const noexcept {}
};

/// The `pause` operator, as a function object: `co_await pause()` in process
/// code, and `loop(pause)`, `repeat(n, pause)` as a process value whose calls
/// inline.
struct pause_operator {
  pause_awaiter operator()() const noexcept { return {}; }
};
inline constexpr pause_operator pause{};

/// `repeat` (n, `pause`): n pauses in a row, as a delay. The record is filed
/// in the process's scope at each instant exactly where the pausing process
/// would be, and counts down there: the frame is resumed only once, when the
/// last pause ends. n is evaluated when the delay is reached (0 or less:
/// no pause). O(1) per instant, no allocation.
template <class Count>
class delay : activity {
 public:
  explicit delay(Count n) : n_(std::move(n)) {}
  bool await_ready() {
    left_ = evaluate_count(n_);
    return left_ <= 0;
  }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    handle = h;
    where = h.promise().where;
    step = &tick;
    where->file(*this);
  }
  void await_resume() const noexcept {}

 private:
  static std::int64_t evaluate_count(Count& n) {
    if constexpr (std::is_invocable_v<Count&>) {
      return n();
    } else {
      return n;
    }
  }
  static void tick(activity& a) {
    auto& self = static_cast<delay&>(a);
    if (--self.left_ > 0) return self.where->file(self);
    self.handle.resume();
  }

  Count n_;
  std::int64_t left_ = 0;
};

namespace detail {

template <class Awaiter, class Body>
class waiting_loop;

/// Common part of the three ways of waiting for a signal: the awaiter is the
/// waiter record, and `test` is what the process does each time it looks at
/// the signal (when it reaches the operator, when an emission wakes it, and
/// at the next instant after it was filed blocked inside a scope). Finding
/// the signal absent is by far the most frequent case, so what follows a
/// presence is kept out of line.
template <class Derived, class Sig>
class signal_wait : protected waiter {
 public:
  explicit signal_wait(Sig& s) noexcept : s_(s) {}

  bool await_ready() const noexcept { return false; }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> h) {
    handle = h;
    wait_in(h.promise().where);
  }

 protected:
  /// Begins to wait, in scope `in`: what a process does when it reaches the
  /// operator (its frame, or its waiting loop's record, set already).
  void wait_in(scope* in) {
    where = in;
    step = &retest;
    take_value = &Derived::take;
    goes_on = Derived::goes_on_kind;
    s_.refer(*this);
    scoped = where != &detail::rt.root;
    static_cast<Derived*>(this)->test();
  }

  static void retest(activity& a) {
    auto& self = static_cast<Derived&>(static_cast<waiter&>(a));
    if (self.on) self.test();  // else the signal is gone: blocked for ever
  }
  /// Resumes at the next instant.
  void pause_here() noexcept { pause_in_scope(*this); }
  Sig& s_;
};

}  // namespace detail

/// `await_all` (s): waits until s is present, takes its full combined value
/// at the end of that instant and goes on at the next instant with it. The
/// value is copied out of the signal once, at the end of the instant.
template <any_signal Sig>
class await_all : detail::signal_wait<await_all<Sig>, Sig> {
  using base = detail::signal_wait<await_all<Sig>, Sig>;
  friend base;
  template <class, class>
  friend class detail::waiting_loop;

 public:
  using signal_type = Sig;
  using value_type = typename Sig::value_type;
  explicit await_all(Sig& s) noexcept : base(s) {}
  using base::await_ready;
  using base::await_suspend;
  value_type await_resume() { return std::move(value_); }

 private:
  void test() {
    if (!status(this->s_)) [[likely]] return this->s_.block(*this);
    register_reader();
  }
  [[gnu::noinline]] void register_reader() {
    this->registered = true;
    this->where->file_late(*this);
    ++this->where->readers;
  }
  static constexpr auto goes_on_kind = waiter::kind::read_at_end_of_instant;
  static void take(waiter& w) {
    auto& self = static_cast<await_all&>(w);
    self.value_ = value(self.s_);
  }
  value_type value_{};
};

/// `await_one` (s): waits until s is present, takes `one` (s) at that moment
/// and goes on at the next instant with it (with nothing, on a pure signal).
template <any_signal Sig>
class await_one : detail::signal_wait<await_one<Sig>, Sig> {
  using base = detail::signal_wait<await_one<Sig>, Sig>;
  friend base;
  template <class, class>
  friend class detail::waiting_loop;

 public:
  using signal_type = Sig;
  using value_type = typename Sig::emitted_type;
  explicit await_one(Sig& s) noexcept : base(s) {}
  using base::await_ready;
  using base::await_suspend;
  awaited_t<value_type> await_resume() { return static_cast<awaited_t<value_type>>(std::move(value_)); }

 private:
  void test() {
    if (!status(this->s_)) [[likely]] return this->s_.block(*this);
    take_and_pause();
  }
  [[gnu::noinline]] void take_and_pause() {
    take(*this);
    this->pause_here();
  }
  static constexpr auto goes_on_kind = waiter::kind::pause_then_go_on;
  static void take(waiter& w) {
    auto& self = static_cast<await_one&>(w);
    self.value_ = one(self.s_);
  }
  value_type value_{};
};

/// `await_immediate_one` (s): waits until s is present, takes `one` (s) at
/// that moment and goes on at once, in the same instant.
template <any_signal Sig>
class await_immediate_one : detail::signal_wait<await_immediate_one<Sig>, Sig> {
  using base = detail::signal_wait<await_immediate_one<Sig>, Sig>;
  friend base;

 public:
  using value_type = typename Sig::emitted_type;
  explicit await_immediate_one(Sig& s) noexcept : base(s) {}
  bool await_ready() {
    if (!status(this->s_)) return false;
    value_ = one(this->s_);
    return true;
  }
  using base::await_suspend;
  awaited_t<value_type> await_resume() { return static_cast<awaited_t<value_type>>(std::move(value_)); }

 private:
  void test() {
    if (!status(this->s_)) [[likely]] return this->s_.block(*this);
    take_and_go_on();
  }
  [[gnu::noinline]] void take_and_go_on() {
    take(*this);
    this->step = this->resume_step();
    detail::rt.push_ready(*this);  // goes on next, in this instant
  }
  static constexpr auto goes_on_kind = waiter::kind::go_on_at_once;
  static void take(waiter& w) {
    auto& self = static_cast<await_immediate_one&>(w);
    self.value_ = one(self.s_);
  }
  value_type value_{};
};

}  // namespace quorvel::kernel
