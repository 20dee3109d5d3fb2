// The parameter table: derived defaults follow what they are derived from
// unless set themselves, every row sets its own parameter and no other, and
// bad settings are refused naming the parameter and its valid values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fatal.hpp"
#include "sim/parameters_table.hpp"

namespace quorvel {
namespace {

using source = parameter_settings::source;

// Each text goes through the same parser as a real `-set` option, so a text that is invalid by
// itself throws `failure` here, before any derivation. The row pointer from `read_setting` is the
// key under which the value is stored, and the repeated "-set ..." string is the origin that
// messages can quote.
parameter_settings settings_of(const std::vector<std::string>& texts) {
  parameter_settings s;
  for (const std::string& t : texts) {
    const parameter_setting one = read_setting(t, "-set " + t);
    s.set(*one.row, one.value, source::command_line, "-set " + t);
  }
  return s;
}

// The lookup result is dereferenced at once, so `name` must be the exact name of a row in the
// table.
parameter_value value_in(const configuration& c, const char* name) { return find_parameter(name)->get(c); }

TEST(ParameterTable, DerivedDefaultsFollowTheirSourcesUnlessSetThemselves) {
  // A case lists only the parameters it is about; whatever else the settings move goes unchecked.
  struct derived_case {
    std::vector<std::string> settings;
    std::vector<std::pair<const char*, parameter_value>> expected;
  };
  // Written as a product, not as a rounded decimal, because the comparisons below are exact.
  const double idle = 0.037 * 2.7;
  // With `listen_window` at 2, `preamble_length` is 100 + 2 * 2 = 104, and a `listen_window` of 5
  // makes it 110. In these cases `receive_timeout` stays 5 above the preamble, whether that was
  // derived (54 gives 59) or set (52 gives 57). Derivation runs one way: setting `preamble_length`
  // leaves `period` at 100. Without a cloud setting `cloud_range` is twice `range`, so 80 gives
  // 160, while `cloud_density=3` moves `cloud_range` and leaves `range` alone.
  const derived_case cases[] = {
      {{}, {{"preamble_length", std::int64_t{104}}, {"receive_timeout", std::int64_t{109}}, {"power_reveil", idle}}},
      {{"period=50"}, {{"preamble_length", std::int64_t{54}}, {"receive_timeout", std::int64_t{59}}}},
      {{"listen_window=5"}, {{"preamble_length", std::int64_t{110}}, {"receive_timeout", std::int64_t{115}}}},
      {{"preamble_length=52"},
       {{"period", std::int64_t{100}}, {"preamble_length", std::int64_t{52}}, {"receive_timeout", std::int64_t{57}}}},
      {{"receive_timeout=7", "period=50"}, {{"preamble_length", std::int64_t{54}}, {"receive_timeout", std::int64_t{7}}}},
      {{"power_idle=0.2"},
       {{"power_reveil", 0.2}, {"power_recoit", 0.2}, {"power_idle_a_transmet", 0.2}, {"power_idle_a_recoit", 0.2},
        {"power_veille_a_transmet", idle}, {"power_transmet", idle}}},
      {{"power_transmet=0.3", "power_recoit_a_transmet=0.1"},
       {{"power_veille_a_transmet", 0.3}, {"power_transmet_a_recoit", 0.3}, {"power_recoit_a_transmet", 0.1},
        {"power_recoit", idle}}},
      {{"range=80"}, {{"range", 80.0}, {"cloud_range", 160.0}}},
      {{"size_x=500", "size_y=500"}, {{"range", 39.90434422338111}, {"cloud_range", 79.80868844676222}}},
      {{"cloud_density=3"}, {{"range", 58.647169120596715}, {"cloud_range", 32.12237746117123}}},
      {{"cloud_range=10", "range=80"}, {{"cloud_range", 10.0}}},
  };
  for (const derived_case& c : cases) {
    const configuration run = derive_configuration(settings_of(c.settings));
    for (const auto& [name, value] : c.expected) {
      // The variants must hold the same type as well as the same value: an integer 104 does not
      // equal a floating-point 104.0, which is why the expected integers are spelled
      // `std::int64_t`.
      EXPECT_EQ(value_in(run, name), value) << name << " after " << ::testing::PrintToString(c.settings);
    }
    // The squares are not rows of the table, so they are read from `values` directly. They must be
    // computed after `range` and `cloud_range` have their final values, or they would keep the
    // square of an older one.
    EXPECT_EQ(run.values.range2, run.values.range * run.values.range);
    EXPECT_EQ(run.values.cloud_range2, run.values.cloud_range * run.values.cloud_range);
  }
}

/// A valid value of the row that is not its default.
parameter_value another_value(const parameter_row& row, const parameter_value& current) {
  // The type is kept, so a flag stays a flag and is simply inverted.
  if (const auto* b = std::get_if<bool>(&current)) return !*b;
  if (const auto* i = std::get_if<std::int64_t>(&current)) {
    // Steps up by one, and wraps to the lowest valid value at the top of the range: in a range
    // from 0 to 8, 3 gives 4 and 8 gives 0.
    return *i + 1 <= row.high ? *i + 1 : static_cast<std::int64_t>(row.low);
  }
  // A parameter without a value counts as 1.0 and so gets 3.0. The added 1 matters for a default
  // of 0, which doubling alone would leave unchanged.
  const double x = std::get_if<double>(&current) ? std::get<double>(current) : 1.0;
  return x * 2.0 + 1.0;
}

// Each name sets its own parameter; of the others only the defaults derived
// from it move, and nothing at all moves through a row that is set itself.
TEST(ParameterTable, EveryRowSetsItsOwnParameterAndNoOther) {
  const configuration defaults = derive_configuration({});
  std::set<std::string_view> names;
  for (const parameter_row& row : parameter_table()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "two rows with one name";
    // Compares addresses, so the lookup must return this very row and not a copy. It relies on
    // `parameter_table()` giving the same objects at each call, as does the `&other == &row` test
    // below.
    EXPECT_EQ(find_parameter(row.name), &row);
    EXPECT_FALSE(row.meaning.empty());
    // A row that may be absent can have no default value to check.
    if (!row.may_be_absent) {
      EXPECT_NO_THROW(check_value(row, row.get(defaults), "default")) << "a valid default";
    }

    const parameter_value v = another_value(row, row.get(defaults));
    parameter_settings s;
    // Stored directly, without `read_setting`, so this test does not depend on how values are
    // parsed.
    s.set(row, v, source::command_line, "test");
    const configuration changed = derive_configuration(s);
    EXPECT_EQ(row.get(changed), v);
    EXPECT_TRUE(differs_from_default(row, changed));
    for (const parameter_row& other : parameter_table()) {
      // A row with a rule is allowed to move, so it is passed over; a row without one must keep
      // its default exactly.
      if (&other == &row || !other.rule.empty()) continue;
      EXPECT_EQ(other.get(changed), other.get(defaults)) << "moved " << other.name;
    }
  }
}

TEST(ParameterTable, BadSettingsNameTheParameterAndItsValidValues) {
  // Many cases sit just outside a limit: 1000000000001 is one above the highest `wakeup_jitter`,
  // and 9223372036854775808 is one above the largest signed 64-bit integer. A space before the
  // number is refused too, and `range2` is computed, so it has no row to set.
  const std::pair<std::string, std::string> cases[] = {
      {"period=-5", "-set period=-5: period must be an integer from 1 to 1000000000000 (instants)"},
      {"period=2.5", "-set period=2.5: period must be an integer from 1 to 1000000000000 (instants)"},
      {"period=", "-set period=: period must be an integer from 1 to 1000000000000 (instants)"},
      {"period= 5", "-set period= 5: period must be an integer from 1 to 1000000000000 (instants)"},
      {"power_idle=nan", "-set power_idle=nan: power_idle must be a finite number of at least 0 (power)"},
      {"power_idle=inf", "-set power_idle=inf: power_idle must be a finite number of at least 0 (power)"},
      {"power_idle=-0.1", "-set power_idle=-0.1: power_idle must be a finite number of at least 0 (power)"},
      {"time_step=0", "-set time_step=0: time_step must be a finite number greater than 0 (time per instant)"},
      {"aux_state_2=9", "-set aux_state_2=9: aux_state_2 must be an integer from 0 to 8"},
      {"aux_state_1=-1", "-set aux_state_1=-1: aux_state_1 must be an integer from 0 to 3"},
      {"nb_nodes=1", "-set nb_nodes=1: nb_nodes must be an integer of at least 2 (nodes)"},
      {"backoff_max=0", "-set backoff_max=0: backoff_max must be an integer from 1 to 1000000000000 (instants)"},
      {"wakeup_jitter=1000000000001",
       "-set wakeup_jitter=1000000000001: wakeup_jitter must be an integer from 1 to 1000000000000 (instants)"},
      {"cloud=yes", "-set cloud=yes: cloud must be true or false"},
      {"seed=9223372036854775808", "-set seed=9223372036854775808: seed must be an integer"},
      {"peroid=5", "-set peroid=5: there is no parameter named peroid (-list-params lists them)"},
      {"range2=4", "-set range2=4: there is no parameter named range2 (-list-params lists them)"},
      {"period", "-set period: expects NAME=VALUE"},
      {"=5", "-set =5: expects NAME=VALUE"},
  };
  for (const auto& [text, message] : cases) {
    try {
      read_setting(text, "-set " + text);
      // Reached only if nothing was thrown. It does not end the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted " << text;
    } catch (const failure& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // What may be set alone but not together.
  const std::pair<std::vector<std::string>, std::string> together[] = {
      {{"range=80", "density=5"}, "range and density cannot both be set: range is derived from density"},
      {{"cloud_range=8", "cloud_density=5"},
       "cloud_range and cloud_density cannot both be set: cloud_range is derived from cloud_density"},
      {{"period=5"}, "period must be greater than wakeup_duration + listen_window = 5 (instants), not 5"},
      {{"wakeup_duration=90", "listen_window=10"},
       "period must be greater than wakeup_duration + listen_window = 100 (instants), not 100"},
  };
  for (const auto& [texts, message] : together) {
    try {
      // With the defaults, `wakeup_duration` + `listen_window` is 3 + 2 = 5, so a `period` of 5
      // fails the strict comparison and 6 would be the lowest to pass it. `settings_of` is inside
      // the `try` as well: a text refused by itself would show up as a wrong message.
      derive_configuration(settings_of(texts));
      ADD_FAILURE() << "accepted " << texts[0];
    } catch (const failure& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(ParameterTable, TheCommandLineWinsOverAFileAndAnOptionMustAgreeWithASetting) {
  const parameter_row& period = *find_parameter("period");
  const parameter_row& nodes = *find_parameter("nb_nodes");
  parameter_settings s;
  s.set(period, std::int64_t{60}, source::command_line, "-set period=60");
  // The file's value comes second on purpose: the source decides, not the order of the calls, so
  // 60 stays.
  s.set(period, std::int64_t{70}, source::file, "run.toml");
  s.set(nodes, std::int64_t{30}, source::file, "run.toml");
  EXPECT_EQ(*s.find(period), parameter_value{std::int64_t{60}});

  const std::vector<std::string> words = {"qv", "-n", "40"};
  // `std::get` throws if the command line yields anything but a configuration, which fails the
  // test.
  const auto c = std::get<configuration>(read_command_line(words, {}, s));
  EXPECT_EQ(c.values.nb_nodes, 40) << "an option wins over a file";
  EXPECT_EQ(c.values.period, 60);

  // Replaces the file's 30. From here `-n 40` meets another command-line value, which it may only
  // repeat, not override.
  s.set(nodes, std::int64_t{40}, source::command_line, "-set nb_nodes=40");
  EXPECT_EQ(std::get<configuration>(read_command_line(words, {}, s)).values.nb_nodes, 40) << "the same value twice";
  s.set(nodes, std::int64_t{50}, source::command_line, "-set nb_nodes=50");
  try {
    read_command_line(words, {}, s);
    ADD_FAILURE() << "two values for nb_nodes";
  } catch (const failure& e) {
    // Both sides are C strings, so `EXPECT_EQ` would compare pointers, not text.
    EXPECT_STREQ(e.what(), "nb_nodes is set both by -set nb_nodes=50 and by -n: give one of them");
  }
}

// docs/model.md lists every parameter as the table has it.
TEST(ParameterTable, IsTheOneInTheDocs) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/docs/model.md");
  ASSERT_TRUE(in);
  std::map<std::string, std::string> documented;
  std::string line;
  while (std::getline(in, line)) {
    // Only table rows that open with a backquoted name are kept, which drops prose, headings and
    // separator lines.
    if (line.rfind("| `", 0) != 0) continue;
    // The name starts at index 3, after the pipe, space and backquote. For `period` the closing
    // backquote is at 9, so 9 - 3 = 6 characters are taken.
    const std::size_t end = line.find('`', 3);
    documented[line.substr(3, end - 3)] = line;
  }
  const configuration defaults = derive_configuration({});
  for (const parameter_row& row : parameter_table()) {
    SCOPED_TRACE(std::string(row.name));
    const auto found = documented.find(std::string(row.name));
    // Must stop the test here, since `found` is dereferenced next.
    ASSERT_NE(found, documented.end());
    const std::string& doc = found->second;
    const std::string default_text = row.may_be_absent ? "none" : "`" + value_text(row.get(defaults)) + "`";
    // The first " | " ends the name column, and one past it is the pipe that opens the next. Equal
    // positions therefore prove that the default stands in the second column, not just somewhere
    // in the row.
    EXPECT_EQ(doc.find("| " + default_text), doc.find(" | ") + 1) << doc;
    const std::string rule = row.rule.empty() ? std::string() : " = " + std::string(row.rule);
    EXPECT_NE(doc.find(default_text + rule + " | " + (row.unit.empty() ? "-" : std::string(row.unit)) + " | "),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("| " + valid_values(row) + " |"), std::string::npos) << doc;
    EXPECT_NE(doc.find("| " + std::string(row.meaning) + " |"), std::string::npos) << doc;
    // Erasing ends the life of the string `doc` refers to, so it has to come last. What remains
    // after the loop is documented without being in the table.
    documented.erase(found);
  }
  // The message is evaluated only on failure, when the map has a first element to name.
  EXPECT_TRUE(documented.empty()) << "documented but not in the table: " << documented.begin()->first;
}

}  // namespace
}  // namespace quorvel
