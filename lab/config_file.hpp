#pragma once

#include <string>

#include "sim/parameters_table.hpp"

namespace quorvel::lab {

/// Reads a TOML file of parameters, one top-level key per parameter
/// (`period = 50`, `power_idle = 0.2`, `cloud = false`), into `settings` as
/// values from a file, which the command line's own override. A file that
/// cannot be read or parsed, an unknown key, a value of the wrong type or out
/// of range, a table or an array is a `failure` naming the file, the line
/// and, for a value, the parameter's valid values. Uses toml++.
void read_config_file(const std::string& path, parameter_settings& settings);

}  // namespace quorvel::lab
