/*
 * Describes each run parameter as a row of a static table and turns settings into a complete
 * configuration. Text goes through `read_setting` or `read_value`, where `check_value` accepts it
 * or throws with the valid range; `parameter_settings` keeps one value per row with its source,
 * and `derive_configuration` walks the table, putting the given value or the row's default.
 * Settings tell rows apart by address, so callers must pass rows of this table, not copies.
 * Defaults may read what earlier rows have put, so the order of the rows matters.
 */
#include "parameters_table.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "fatal.hpp"
#include "text.hpp"

namespace quorvel {

namespace {

// Stands for "no limit" in a row: any finite value passes a comparison with it, and `valid_values`
// leaves it out of the message because it is not finite.
constexpr double unbounded = std::numeric_limits<double>::infinity();
// The longest duration a parameter may have: far beyond any run, and small
// enough that sums of durations cannot overflow.
constexpr double longest_duration = 1e12;

// Instantiated once per field from its member pointer, which gives fields of different types
// accessors with one common signature for the table.
template <auto member>
parameter_value get_parameter(const configuration& c) {
  return c.values.*member;
}

template <auto member>
void put_parameter(configuration& c, const parameter_value& v) {
  using type = std::remove_cvref_t<decltype(c.values.*member)>;
  // `std::get` converts nothing and throws when v holds another alternative. A default must
  // therefore have exactly the field's type, like the 0.0 of power_aux1_0 or the std::int64_t{3}
  // of wakeup_jitter, and a given value must have passed `check_value`.
  c.values.*member = std::get<type>(v);
}

// seed, density and cloud_density lie in the configuration itself, outside `parameter_set`, so the
// member templates above cannot reach them.
parameter_value get_seed(const configuration& c) { return c.seed; }
void put_seed(configuration& c, const parameter_value& v) { c.seed = std::get<std::int64_t>(v); }
parameter_value get_density(const configuration& c) { return c.density; }
void put_density(configuration& c, const parameter_value& v) { c.density = std::get<double>(v); }
parameter_value get_cloud_density(const configuration& c) {
  // An empty optional means that no cloud density was given. The default of cloud_range makes the
  // same test and then falls back on 2 * range.
  if (c.cloud_density) return *c.cloud_density;
  return std::monostate{};
}
void put_cloud_density(configuration& c, const parameter_value& v) {
  if (const double* d = std::get_if<double>(&v)) {
    c.cloud_density = *d;
  } else {
    // Reached with the row's own default, an empty value, whenever the settings hold no cloud
    // density.
    c.cloud_density.reset();
  }
}

// A parameter of `parameter_set`, by field name.
#define QUORVEL_FIELD(field) &get_parameter<&parameter_set::field>, &put_parameter<&parameter_set::field>
// A default that is a constant, or a function of the rows above.
#define QUORVEL_IS(value) [](const configuration&) -> parameter_value { return value; }
// The expression sees only what `derive_configuration` has already put, from the top of the table
// down. With period 100 and listen_window 2, preamble_length becomes 100 + 2 * 2 = 104, and
// receive_timeout, further down, 104 + 5 = 109. Moved above period, preamble_length would be
// computed before period had its value.
#define QUORVEL_FROM(expression) [](const configuration& c) -> parameter_value { return expression; }

// Scale of the defaults of auxiliary component 2, computed at each call. A literal 1e-9 need not
// equal the result of `std::pow` to the last bit, so replacing it could change those defaults.
double nano() { return std::pow(10.0, -9.0); }

using enum parameter_kind;

// Powers and energies have no named unit: `time_step` relates them (power x
// time_step is the charge of one instant).
const parameter_row table[] = {
    // Energy accounting.
    {"power_veille", real, "power", "radio power in Veille (asleep)", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_veille), QUORVEL_IS(0.0 * 2.7)},
    {"power_idle", real, "power", "radio power in Idle (awake, listening)", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_idle), QUORVEL_IS(0.037 * 2.7)},
    {"power_transmet", real, "power", "radio power in Transmet (sending)", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_transmet), QUORVEL_IS(0.037 * 2.7)},
    {"power_idle_a_transmet", real, "power", "radio power turning from Idle to Transmet", "power_idle", 0, unbounded,
     false, false, QUORVEL_FIELD(power_idle_a_transmet), QUORVEL_FROM(c.values.power_idle)},
    {"power_veille_a_transmet", real, "power", "radio power turning from Veille to Transmet", "power_transmet", 0,
     unbounded, false, false, QUORVEL_FIELD(power_veille_a_transmet), QUORVEL_FROM(c.values.power_transmet)},
    {"power_idle_a_recoit", real, "power", "radio power turning from Idle to Recoit", "power_idle", 0, unbounded, false,
     false, QUORVEL_FIELD(power_idle_a_recoit), QUORVEL_FROM(c.values.power_idle)},
    {"power_transmet_a_recoit", real, "power", "radio power turning from Transmet to Recoit", "power_transmet", 0,
     unbounded, false, false, QUORVEL_FIELD(power_transmet_a_recoit), QUORVEL_FROM(c.values.power_transmet)},
    {"power_reveil", real, "power", "radio power in Reveil (waking up)", "power_idle", 0, unbounded, false, false,
     QUORVEL_FIELD(power_reveil), QUORVEL_FROM(c.values.power_idle)},
    {"power_recoit", real, "power", "radio power in Recoit (receiving)", "power_idle", 0, unbounded, false, false,
     QUORVEL_FIELD(power_recoit), QUORVEL_FROM(c.values.power_idle)},
    {"power_recoit_a_transmet", real, "power", "radio power turning from Recoit to Transmet", "power_transmet", 0,
     unbounded, false, false, QUORVEL_FIELD(power_recoit_a_transmet), QUORVEL_FROM(c.values.power_transmet)},
    {"power_aux1_0", real, "power", "auxiliary component 1 in state 0", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux1_0), QUORVEL_IS(0.0)},
    {"power_aux1_1", real, "power", "auxiliary component 1 in state 1", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux1_1), QUORVEL_IS(1.1 * 0.014)},
    {"power_aux1_2", real, "power", "auxiliary component 1 in state 2", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux1_2), QUORVEL_IS(2.2 * 0.014)},
    {"power_aux1_3", real, "power", "auxiliary component 1 in state 3", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux1_3), QUORVEL_IS(3.3 * 0.014)},
    {"power_aux2_even", real, "power", "auxiliary component 2 in states 0, 2, 4, 6 and 8", "", 0, unbounded, false,
     false, QUORVEL_FIELD(power_aux2_even), QUORVEL_IS(3.57 * nano())},
    {"power_aux2_1", real, "power", "auxiliary component 2 in state 1", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux2_1), QUORVEL_IS(0.83 * nano())},
    {"power_aux2_3", real, "power", "auxiliary component 2 in state 3", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux2_3), QUORVEL_IS(0.32 * nano())},
    {"power_aux2_5", real, "power", "auxiliary component 2 in state 5", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux2_5), QUORVEL_IS(0.005 * nano())},
    {"power_aux2_7", real, "power", "auxiliary component 2 in state 7", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux2_7), QUORVEL_IS(0.0)},
    {"power_aux3_0", real, "power", "auxiliary component 3 in state 0", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux3_0), QUORVEL_IS(0.0)},
    {"power_aux3_2", real, "power", "auxiliary component 3 in state 2", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux3_2), QUORVEL_IS(0.2)},
    {"power_aux3_1", real, "power", "auxiliary component 3 in state 1", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux3_1), QUORVEL_IS(0.2)},
    {"power_aux3_3", real, "power", "auxiliary component 3 in state 3", "", 0, unbounded, false, false,
     QUORVEL_FIELD(power_aux3_3), QUORVEL_IS(0.2)},
    {"time_step", real, "time per instant", "duration of one instant: power x time_step is the charge of an instant",
     "", 0, unbounded, true, false, QUORVEL_FIELD(time_step), QUORVEL_IS(0.01)},
    {"aux_state_1", integer, "", "state of auxiliary component 1 in every node (selects power_aux1_*)", "", 0, 3,
     false, false, QUORVEL_FIELD(aux_state_1), QUORVEL_IS(std::int64_t{3})},
    {"aux_state_2", integer, "", "state of auxiliary component 2 in every node (selects power_aux2_*)", "", 0, 8,
     false, false, QUORVEL_FIELD(aux_state_2), QUORVEL_IS(std::int64_t{0})},
    {"aux_state_3", integer, "", "state of auxiliary component 3 in every node (selects power_aux3_*)", "", 0, 3,
     false, false, QUORVEL_FIELD(aux_state_3), QUORVEL_IS(std::int64_t{0})},

    // MAC layer.
    {"wakeup_jitter", integer, "instants", "each duty cycle is lengthened by a random 0 .. wakeup_jitter - 1", "", 1,
     longest_duration, false, false, QUORVEL_FIELD(wakeup_jitter), QUORVEL_IS(std::int64_t{3})},
    {"period", integer, "instants", "length of the duty cycle", "", 1, longest_duration, false, false, QUORVEL_FIELD(period),
     QUORVEL_IS(std::int64_t{100})},
    {"listen_window", integer, "instants", "instants in Idle per cycle; bound of the carrier sense", "", 1, longest_duration,
     false, false, QUORVEL_FIELD(listen_window), QUORVEL_IS(std::int64_t{2})},
    {"wakeup_duration", integer, "instants", "Reveil ends when the countdown reaches period - wakeup_duration", "", 0,
     longest_duration, false, false, QUORVEL_FIELD(wakeup_duration), QUORVEL_IS(std::int64_t{3})},
    {"delay_idle_a_transmet", integer, "instants", "turnaround from Idle to Transmet", "", 0, longest_duration, false, false,
     QUORVEL_FIELD(delay_idle_a_transmet), QUORVEL_IS(std::int64_t{1})},
    {"delay_idle_a_recoit", integer, "instants", "turnaround from Idle to Recoit", "", 0, longest_duration, false, false,
     QUORVEL_FIELD(delay_idle_a_recoit), QUORVEL_IS(std::int64_t{1})},
    {"delay_veille_a_transmet", integer, "instants", "turnaround from Veille or Reveil to Transmet", "", 0, longest_duration,
     false, false, QUORVEL_FIELD(delay_veille_a_transmet), QUORVEL_IS(std::int64_t{4})},
    {"delay_recoit_a_transmet", integer, "instants", "turnaround before an acknowledgement is sent", "", 0, longest_duration,
     false, false, QUORVEL_FIELD(delay_recoit_a_transmet), QUORVEL_IS(std::int64_t{1})},
    {"delay_transmet_a_recoit", integer, "instants", "turnaround before an acknowledgement wait", "", 0, longest_duration,
     false, false, QUORVEL_FIELD(delay_transmet_a_recoit), QUORVEL_IS(std::int64_t{1})},
    {"preamble_length", integer, "instants", "preamble before every frame", "period + 2 * listen_window", 0, longest_duration,
     false, false, QUORVEL_FIELD(preamble_length), QUORVEL_FROM(c.values.period + 2 * c.values.listen_window)},
    {"ack_timeout", integer, "instants", "wait for an acknowledgement to start arriving", "", 0, longest_duration, false,
     false, QUORVEL_FIELD(ack_timeout), QUORVEL_IS(std::int64_t{20})},
    {"receive_timeout", integer, "instants", "wait for a frame to start arriving", "preamble_length + 5", 0, longest_duration,
     false, false, QUORVEL_FIELD(receive_timeout), QUORVEL_FROM(c.values.preamble_length + 5)},
    {"backoff_max", integer, "instants", "the backoff lasts 1 .. backoff_max instants", "", 1, longest_duration, false, false,
     QUORVEL_FIELD(backoff_max), QUORVEL_IS(std::int64_t{100})},
    {"packet_length", integer, "instants", "time on air of every data frame (len3 of every packet)", "", 1, longest_duration,
     false, false, QUORVEL_FIELD(packet_length), QUORVEL_IS(std::int64_t{40})},
    {"ack_length", integer, "instants", "time on air of an acknowledgement", "", 1, longest_duration, false, false,
     QUORVEL_FIELD(ack_length), QUORVEL_IS(std::int64_t{100})},

    // Field, nodes and run.
    {"nb_nodes", integer, "nodes", "number of nodes; node 1 is the sink (-n)", "", 2, unbounded, false, false,
     QUORVEL_FIELD(nb_nodes), QUORVEL_IS(std::int64_t{500}), "-n"},
    {"size_x", real, "field units", "width of the field (-t sets both sizes)", "", 0, unbounded, true, false,
     QUORVEL_FIELD(size_x), QUORVEL_IS(900.0), "-t"},
    {"size_y", real, "field units", "height of the field", "", 0, unbounded, true, false, QUORVEL_FIELD(size_y),
     QUORVEL_IS(600.0), "-t"},
    {"density", real, "nodes", "mean number of neighbours, from which range is derived (-D)", "", 0, unbounded, true,
     false, &get_density, &put_density, QUORVEL_IS(10.0), "-D"},
    {"range", real, "field units", "radio range (-range)",
     "sqrt(size_x * size_y * density / (3.14 * nb_nodes))", 0, unbounded, false, false, QUORVEL_FIELD(range),
     QUORVEL_FROM(mean_count_range(c.values, c.density)), "-range"},
    {"cloud_density", real, "nodes", "mean number of nodes under the cloud, from which cloud_range is derived (-cloud_d)",
     "", 0, unbounded, true, true, &get_cloud_density, &put_cloud_density, QUORVEL_IS(std::monostate{}), "-cloud_d"},
    {"cloud_range", real, "field units", "radius of the cloud",
     "2 * range, or sqrt(size_x * size_y * cloud_density / (3.14 * nb_nodes))", 0, unbounded, false, false,
     QUORVEL_FIELD(cloud_range),
     QUORVEL_FROM(c.cloud_density ? mean_count_range(c.values, *c.cloud_density) : 2.0 * c.values.range)},
    {"initial_energy", real, "energy", "energy of every node at the start", "", 0, unbounded, true, false,
     QUORVEL_FIELD(initial_energy), QUORVEL_IS(5.0)},
    {"sink_energy", real, "energy", "energy of the sink (node 1), given at set-up", "", 0, unbounded, true, false,
     QUORVEL_FIELD(sink_energy), QUORVEL_IS(5e+50)},
    {"nb_instants", integer, "instants", "length of the run; 0 or less: no end (-N)", "", -unbounded, unbounded, false,
     false, QUORVEL_FIELD(nb_instants), QUORVEL_IS(std::int64_t{-1}), "-N"},
    {"graphics", boolean, "", "the display runs (-nox clears it)", "", 0, 1, false, false, QUORVEL_FIELD(graphics),
     QUORVEL_IS(true), "-nox"},
    {"cloud", boolean, "", "the cloud and the wind run (-noc clears it)", "", 0, 1, false, false, QUORVEL_FIELD(cloud),
     QUORVEL_IS(true), "-noc"},
    {"seed", integer, "", "seed of the pseudo-random generator (-seed)", "", -unbounded, unbounded, false, false,
     &get_seed, &put_seed, QUORVEL_IS(std::int64_t{4}), "-seed"},
    {"interest_x_max", real, "field units", "the interest asks the nodes with x < interest_x_max to report", "",
     -unbounded, unbounded, false, false, QUORVEL_FIELD(interest_x_max), QUORVEL_IS(1000.0)},
    {"interest_y_min", real, "field units", "... and y > interest_y_min", "", -unbounded, unbounded, false, false,
     QUORVEL_FIELD(interest_y_min), QUORVEL_IS(0.0)},

    // Cloud and wind.
    {"cloud_start_x", real, "field units", "x of the cloud's centre in instant 0", "", -unbounded, unbounded, false,
     false, QUORVEL_FIELD(cloud_start_x), QUORVEL_IS(400.0)},
    {"cloud_start_y", real, "field units", "y of the cloud's centre in instant 0", "", -unbounded, unbounded, false,
     false, QUORVEL_FIELD(cloud_start_y), QUORVEL_IS(400.0)},
    {"drift_factor", real, "field units per wind unit", "the centre moves by the wind x drift_factor each instant", "",
     -unbounded, unbounded, false, false, QUORVEL_FIELD(drift_factor), QUORVEL_IS(1e-05)},
    {"wind_scale", real, "wind units", "each wind component is wind_scale x a draw in [-0.5, 0.5)", "", -unbounded,
     unbounded, false, false, QUORVEL_FIELD(wind_scale), QUORVEL_IS(40120.0)},
    {"gust_bound", integer, "instants", "a gust (constant wind) lasts 0 .. gust_bound - 1 instants", "", 1, longest_duration,
     false, false, QUORVEL_FIELD(gust_bound), QUORVEL_IS(std::int64_t{500})},
    {"cloud_margin", real, "cloud radii", "the centre stays within cloud_margin x cloud_range of the field", "", 0,
     unbounded, false, false, QUORVEL_FIELD(cloud_margin), QUORVEL_IS(2.0)},
};

