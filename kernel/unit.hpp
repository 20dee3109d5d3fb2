#pragma once

namespace quorvel::kernel {

/// The value of a process that has nothing to return, and of a pure signal's
/// emissions. Every unit is equal to every other.
struct unit {
  friend constexpr bool operator==(unit, unit) noexcept { return true; }
};

}  // namespace quorvel::kernel
