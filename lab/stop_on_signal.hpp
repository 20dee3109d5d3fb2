#pragma once

#include <chrono>

#include "sim/observe.hpp"

namespace quorvel::lab {

/// How SIGINT and SIGTERM end a lab run.
///
/// Before the run starts (while the files are made and the network built)
/// there is nothing to keep: a signal removes the outputs' `.partial` files
/// and ends the program at once with exit status 128 + the signal's number.
/// Once the run has started, a signal ends it at the end of its instant
/// with that status, the way every run ends, so that the instruments write
/// complete files. If that takes longer than `grace` (an output whose
/// reader has stopped, a display that does not answer, a long instant), or
/// when a second signal comes, the program ends at once, leaving the
/// outputs that were not finished as `.partial` files. Work after the run
/// that takes time in proportion to the run (the player page) calls
/// `still_progressing` at each step, so that the grace counts from its last
/// step: it ends, however long it is, unless a step blocks. A signal that was
/// ignored when the program started (a background job of a script) stays
/// ignored. The handlers only set flags, remove files and exit; costs one
/// read of a flag per instant.
class stop_on_signal final : public observer {
 public:
  static constexpr std::chrono::milliseconds grace{800};

  /// Installs the handlers.
  stop_on_signal();

  void set_up(const node_array&) override;
  void between_instants() override;

  /// Gives a run that is ending after a signal `grace` more from now.
  static void still_progressing() noexcept;
};

}  // namespace quorvel::lab