#undef QUORVEL_FIELD
#undef QUORVEL_IS
#undef QUORVEL_FROM

/// The shortest text that reads back as the same double.
std::string number_text(double x) {
  // Given values are finite once checked, but derived ones are not checked: a range computed from
  // huge sizes can overflow to infinity and still has to be printed.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "infinity" : "-infinity";
  // The shortest form of a double takes at most 24 characters, so 32 are enough. `to_chars` writes
  // no final zero, hence the string built from two pointers. It takes the shorter notation: 0.01
  // stays 0.01, while 1e12 becomes 1e+12.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

/// A bound as it reads in a message: 1, 0.5, 1e+50.
std::string bound_text(double x, parameter_kind kind) {
  // The cast needs a finite bound, since infinity has no integer value; `valid_values` calls this
  // only for bounds it has found finite.
  if (kind == integer) return std::to_string(static_cast<std::int64_t>(x));
  char buffer[32];
  // %g keeps six significant digits. That is exact for the finite bounds of the real rows, which
  // are all 0; a bound of 0.12345678 would read 0.123457.
  std::snprintf(buffer, sizeof buffer, "%g", x);
  return buffer;
}

std::string unit_note(const parameter_row& row) {
  // The leading space belongs to the note, so a row without a unit leaves no trailing blank in the
  // message.
  return row.unit.empty() ? std::string() : " (" + std::string(row.unit) + ")";
}

[[noreturn]] void refuse(const parameter_row& row, const std::string& where) {
  // With `where` equal to -n, the message reads "-n: nb_nodes must be an integer of at least 2
  // (nodes)".
  throw failure(where + ": " + std::string(row.name) + " must be " + valid_values(row) + unit_note(row));
}

const configuration& all_defaults() {
  // Derived from empty settings at the first call, then kept. `derive_configuration` must not call
  // this function, even indirectly: entering the initialisation of a static again while it runs is
  // undefined.
  static const configuration defaults = derive_configuration({});
  return defaults;
}

bool same_value(const parameter_value& a, const parameter_value& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  // NaN is unequal to itself, so without this line a parameter that is NaN in both configurations
  // would count as changed.
  if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
  // Variants holding different alternatives are unequal, even for the same number: the integer 1
  // is not the real 1.0.
  return a == b;
}

}  // namespace

