#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include "frameless.hpp"
#include "pooled_memory.hpp"
#include "process.hpp"

namespace quorvel::kernel::detail {

/// A parallel composition standing as a process, without a frame: its
/// branches, in order, and their join counter, in one record.
///
/// Bound, every branch takes the composition's scope and continuation and
/// counts in its join counter, whose `outer` is the counter of the
/// composition it is itself a branch of, if any; started, the branches go on
/// the ready stack, the first on top, so that they run in their order, the
/// first at once. That is exactly what a frame that started them all and
/// awaited them would do, and the last branch to terminate hands control to
/// what follows the composition, as that frame would have when it resumed
/// and terminated at once. Destroying it destroys its branches, the last
/// first, as a frame's locals go. Cost: 32 bytes plus 8 a branch from the
/// frames' pool, where a frame took some 200 to 250 bytes; none at every
/// instant. At least one branch (an empty composition is a process that
/// terminates at once, with a frame).
class parallel final : frameless {
 public:
  /// The composition of `branches`, moved into the record.
  static process<> of(std::span<process<>> branches) {
    const std::size_t bytes = sizeof(parallel) + branches.size() * sizeof(process<>);
    auto* self = new (frame_heap.take(bytes)) parallel(branches.size());
    for (std::size_t i = 0; i < branches.size(); ++i) new (self->branch(i)) process<>(std::move(branches[i]));
    return process<>::without_frame(*self);
  }

 private:
  explicit parallel(std::size_t count) noexcept : frameless{&composition}, count_(count) {}

  /// The branches lie right behind the record.
  process<>* branch(std::size_t i) noexcept {
    return std::launder(reinterpret_cast<process<>*>(reinterpret_cast<char*>(this + 1))) + i;
  }

  static void bind(frameless& f, scope* where, activity* continuation, join_counter* join) noexcept {
    auto& self = static_cast<parallel&>(f);
    self.join_.remaining = self.count_;
    self.join_.outer = join;
    for (std::size_t i = 0; i < self.count_; ++i) self.branch(i)->bind(where, continuation, &self.join_);
  }
  static void start(frameless& f) noexcept {
    auto& self = static_cast<parallel&>(f);
    for (std::size_t i = self.count_; i-- > 0;) self.branch(i)->start_now();  // the first ends up on top
  }
  static void dispose(frameless& f) noexcept {
    auto& self = static_cast<parallel&>(f);
    const std::size_t count = self.count_;
    for (std::size_t i = count; i-- > 0;) self.branch(i)->~process();
    self.~parallel();
    frame_heap.give_back(&self, sizeof(parallel) + count * sizeof(process<>));
  }
  static constexpr operations composition{&bind, &start, &dispose};

  std::size_t count_;
  join_counter join_;
};

static_assert(sizeof(parallel) % alignof(process<>) == 0);

}  // namespace quorvel::kernel::detail
