#pragma once

#include "sim/observe.hpp"

namespace quorvel::lab {

/// Ends the run at the end of the instant in which SIGINT or SIGTERM came,
/// with exit status 128 + the signal's number (130 or 143), the way every
/// run ends, so that the instruments still write complete files. The
/// handlers only set a flag; a second signal ends the program at once, for
/// a user who does not want to wait. Costs one read of the flag per instant.
class stop_on_signal final : public observer {
 public:
  /// Installs the handlers.
  stop_on_signal();

  void between_instants() override;
};

}  // namespace quorvel::lab
