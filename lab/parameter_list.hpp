#pragma once

#include <string>

#include "sim/init.hpp"

namespace quorvel::lab {

/// The text of -list-params: a header line, then one line per parameter of
/// the table, in its order, with its value in `run`, its unit, its valid
/// values and its meaning, and, for a default that follows other
/// parameters, the rule it follows. Columns are aligned with spaces.
std::string parameter_list(const configuration& run);

}  // namespace quorvel::lab
