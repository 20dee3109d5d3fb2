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

/// `loop` (f (); `pause`), f being plain code: runs f at once, then at every
/// instant, each time exactly where the looping process would run. The
/// record (f and what the instant loop links) is filed in the process's scope
/// and f is called from there: the frame is never resumed, so a process that
/// only counts or charges at every instant costs a call and a filing per
/// instant. The record lives apart from the frame, beside those that the
/// processes started just before made (`detail::instant_heap`): a node's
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
      : record_(new (detail::instant_heap.take(sizeof(record))) record{{}, std::move(f), reads}) {}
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
    record_->handle = h;
    record_->where = h.promise().where;
    record_->step = &tick;
    record_->where->file(*record_, record_->reads);
  }
  /// Never called: the loop never terminates.
  [[noreturn]] void await_resume() const noexcept { std::terminate(); }

 private:
  struct record : activity {
    Body f;
    const void* reads;
  };
  static void tick(activity& a) {
    auto& r = static_cast<record&>(a);
    r.f();
    r.where->file(r, r.reads);
  }

  record* record_;
};

}  // namespace quorvel::kernel
