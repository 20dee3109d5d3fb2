#pragma once

#include <optional>
#include <utility>

#include "process.hpp"
#include "runtime.hpp"

namespace quorvel::kernel {

namespace detail {

/// Readies the machine for a run whose main process starts in the root scope.
void start_machine();
/// Runs one instant; true when the main process terminated during it.
bool run_instant();
void stop_machine() noexcept;

}  // namespace detail

/// A run of one main process, instant after instant.
///
/// There is one machine at a time. Destroying it destroys every frame of the
/// run, whether or not the main process has terminated.
template <class T>
class machine {
 public:
  explicit machine(process<T> main) : main_(std::move(main)) {
    detail::start_machine();
    main_.bind(&detail::rt.root, nullptr);
    main_.start_now();
  }
  machine(const machine&) = delete;
  machine& operator=(const machine&) = delete;
  ~machine() { detail::stop_machine(); }

  /// `react` (): runs one instant. Gives nothing while the run goes on, and
  /// the main process's value once it has terminated.
  std::optional<T> react() {
    if (!result_ && detail::run_instant()) result_.emplace(main_.take());
    return result_;
  }
  std::optional<T> operator()() { return react(); }

 private:
  process<T> main_;
  std::optional<T> result_;
};

/// `make_machine` (main): prepares a run in which the start of main is the
/// only ready activity; the machine's `react` runs the instants.
template <class T>
machine<T> make_machine(process<T> main) {
  return machine<T>(std::move(main));
}

/// `run_main` (main): `make_machine`, then `exec`: `react` again and again,
/// with nothing in between, until the main process terminates; gives its value.
template <class T>
T run_main(process<T> main) {
  auto react = make_machine(std::move(main));
  for (;;) {
    if (auto value = react()) return std::move(*value);
  }
}

}  // namespace quorvel::kernel
