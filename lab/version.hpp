#pragma once

#include <string_view>

namespace quorvel::lab {

/// The version of the program: `git describe --always --dirty --tags` of the
/// source tree when it was built, or "unknown" when that could not be told.
std::string_view program_version();

}  // namespace quorvel::lab
