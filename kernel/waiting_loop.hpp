#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "await.hpp"
#include "frameless.hpp"
#include "pooled_memory.hpp"
#include "process.hpp"
#include "runtime.hpp"

namespace quorvel::kernel {

namespace detail {

/// What the record of every waiting loop starts with: how it is bound,
/// started and destroyed, and how its waiter goes on once it has its value,
/// in one table of operations.
struct waiting_loop_base : frameless {
  struct operations : frameless::operations {
    void (*go_on)(waiting_loop_base& self);
  };
  void go_on() { static_cast<const operations*>(ops)->go_on(*this); }
};

/// A process that is nothing but a loop of one wait and plain code,
/// `loop (x = await (s); f (x))`, as a record without a frame: the awaiter
/// and f. The awaiter's waiter does all that it does in a frame (it blocks,
/// parks in a run, is woken, takes its value, pauses); where it would resume
/// the frame, it calls `go_on` instead (`waiter::resume_step`): the awaiter
/// goes, as at the end of the frame's statement, f runs with the value, as
/// the frame's local, and a fresh awaiter begins the next wait, all in the
/// order the frame would have done them. Started, the waiter itself goes on
/// the ready stack, and begins its first wait where the frame would have.
/// Never terminates; an abort of its scope destroys it. Cost: the awaiter and
/// f, plus 8 bytes, from the frames' pool, where a frame added some 100
/// bytes and the locals; a call of f where a frame was resumed.
template <class Awaiter, class Body>
class waiting_loop final : waiting_loop_base {
 public:
  using signal_type = typename Awaiter::signal_type;

  static process<> make(signal_type& s, Body f) {
    auto* self = new (frame_heap.take(sizeof(waiting_loop))) waiting_loop(s, std::move(f));
    return process<>::without_frame(*self);
  }

 private:
  waiting_loop(signal_type& s, Body f) : waiting_loop_base{{&waiting}}, f_(std::move(f)) {
    fresh_awaiter(s);
  }
  ~waiting_loop() { awaiter_.~Awaiter(); }

  void fresh_awaiter(signal_type& s) {
    new (&awaiter_) Awaiter(s);
    awaiter_.record = static_cast<waiting_loop_base*>(this);
    awaiter_.in_record = true;
  }
  /// The awaiter goes, as at the end of the frame's statement that awaited
  /// it, and a fresh one takes its place, inert until it waits (so that an
  /// error raised by f leaves nothing behind).
  void next_awaiter() {
    signal_type& s = awaiter_.s_;
    awaiter_.~Awaiter();
    fresh_awaiter(s);
  }
  static waiting_loop& of(activity& a) noexcept {
    return static_cast<waiting_loop&>(*static_cast<waiting_loop_base*>(a.record));
  }

  static void bind(frameless& f, scope* where, activity*, join_counter*) noexcept {
    static_cast<waiting_loop&>(f).awaiter_.where = where;  // followed by nothing: it never terminates
  }
  static void start(frameless& f) noexcept {
    Awaiter& first = static_cast<waiting_loop&>(f).awaiter_;
    first.step = &begin;
    rt.push_ready(first);
  }
  static void begin(activity& a) {
    Awaiter& first = of(a).awaiter_;
    first.wait_in(first.where);
  }
  static void go_on_with_value(waiting_loop_base& base) {
    auto& self = static_cast<waiting_loop&>(base);
    scope* const where = self.awaiter_.where;
    // A signal destroyed while the waiter had its value (it took its final
    // value then) can be waited on no more: the loop then waits for ever.
    const bool signal_gone = !self.awaiter_.on;
    if constexpr (std::is_void_v<decltype(self.awaiter_.await_resume())>) {
      self.next_awaiter();
      self.f_();
    } else {
      const auto value = self.awaiter_.await_resume();
      self.next_awaiter();
      self.f_(value);
    }
    if (!signal_gone) self.awaiter_.wait_in(where);
  }
  static void dispose(frameless& f) noexcept {
    auto& self = static_cast<waiting_loop&>(f);
    self.~waiting_loop();
    frame_heap.give_back(&self, sizeof(waiting_loop));
  }
  static constexpr waiting_loop_base::operations waiting{{&bind, &start, &dispose}, &go_on_with_value};

  Body f_;
  union {
    Awaiter awaiter_;
  };
};

}  // namespace detail

/// `loop` (x = `await_one` (s); f (x)), f being plain code: runs exactly as
/// the process `for (;;) { const auto x = co_await await_one(s); f(x); }`
/// does, without its frame (see `detail::waiting_loop`). Never terminates.
template <any_signal Sig, class Body>
process<> loop_await_one(Sig& s, Body f) {
  return detail::waiting_loop<await_one<Sig>, Body>::make(s, std::move(f));
}

/// `loop` (v = `await_all` (s); f (v)), f being plain code: as
/// `for (;;) { const auto v = co_await await_all(s); f(v); }`, without its frame.
template <any_signal Sig, class Body>
process<> loop_await_all(Sig& s, Body f) {
  return detail::waiting_loop<await_all<Sig>, Body>::make(s, std::move(f));
}

}  // namespace quorvel::kernel
