#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "init.hpp"

namespace quorvel {

/// The model's parameters as one table: every tunable value of a run, with
/// its name, unit, meaning, default and valid values. Configuration builds a
/// run's values from it (the defaults, some derived from other parameters,
/// and the values set for some of them); the lab lists it, sets parameters
/// by name and records a run's values with it.

/// A parameter's value; `std::monostate` for a value that is absent (only
/// `cloud_density` may be).
using parameter_value = std::variant<std::monostate, std::int64_t, double, bool>;

enum class parameter_kind { integer, real, boolean };

/// One parameter. Rows are in the order in which defaults are computed: a
/// derived default reads only rows above it.
struct parameter_row {
  std::string_view name;
  parameter_kind kind;
  std::string_view unit;     // "instants", "power", "field units"...; empty for a pure number
  std::string_view meaning;  // one line
  std::string_view rule;     // how the default follows other parameters; empty for a constant default
  // Valid values: low <= v <= high (low < v when low_open), finite for reals.
  double low;
  double high;
  bool low_open;
  /// Whether the absent value is valid (the default of `cloud_density`).
  bool may_be_absent;

  parameter_value (*get)(const configuration&);
  void (*put)(configuration&, const parameter_value&);
  /// The default, from a configuration whose rows above this one are final.
  parameter_value (*default_value)(const configuration&);
  /// The simulator's option that sets it ("-n"), if any. Option values are
  /// taken as the model takes them, unchecked (-D -1 gives a NaN range).
  std::string_view option = {};
};

/// Every parameter, in derivation order.
std::span<const parameter_row> parameter_table();

/// The row named `name`, or null.
const parameter_row* find_parameter(std::string_view name);

/// What the values of a row may be, in words: "an integer of at least 1",
/// "a finite number greater than 0", "true or false"...
std::string valid_values(const parameter_row& row);

/// The text of a value: integers in decimal, reals in the shortest form that
/// reads back as the same double, booleans as true or false, an absent
/// value as "none".
std::string value_text(const parameter_value& v);

/// Reads the text of a value for `row`: a decimal integer for an integer
/// parameter, a decimal number (an integer is accepted) for a real one, true,
/// false, 1 or 0 for a boolean. Throws `failure` naming the parameter and its
/// valid values when the text does not fit the row. `where` starts the
/// message ("-set period=abc").
parameter_value read_value(const parameter_row& row, const std::string& text, const std::string& where);

/// Throws `failure` naming the parameter and its valid values when `v` is
/// not one of them (wrong kind, out of range, not finite). The absent value
/// is a default, never valid input.
void check_value(const parameter_row& row, const parameter_value& v, const std::string& where);

/// One NAME=VALUE, checked against the table.
struct parameter_setting {
  const parameter_row* row;
  parameter_value value;
};

/// Reads "NAME=VALUE" (the lab's -set): unknown names, values of the wrong
/// kind and values out of range are a `failure` that names the parameter and
/// its valid values, starting with `where`.
parameter_setting read_setting(const std::string& text, const std::string& where);

/// Values given for some parameters, each with where it came from. A value
/// from the command line replaces one from a file; within one source the
/// last value wins.
class parameter_settings {
 public:
  enum class source { file, command_line };

  /// Sets a parameter; `origin` ("-set", "run.toml:3") names the setting in
  /// error messages.
  void set(const parameter_row& row, parameter_value v, source from, std::string origin);
  /// Sets a parameter from one of the simulator's own options: a value set
  /// on the command line otherwise (by -set) is a `failure`, unless it is the
  /// same value.
  void set_by_option(const parameter_row& row, parameter_value v, const std::string& option);

  /// The value set for `row`, or null.
  const parameter_value* find(const parameter_row& row) const;
  bool empty() const noexcept { return entries_.empty(); }

 private:
  struct entry {
    const parameter_row* row;
    parameter_value value;
    source from;
    std::string origin;
  };
  std::vector<entry> entries_;
};

/// The run's configuration: every row in table order takes its set value,
/// or its default. Parameters that exclude each other (`range` with
/// `density`, `cloud_range` with `cloud_density`) are a `failure` when both
/// are set, as is a duty cycle too short for its wake-up and listening
/// windows. The squares `range2` and `cloud_range2` are filled in.
configuration derive_configuration(const parameter_settings& settings);

/// Whether a row's value in `run` differs from the one of a run with every
/// default (NaNs equal to NaNs).
bool differs_from_default(const parameter_row& row, const configuration& run);

/// The mean-count range of the model: the radius within which `d` nodes lie
/// on average, when `nb_nodes` nodes are spread over the field.
double mean_count_range(const parameter_set& p, double d);

}  // namespace quorvel
