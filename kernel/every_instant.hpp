#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <new>
#include <utility>

#include "activity.hpp"
#include "pooled_memory.hpp"
#include "process.hpp"
#include "scope.hpp"

namespace quorvel::kernel {

namespace detail {

/// The record of one `every_instant` loop: what the instant loop links and
/// the loop's body. Loops filed one right after the other in one scope run
/// one after the other at the next instant, with nothing in between but
/// what their bodies wake; they are filed as one activity, a train: its
/// first loop stands in the scope's list and the others hang from it through
/// `linked`. A train runs its loops in order and is filed again as a whole,
/// so that a loop behind the first costs a call and no filing. When a body
/// wakes processes, they run before the next loop, as they would if every
/// loop stood alone: the rest of the train waits beneath them on the ready
/// stack and is filed when it has run, joining the train ahead of it again
/// if nothing was filed in the scope in between.
struct loop : activity {
  void (*body)(loop&) = nullptr;
  /// What the body reads first elsewhere (see `scope::file`), if anything.
  const void* reads = nullptr;
};

/// The step of every loop: runs the train it leads and files it.
void run_train(activity& first);

/// Files a loop and the loops hanging from it in its scope: behind the
/// train filed last there, if the scope's last filing was one.
void file_train(loop& first) noexcept;

}  // namespace detail

/// `loop` (f (); `pause`), f being plain code: runs f at once, then at every
/// instant, each time exactly where the looping process would run. The
/// record (f and what the instant loop links) is filed in the process's scope
/// and f is called from there: the frame is never resumed, so a process that
/// only counts or charges at every instant costs a call per instant (and a
/// filing, unless another loop was filed just before it in the scope: see
/// `detail::loop`). The record lives apart from the frame, beside those that
/// the processes started just before made (`detail::instant_heap`): a node's
/// loops are read one after the other in one stretch of memory. f should hold
/// what it changes at every instant, rather than refer to the frame's locals;
/// `reads`, if given, is the record f reads first (its node, say), which the
/// instant loop then fetches well ahead of time.
/// Never terminates; an abort of its scope ends it. O(1) per instant beyond
/// f, no allocation after the first call.
template <std::invocable Body>
class every_instant {
 public:
  explicit every_instant(Body f, const void* reads = nullptr)
      : record_(new (detail::instant_heap.take(sizeof(record))) record(std::move(f), reads)) {}
  every_instant(const every_instant&) = delete;
  every_instant& operator=(const every_instant&) = delete;
  ~every_instant() {
    record_->~record();
    detail::instant_heap.give_back(record_, sizeof(record));
  }

  bool await_ready() {
    record_->f();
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
    Body f;
  };
  static void call(detail::loop& l) { static_cast<record&>(l).f(); }

  record* record_;
};

}  // namespace quorvel::kernel
