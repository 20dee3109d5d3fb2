#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "activity.hpp"
#include "frameless.hpp"
#include "pooled_memory.hpp"
#include "runtime.hpp"
#include "unit.hpp"

namespace quorvel::kernel {

namespace detail {

/// What follows a process that terminates, if it is due now: when it was
/// the last branch of its composition to run (and that composition the last
/// of its own, and so on up), the continuation goes on top of the ready
/// stack, so it runs next, before anything else. The main process has none:
/// its termination abandons the rest of the instant.
inline void go_on_after(activity* continuation, join_counter* join) noexcept {
  for (; join; join = join->outer) {
    if (--join->remaining != 0) return;  // another branch is still running
  }
  if (!continuation) {
    rt.main_terminated = true;
    rt.ready = nullptr;
    return;
  }
  rt.push_ready(*continuation);
}

/// Destroys frames without recursing without bound. Destroying a frame
/// destroys the processes it owns, and so on down: up to `max_depth` nested
/// frames are destroyed at once, in the language's order (a frame's sub-frames
/// while it is being destroyed); below that depth a frame is put aside and
/// destroyed when the outermost destruction is done, so that no chain of
/// frames, however deep, can overflow the stack. The list of frames put aside
/// is linked through their resume records, which are dead by then.
class frame_reaper {
 public:
  static constexpr int max_depth = 256;

  void destroy(std::coroutine_handle<> h, activity& record) noexcept {
    if (depth_ == max_depth) {
      record.handle = h;
      record.next = put_aside_;
      put_aside_ = &record;
      return;
    }
    ++depth_;
    h.destroy();
    --depth_;
    if (depth_ != 0) return;
    while (activity* a = put_aside_) {
      put_aside_ = a->next;
      ++depth_;
      a->handle.destroy();
      --depth_;
    }
  }

  /// The number of process frames alive.
  std::size_t live = 0;

 private:
  int depth_ = 0;
  activity* put_aside_ = nullptr;
};

inline frame_reaper frames;

}  // namespace detail

/// The number of process frames alive (a measure of a run's memory).
inline std::size_t live_frames() noexcept { return detail::frames.live; }

/// What every process frame knows about where it runs and what follows it.
struct promise_base {
  /// The preemption scope the process runs in (set when it is started).
  scope* where = nullptr;
  /// What is made ready when the process terminates (the resume record of
  /// the process that started it); null for the main process.
  activity* continuation = nullptr;
  /// For a branch of a parallel composition: the continuation runs only when
  /// this branch is the last one to terminate.
  join_counter* join = nullptr;
  /// Puts this process on the ready stack: to start it, and to resume it when
  /// a sub-process it awaits terminates.
  activity resume;

  static void* operator new(std::size_t size) {
    void* frame = detail::frame_heap.take(size);
    ++detail::frames.live;
    return frame;
  }
  static void operator delete(void* frame, std::size_t size) noexcept {
    --detail::frames.live;
    detail::frame_heap.give_back(frame, size);
  }

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct final_awaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
      h.promise().terminate();
    }
    void await_resume() noexcept {}
  };
  final_awaiter final_suspend() noexcept { return {}; }

  /// Errors raised by process code are not caught: they leave `react`.
  [[noreturn]] void unhandled_exception() { throw; }

  /// The resume record of this process, ready to be made ready.
  activity& resume_record(std::coroutine_handle<> self) noexcept {
    resume.step = nullptr;
    resume.handle = self;
    resume.where = where;
    return resume;
  }

  /// Hands control to what follows the process, if it is due now.
  void terminate() noexcept { detail::go_on_after(continuation, join); }
};

template <class T>
struct promise_result {
  std::optional<T> result;
  template <class U>
  void return_value(U&& v) {
    result.emplace(std::forward<U>(v));
  }
  T take() { return std::move(*result); }
};

template <>
struct promise_result<unit> {
  void return_void() noexcept {}
  unit take() noexcept { return {}; }
};

