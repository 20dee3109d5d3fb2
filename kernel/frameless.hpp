#pragma once

#include <cstddef>

namespace quorvel::kernel {

struct activity;
struct scope;

/// Counts the branches of a parallel composition that have not terminated.
/// A composition that is itself a branch of another one, standing without a
/// frame, counts in `outer` too once its own count reaches zero.
struct join_counter {
  std::size_t remaining = 0;
  join_counter* outer = nullptr;
};

namespace detail {

/// What a process without a frame owns: a loop standing alone, or a parallel
/// composition of processes. The record says how it is bound to the scope it
/// runs in and to what follows it, how it is started and how it is
/// destroyed; a `process` holds it through a tagged pointer (records lie on
/// 16-byte boundaries). It is never resumed, so it needs no frame: what runs
/// is the loop's record, or the branches.
struct frameless {
  struct operations {
    void (*bind)(frameless& self, scope* where, activity* continuation, join_counter* join) noexcept;
    void (*start)(frameless& self) noexcept;
    void (*dispose)(frameless& self) noexcept;
  };
  const operations* ops;
};

}  // namespace detail

}  // namespace quorvel::kernel
