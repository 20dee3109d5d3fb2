// The statistics line at the end of a bounded run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "sim/text.hpp"
#include "tests/support/command.hpp"

namespace quorvel {
namespace {

// A tab ends a field instead of separating two, so "a\tb\t\n" gives "a" and "b" and leaves the
// newline over. Text after the last tab is never returned as a field; it fails the check instead.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  EXPECT_EQ(line.substr(start), "\n") << "the line must end with a tab and the newline";
  return fields;
}

TEST(StatisticsLine, NineTabTerminatedFieldsDescribingTheRun) {
  // Accepts "900.", "58.6" or ".5", and "1.5e-05", but not a bare "900": a float has to show a
  // point or an exponent.
  const std::regex float_text("-?([0-9]+\\.|[0-9]*\\.[0-9]+|[0-9](\\.[0-9]+)?e[-+][0-9]+)");
  struct run_case {
    std::vector<std::string> options;
    std::vector<std::string> first_fields;
  };
  // The third field is the range to twelve significant digits.
  const run_case cases[] = {
      {{}, {"500", "900.", "58.6471691206", "???"}},
      {{"-t", "500"}, {"500", "500.", "39.9043442234", "???"}},
      {{"-range", "80"}, {"500", "900.", "80.", "???"}},
      {{"-n", "20", "-noc"}, {"20", "900.", "293.235845603", "???"}},
  };
  for (const run_case& c : cases) {
    // The 8 given to `-N` is also the divisor used below; change them together.
    std::vector<std::string> arguments{"-nox", "-N", "8"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto r = testing::run_command(testing::quorvel_executable(), arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> f = fields_of(r.out);
    // Guards the fixed indexes that follow.
    ASSERT_EQ(f.size(), 9u) << r.out;
    EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 4), c.first_fields);
    for (const std::size_t i : {4u, 5u, 7u, 8u}) EXPECT_TRUE(std::regex_match(f[i], float_text)) << f[i];
    EXPECT_TRUE(std::regex_match(f[6], std::regex("[1-9][0-9]*"))) << f[6];
    // The wall clock counts whole seconds, and both times are divided by -N.
    const double wall = std::strtod(f[4].c_str(), nullptr);
    EXPECT_TRUE(std::regex_match(f[4], std::regex("[0-9]+\\."))) << f[4];
    // A wall time of "2." must give the text of 0.25.
    EXPECT_EQ(f[7], float_to_text(wall / 8.0));
    EXPECT_EQ(f[8], float_to_text(std::strtod(f[5].c_str(), nullptr) / 8.0));
  }
}

}  // namespace
}  // namespace quorvel