template <class P>
concept kernel_promise = std::derived_from<P, promise_base>;

/// What `co_await` gives for a process of value T: nothing for the unit
/// value, so that `co_return co_await p;` forwards any process's value.
template <class T>
using awaited_t = std::conditional_t<std::is_same_v<T, unit>, void, T>;

/// A process: a coroutine that runs on the reactive kernel and terminates
/// with a value of type T, or, without a frame, a loop of `every_instant`
/// that stands alone or a parallel composition.
///
/// `process` is a move-only owner of one coroutine frame: the frame is
/// created suspended when the coroutine function is called, started by the
/// operator that runs it (`co_await`, `par`, `until`...), and destroyed with
/// its owner, which also destroys every frame it owns in turn. A frame starts
/// at most once; a process *value* that can be started many times is any
/// callable that returns a `process`. Starting a process from another one
/// ("at once") and returning to the caller put the one that goes on on top of
/// the ready stack instead of calling it, so chains of any length run in
/// constant stack depth, and a frame can end by becoming another process in
/// place (`become`), so that a process that goes on by running itself again
/// keeps one frame. Destroying frames never recurses without bound
/// (`detail::frame_reaper`). Cost: one allocation from the frames' pool per
/// process. A process without a frame owns a record instead (see
/// `detail::frameless`): a loop made into a process (`every_instant`
/// converted), whose start puts the loop's record itself on the ready stack
/// and which never terminates, or a parallel composition (`par`,
/// `par_list`), whose start starts its branches and which terminates with
/// the last of them.
template <class T = unit>
class [[nodiscard]] process {
 public:
  using value_type = T;

  struct promise_type : promise_base, promise_result<T> {
    process get_return_object() noexcept {
      return process(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    /// The process object that owns this frame, kept up to date by its
    /// moves, so that the frame can hand its place over (`become`).
    process* owner = nullptr;
  };
  using handle_type = std::coroutine_handle<promise_type>;

  process() = default;
  process(process&& other) noexcept : owned_(std::exchange(other.owned_, nullptr)) { own(); }
  process& operator=(process&& other) noexcept {
    if (this != &other) {
      reset();
      owned_ = std::exchange(other.owned_, nullptr);
      own();
    }
    return *this;
  }
  process(const process&) = delete;
  process& operator=(const process&) = delete;
  ~process() { reset(); }

  /// The process that a record without a frame stands for, owning it.
  static process without_frame(detail::frameless& f) noexcept
    requires std::is_same_v<T, unit>
  {
    process p;
    p.owned_ = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&f) | frameless_tag);
    return p;
  }

  /// Destroys the frame, and with it every frame it owns (or the record
  /// without a frame, and what it owns).
  void reset() noexcept {
    if (!owned_) return;
    if (detail::frameless* f = record_without_frame()) {
      owned_ = nullptr;
      return f->ops->dispose(*f);
    }
    handle_type h = handle();
    owned_ = nullptr;
    detail::frames.destroy(h, h.promise().resume);
  }

