#pragma once

#include <stdexcept>
#include <string>

namespace quorvel::kernel {

/// Raised when an internal invariant of the kernel or of a program built on
/// it does not hold. Nothing catches it inside the kernel: it leaves `react`.
class assertion_failure : public std::logic_error {
 public:
  explicit assertion_failure(const std::string& what) : std::logic_error(what) {}
};

/// Checks an invariant that holds by construction; a violation ends the run.
inline void expect(bool holds, const char* what) {
  if (!holds) throw assertion_failure(what);
}

}  // namespace quorvel::kernel