std::span<const parameter_row> parameter_table() { return table; }

const parameter_row* find_parameter(std::string_view name) {
  for (const parameter_row& row : table) {
    // The match is exact, including case and blanks. The address returned points into the static
    // table, so it stays valid for the whole program.
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string valid_values(const parameter_row& row) {
  if (row.kind == boolean) return "true or false";
  const std::string what = row.kind == integer ? "an integer" : "a finite number";
  const bool low = std::isfinite(row.low);
  const bool high = std::isfinite(row.high);
  // The rows that get here with two finite bounds include both ends, so the wording needs no open
  // case: period gives "an integer from 1 to 1000000000000".
  if (low && high) return what + " from " + bound_text(row.low, row.kind) + " to " + bound_text(row.high, row.kind);
  // time_step gives "a finite number greater than 0", nb_nodes "an integer of at least 2". No row
  // is bounded above alone, so what falls through has no finite bound at all, like seed.
  if (low) return what + (row.low_open ? " greater than " : " of at least ") + bound_text(row.low, row.kind);
  return what;
}

std::string value_text(const parameter_value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* x = std::get_if<double>(&v)) return number_text(*x);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  // What is left is the empty value, that of a cloud density nobody gave.
  return "none";
}

// Returns quietly or throws, and never alters v. The empty value is refused for each kind, so a
// cloud density is left out by not setting it, not by passing an empty value here.
void check_value(const parameter_row& row, const parameter_value& v, const std::string& where) {
  double x = 0.0;
  switch (row.kind) {
    case integer: {
      const auto* i = std::get_if<std::int64_t>(&v);
      if (!i) refuse(row, where);
      // Integers beyond 2^53 may be rounded here, but the finite bounds are at most 1e12, so the
      // comparison below still comes out right. The caller's integer keeps its exact value.
      x = static_cast<double>(*i);
      break;
    }
    case real: {
      const auto* d = std::get_if<double>(&v);
      // Infinity has to be caught here: it would pass the test against an unbounded upper limit
      // below.
      if (!d || !std::isfinite(*d)) refuse(row, where);
      x = *d;
      break;
    }
    case boolean:
      if (!std::holds_alternative<bool>(v)) refuse(row, where);
      // The type is the whole test for a boolean; its bounds 0 and 1 are not compared.
      return;
  }
  // An open bound excludes itself: 0 is refused for time_step but accepted for power_idle, whose
  // lower bound is also 0 but closed.
  const bool below = row.low_open ? !(x > row.low) : !(x >= row.low);
  if (below || !(x <= row.high)) refuse(row, where);
}

parameter_value read_value(const parameter_row& row, const std::string& text, const std::string& where) {
  // Text that cannot be read leaves v as constructed, and `check_value` then refuses it with the
  // same message as a value out of range. This relies on a new `parameter_value` holding none of
  // the three kinds; otherwise bad text could pass as a value.
  parameter_value v;
  switch (row.kind) {
    case integer:
      if (const auto i = read_integer(text)) v = *i;
      break;
    case real:
      if (const auto x = read_float(text)) v = *x;
      break;
    case boolean:
      // Only these four spellings count: "True" or "yes" leaves v unset.
      if (text == "true" || text == "1") v = true;
      if (text == "false" || text == "0") v = false;
      break;
  }
  check_value(row, v, where);
  return v;
}

parameter_setting read_setting(const std::string& text, const std::string& where) {
  // Splits at the first equals sign; later ones stay in the value. "=5" is refused for its empty
  // name, while "period=" goes on with an empty value text.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) throw failure(where + ": expects NAME=VALUE");
  const std::string name = text.substr(0, equals);
  // Nothing is trimmed, so "period =50" looks for a name ending in a blank and fails.
  const parameter_row* row = find_parameter(name);
  if (!row) throw failure(where + ": there is no parameter named " + name + " (-list-params lists them)");
  // The position after a final equals sign is still valid for `substr`, which then gives an empty
  // string.
  return {row, read_value(*row, text.substr(equals + 1), where)};
}

void parameter_settings::set(const parameter_row& row, parameter_value v, source from, std::string origin) {
  for (entry& e : entries_) {
    // Rows are compared by address. Since a known row is replaced in place, the list holds at most
    // one entry per row.
    if (e.row != &row) continue;
    // A stronger source, one later in the order of `source`, keeps its value and the new one is
    // dropped silently. Between equal sources the later call wins.
    if (e.from > from) return;
    e = entry{&row, std::move(v), from, std::move(origin)};
    return;
  }
  entries_.push_back(entry{&row, std::move(v), from, std::move(origin)});
}

void parameter_settings::set_by_option(const parameter_row& row, parameter_value v, const std::string& option) {
  for (const entry& e : entries_) {
    // Has to run before `set`, which would overwrite the earlier value. Two command-line settings
    // of one row may agree: nb_nodes given as 50 twice passes, 50 and then 60 throws, even through
    // the same option. Values from other sources are no conflict; `set` ranks them.
    if (e.row == &row && e.from == source::command_line && !same_value(e.value, v)) {
      throw failure(std::string(row.name) + " is set both by " + e.origin + " and by " + option +
                    ": give one of them");
    }
  }
  set(row, std::move(v), source::command_line, option);
}

const parameter_value* parameter_settings::find(const parameter_row& row) const {
  for (const entry& e : entries_) {
    // Points into the stored entry: use it before the next `set`, which may replace or move that
    // entry.
    if (e.row == &row) return &e.value;
  }
  return nullptr;
}

configuration derive_configuration(const parameter_settings& settings) {
  // Value-initialised, so no field is indeterminate while the rows are being filled.
  configuration c{};
  for (const parameter_row& row : table) {
    const parameter_value* given = settings.find(row);
    // A given value takes the place of the default, and later defaults are computed from it: with
    // period set to 200, preamble_length becomes 204 unless it is set too. Given values are put
    // without a check, so they must have been checked when read.
    row.put(c, given ? *given : row.default_value(c));
  }
  const auto exclusive = [&](std::string_view derived, std::string_view from) {
    // What counts is being set, not the value or the source: density set to its own default of 10
    // still excludes range. Both names must be in the table, since the result of `find_parameter`
    // is dereferenced without a test.
    if (settings.find(*find_parameter(derived)) && settings.find(*find_parameter(from))) {
      throw failure(std::string(derived) + " and " + std::string(from) + " cannot both be set: " +
                    std::string(derived) + " is derived from " + std::string(from));
    }
  };
  exclusive("range", "density");
  exclusive("cloud_range", "cloud_density");
  const parameter_set& p = c.values;
  // A rule between rows, which `check_value` cannot see, so it waits until all three values are
  // known. With the defaults, 100 must exceed 3 + 2 = 5; a period of 5 is refused and 6 is the
  // smallest allowed. The sum cannot overflow, as each checked duration is at most 1e12.
  if (p.period <= p.wakeup_duration + p.listen_window) {
    throw failure("period must be greater than wakeup_duration + listen_window = " +
                  std::to_string(p.wakeup_duration + p.listen_window) + " (instants), not " + std::to_string(p.period));
  }
  // The squares have no rows and so cannot be set; they follow the final radii. Code that changes
  // range or cloud_range after this point must compute them again.
  c.values.range2 = p.range * p.range;
  c.values.cloud_range2 = p.cloud_range * p.cloud_range;
  return c;
}

bool differs_from_default(const parameter_row& row, const configuration& run) {
  // Compares final values, not what was set. Setting only period to 200 also makes preamble_length
  // (204 against 104) and receive_timeout (209 against 109) differ, while setting period to 100
  // makes nothing differ.
  return !same_value(row.get(run), row.get(all_defaults()));
}

// Solves for the radius r of a disc that holds d nodes on average: nb_nodes spread evenly over
// size_x * size_y put 3.14 * r * r * nb_nodes / (size_x * size_y) of them in it. With the
// defaults, 900 * 600 * 10 = 5400000, divided by 3.14 * 500 = 1570, gives about 3439.5, so r is
// about 58.65 and the default cloud_range about 117.3.
double mean_count_range(const parameter_set& p, double d) {
  double area = p.size_x * p.size_y;
  area = area * d;
  // 3.14 is the constant that the table's default texts for range and cloud_range state; a finer
  // value of pi would change both results. The division needs nb_nodes above 0, which its lower
  // bound of 2 ensures.
  const double spread = 3.14 * static_cast<double>(p.nb_nodes);
  return std::sqrt(area / spread);
}

}  // namespace quorvel