  /// The frame and its promise, for a process that has one.
  handle_type handle() const noexcept { return handle_type::from_address(owned_); }
  promise_type& promise() const noexcept { return handle().promise(); }
  /// The record of a process without a frame; null for one with a frame.
  detail::frameless* record_without_frame() const noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(owned_);
    return bits & frameless_tag ? reinterpret_cast<detail::frameless*>(bits & ~frameless_tag) : nullptr;
  }
  explicit operator bool() const noexcept { return owned_ != nullptr; }

  /// Prepares the process to run in scope `where`, followed by `continuation`
  /// (a loop is never followed by anything).
  void bind(scope* where, activity* continuation, join_counter* join = nullptr) const noexcept {
    if (detail::frameless* f = record_without_frame()) return f->ops->bind(*f, where, continuation, join);
    auto& p = promise();
    p.where = where;
    p.continuation = continuation;
    p.join = join;
  }

  /// Starts the bound process at once: it runs next.
  void start_now() const noexcept {
    if (detail::frameless* f = record_without_frame()) return f->ops->start(*f);
    detail::rt.push_ready(promise().resume_record(handle()));
  }

  /// The result of a terminated process (the unit value for one without a frame).
  T take() const {
    if constexpr (std::is_same_v<T, unit>) {
      return {};
    } else {
      return promise().take();
    }
  }

  /// Starts the process at once in the scope of `caller`, which goes on when
  /// it terminates.
  template <kernel_promise P>
  void start_for(std::coroutine_handle<P> caller) const noexcept {
    bind(caller.promise().where, &caller.promise().resume_record(caller));
    start_now();
  }

  /// The result of a terminated process as `co_await` gives it.
  awaited_t<T> awaited_value() const {
    if constexpr (std::is_void_v<awaited_t<T>>) {
      take();
    } else {
      return take();
    }
  }

  class awaiter;

  /// Runs the process in place, in the awaiting process's scope, and gives
  /// its value (the `run` of a process that is already built).
  awaiter operator co_await() && noexcept { return awaiter{*this}; }

  /// The frame `from` hands its place to this process: this one takes its
  /// scope, its continuation and its owner, and `from` is destroyed.
  void take_place_of(handle_type from) && noexcept {
    promise_type& old = from.promise();
    process& owner = *old.owner;
    bind(old.where, old.continuation, old.join);
    owner.owned_ = std::exchange(owned_, nullptr);  // this process lives in `from`: it goes with it
    owner.own();
    detail::frames.destroy(from, old.resume);
    owner.start_now();
  }

 private:
  /// Set in `owned_` for a record without a frame: frames and records lie on
  /// 16-byte boundaries.
  static constexpr std::uintptr_t frameless_tag = 1;

  explicit process(handle_type h) noexcept : owned_(h.address()) { own(); }
  void own() noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(owned_);
    if (bits != 0 && (bits & frameless_tag) == 0) handle().promise().owner = this;
  }
  /// The frame's address, or the frameless record's with `frameless_tag` set.
  void* owned_ = nullptr;
};

template <class T>
class process<T>::awaiter {
 public:
  explicit awaiter(const process& p) noexcept : p_(p) {}
  bool await_ready() const noexcept { return false; }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> caller) const noexcept {
    p_.start_for(caller);
  }
  awaited_t<T> await_resume() const { return p_.awaited_value(); }

 private:
  const process& p_;
};

namespace detail {

/// The value of what a process operator starts: a process's value type, or
/// what an awaitable operator gives (the unit value for nothing).
template <class A>
struct value_of {
  using resumed = decltype(std::declval<A&>().await_resume());
  using type = std::conditional_t<std::is_void_v<resumed>, unit, std::remove_cvref_t<resumed>>;
};
template <class T>
struct value_of<process<T>> {
  using type = T;
};

}  // namespace detail

/// `co_return co_await become(p);`: the awaiting process ends by becoming
/// p, in place: p runs at once in the same scope, with the same
/// continuation, and the awaiting frame is destroyed first, so that a process
/// that goes on by running itself again (pause, then become a fresh start of
/// itself) runs in one frame for ever. p must not refer to the awaiting
/// frame's locals or parameters, which are gone when it runs.
template <class T>
class [[nodiscard]] become {
 public:
  explicit become(process<T> next) noexcept : next_(std::move(next)) {}
  bool await_ready() const noexcept { return false; }
  template <kernel_promise P>
  void await_suspend(std::coroutine_handle<P> self) noexcept {
    static_assert(std::is_same_v<P, typename process<T>::promise_type>,
                  "become: a process can only become a process of its own value type");
    std::move(next_).take_place_of(self);  // destroys this awaiter with the frame
  }
  /// Never called: the awaiting frame is gone when `next` terminates.
  [[noreturn]] awaited_t<T> await_resume() const noexcept { std::terminate(); }

 private:
  process<T> next_;
};

}  // namespace quorvel::kernel
