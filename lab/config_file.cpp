#include "config_file.hpp"

#include <toml++/toml.h>

#include <sstream>

#include "sim/fatal.hpp"
#include "whole_file.hpp"

namespace quorvel::lab {

namespace {

/// The value of a TOML node in the row's kind; an integer is accepted where
/// a real is expected. Anything else is the empty value, which `check_value`
/// refuses with the row's valid values.
parameter_value value_of(const toml::node& node, const parameter_row& row) {
  switch (row.kind) {
    case parameter_kind::integer:
      if (const auto* i = node.as_integer()) return i->get();
      break;
    case parameter_kind::real:
      if (const auto* x = node.as_floating_point()) return x->get();
      if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
      break;
    case parameter_kind::boolean:
      if (const auto* b = node.as_boolean()) return b->get();
      break;
  }
  return std::monostate{};
}

std::string text_of(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& v) { out << v; });
  return out.str();
}

}  // namespace

void read_config_file(const std::string& path, parameter_settings& settings) {
  // Read here, not by the TOML library, which reads a directory or a device
  // as an empty file; a settings file is small, /dev/zero endless.
  constexpr std::size_t largest_settings_file = 1 << 20;
  const std::string text = read_whole_file(path, largest_settings_file);
  toml::table file;
  try {
    file = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    const auto line = e.source().begin.line;
    throw failure(path + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " +
                  std::string(e.description()));
  }
  for (const auto& [key, node] : file) {
    const std::string name(key.str());
    const std::string where = path + " line " + std::to_string(node.source().begin.line) + ": " + name;
    const parameter_row* row = find_parameter(name);
    if (!row) throw failure(where + ": there is no parameter named " + name + " (-list-params lists them)");
    if (node.is_table() || node.is_array()) throw failure(where + ": " + name + " must be " + valid_values(*row));
    const parameter_value v = value_of(node, *row);
    check_value(*row, v, where + " = " + text_of(node));
    settings.set(*row, v, parameter_settings::source::file, path);
  }
}

}  // namespace quorvel::lab
