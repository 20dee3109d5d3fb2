// The command line: usage and error texts, option handling, the derived
// range and cloud radius, and what `configure` leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "expected_usage.hpp"
#include "sim/definitions.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"
#include "sim/random.hpp"

namespace quorvel {
namespace {

using testing::expected_usage;
using words = std::vector<std::string>;

// Reads a command line that is expected to be accepted and returns its configuration. If reading
// stops instead, the test is marked failed with the stop's text and the defaults come back with
// seed 0, density 0.0 and no cloud density, so the caller's remaining checks still run. Exceptions
// are not caught here: an incompatible pair or a stray word ends the calling test.
configuration configuration_of(const words& w) {
  auto outcome = read_command_line(w);
  if (auto* stop = std::get_if<command_line_stop>(&outcome)) {
    ADD_FAILURE() << "the command line was refused: " << stop->text;
    return configuration{default_parameters(), 0, 0.0, std::nullopt};
  }
  return std::get<configuration>(outcome);
}

// The mirror of configuration_of, for command lines that must end in a usage text. An accepted
// line marks the test failed and yields a value-initialized stop, so the caller can still read its
// fields.
command_line_stop stop_of(const words& w) {
  auto outcome = read_command_line(w);
  if (auto* stop = std::get_if<command_line_stop>(&outcome)) return *stop;
  ADD_FAILURE() << "the command line was accepted";
  return {};
}

// The words after -help are never judged: `-bogus` would otherwise give an error line with status
// 2, and `stray` would raise std::invalid_argument.
TEST(CommandLine, HelpWritesTheUsageAloneOnStandardOutput) {
  for (const words& w : {words{"qv", "-help"}, words{"qv", "--help"}, words{"qv", "-n", "1", "-help", "-bogus"},
                         words{"qv", "-help", "stray"}}) {
    const command_line_stop stop = stop_of(w);
    EXPECT_EQ(stop.text, expected_usage) << w.back();
    EXPECT_TRUE(stop.to_standard_output);
    EXPECT_EQ(stop.exit_status, 0);
  }
}

// Each refusal is one line followed by the whole usage text, kept off standard output, with exit
// status 2. The program name is the first word exactly as given, path included, so an empty one
// leaves the line starting with a colon.
TEST(CommandLine, ErrorLinesNameTheProgramAndQuoteWhatWasTyped) {
  struct error_case {
    words command_line;
    // Includes its newline, because the expected text is this string with the usage appended
    // directly.
    std::string first_line;
  };
  const error_case cases[] = {
      {{"./bin/qv", "-bogus"}, "./bin/qv: unknown option `-bogus'.\n"},
      {{"qv", "-NOX"}, "qv: unknown option `-NOX'.\n"},
      {{"qv", "--nox"}, "qv: unknown option `--nox'.\n"},
      {{"qv", "-"}, "qv: unknown option `-'.\n"},
      {{"", "-x"}, ": unknown option `-x'.\n"},
      {{"qv", "-N"}, "qv: option `-N' needs an argument.\n"},
      {{"qv", "-nox", "-cloud_d"}, "qv: option `-cloud_d' needs an argument.\n"},
      {{"qv", "-N", "12x"}, "qv: wrong argument `12x'; option `-N' expects an integer.\n"},
      {{"qv", "-seed", "1.5"}, "qv: wrong argument `1.5'; option `-seed' expects an integer.\n"},
      {{"qv", "-n", " 5"}, "qv: wrong argument ` 5'; option `-n' expects an integer.\n"},
      {{"qv", "-n", "+5"}, "qv: wrong argument `+5'; option `-n' expects an integer.\n"},
      {{"qv", "-t", "abc"}, "qv: wrong argument `abc'; option `-t' expects a float.\n"},
      {{"qv", "-range", "1,5"}, "qv: wrong argument `1,5'; option `-range' expects a float.\n"},
      {{"qv", "-D", ""}, "qv: wrong argument `'; option `-D' expects a float.\n"},
      // An option takes the next word whatever it looks like.
      {{"qv", "-N", "-help"}, "qv: wrong argument `-help'; option `-N' expects an integer.\n"},
      {{"qv", "-cloud_d", "-nox"}, "qv: wrong argument `-nox'; option `-cloud_d' expects a float.\n"},
      // The first error met ends the reading, before any later check.
      {{"qv", "-x", "-N"}, "qv: unknown option `-x'.\n"},
      {{"qv", "-D", "5", "-range", "50", "-x"}, "qv: unknown option `-x'.\n"},
      {{"qv", "-N", "5", "-N", "y"}, "qv: wrong argument `y'; option `-N' expects an integer.\n"},
      // Fewer than two nodes: node 1 is the sink.
      {{"qv", "-n", "1"}, "qv: wrong argument `1'; option `-n' expects at least 2 nodes (node 1 is the sink).\n"},
      {{"qv", "-n", "0"}, "qv: wrong argument `0'; option `-n' expects at least 2 nodes (node 1 is the sink).\n"},
      {{"qv", "-n", "50", "-n", "-3"},
       "qv: wrong argument `-3'; option `-n' expects at least 2 nodes (node 1 is the sink).\n"},
  };
  for (const error_case& c : cases) {
    const command_line_stop stop = stop_of(c.command_line);
    EXPECT_EQ(stop.text, c.first_line + expected_usage);
    EXPECT_FALSE(stop.to_standard_output) << c.first_line;
    EXPECT_EQ(stop.exit_status, 2) << c.first_line;
  }
}

// Unlike the errors above, these leave read_command_line as exceptions: failure for the
// incompatible pair, std::invalid_argument for a stray word. The pair is judged only once all
// words are read, since a later `-x` is reported in its place, but before the minimum of two
// nodes, since the third line ends with `-n 1` and still raises the failure.
TEST(CommandLine, FatalErrorsAreRaisedNotWritten) {
  for (const words& w : {words{"qv", "-D", "5", "-range", "50"}, words{"qv", "-range", "50", "-D", "5"},
                         words{"qv", "-D", "5", "-n", "20", "-range", "50", "-n", "1"}}) {
    try {
      // The result is ignored because only the throw matters; the next line is reached only if
      // nothing was thrown.
      read_command_line(w);
      ADD_FAILURE() << "no error";
    } catch (const failure& e) {
      EXPECT_STREQ(e.what(), "-D and -range are not compatible");
    }
  }
  // A word that is not an option, and the first bad word wins.
  const std::pair<words, std::string> strays[] = {
      {{"qv", "500"}, "500"}, {{"qv", ""}, ""}, {{"qv", "-nox", "foo", "-x"}, "foo"}, {{"qv", "x", "-D", "5"}, "x"}};
  for (const auto& [w, word] : strays) {
    try {
      read_command_line(w);
      ADD_FAILURE() << "no error for " << word;
    } catch (const std::invalid_argument& e) {
      // The exception carries the bare word, even an empty one. Since `word` is a std::string,
      // this compares characters and not pointers.
      EXPECT_EQ(e.what(), word);
    }
  }
}

// The doubles are compared with ==, so rewriting a formula in a way that changes the last bit of a
// result fails here. The literals must keep all their digits.
TEST(Configuration, DefaultsAreTheDocumentedDoubles) {
  // No words at all (not even a program name) is the same as no options.
  for (const words& w : {words{"qv"}, words{}}) {
    const configuration c = configuration_of(w);
    const parameter_set& p = c.values;
    EXPECT_EQ(p.nb_nodes, 500);
    EXPECT_EQ(p.size_x, 900.0);
    EXPECT_EQ(p.size_y, 600.0);
    // Agrees with sqrt(density * size_x * size_y / (3.14 * nb_nodes)): 10 * 900 * 600 / (3.14 *
    // 500) is about 3439.49, whose root is about 58.647. Using a more precise pi would give about
    // 58.632 and fail.
    EXPECT_EQ(p.range, 58.647169120596715);
    EXPECT_EQ(p.cloud_range, 117.29433824119343);
    EXPECT_EQ(p.range2, p.range * p.range);
    EXPECT_EQ(p.cloud_range2, p.cloud_range * p.cloud_range);
    EXPECT_EQ(p.nb_instants, -1);
    EXPECT_TRUE(p.graphics);
    EXPECT_TRUE(p.cloud);
    EXPECT_EQ(c.seed, 4);
    EXPECT_EQ(c.density, 10.0);
    // No cloud density was given, which is the case where the cloud radius is twice the range.
    EXPECT_FALSE(c.cloud_density);
  }
  const parameter_set p = default_parameters();
  const std::pair<double, double> powers[] = {
      {p.power_veille, 0.0},
      {p.power_idle, 0.0999},
      {p.power_transmet, 0.0999},
      {p.power_idle_a_transmet, 0.0999},
      {p.power_veille_a_transmet, 0.0999},
      {p.power_idle_a_recoit, 0.0999},
      {p.power_transmet_a_recoit, 0.0999},
      {p.power_reveil, 0.0999},
      {p.power_recoit, 0.0999},
      {p.power_recoit_a_transmet, 0.0999},
      {p.power_aux1_1, 0.015400000000000002},
      {p.power_aux1_2, 0.030800000000000004},
      {p.power_aux1_3, 0.0462},
      {p.power_aux2_even, 3.57e-09},
      {p.power_aux2_1, 8.3e-10},
      {p.power_aux2_3, 3.2000000000000003e-10},
      {p.power_aux2_5, 5.0000000000000005e-12},
      {p.power_aux3_1, 0.2},
      {p.time_step, 0.01},
      {p.initial_energy, 5.0},
      {p.sink_energy, 5e+50},
  };
  // The row number, counted from 0, is the only clue to which field differs, as the pairs hold
  // values without names.
  for (std::size_t i = 0; i < std::size(powers); ++i) EXPECT_EQ(powers[i].first, powers[i].second) << "row " << i;
  EXPECT_EQ(p.preamble_length, 104);
  EXPECT_EQ(p.receive_timeout, 109);
}

// Derivation waits for the last word, so option order has no effect. With -D 20 and -n 1000 the
// ratio of density to nodes stays at 10/500, which gives back the default range. With -cloud_d the
// radius comes from the density formula and no longer follows the range: 3 * 540000 / (3.14 * 500)
// is about 1031.85, whose root is about 32.12, even beside -range 80.
TEST(Configuration, RangeAndCloudRadiusAreDerivedAfterReading) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct derived_case {
    // Holds the options without the program name, which the loop puts in front. Each row needs at
    // least two words, because the label reads the first two.
    words options;
    double range;
    double cloud_range;
  };
  const derived_case cases[] = {
      {{"-t", "500"}, 39.90434422338111, 79.80868844676222},
      {{"-range", "80"}, 80.0, 160.0},
      {{"-D", "20", "-n", "1000"}, 58.647169120596715, 117.29433824119343},
      {{"-n", "1000", "-D", "20"}, 58.647169120596715, 117.29433824119343},
      {{"-D", "20"}, 82.93962196513645, 165.8792439302729},
      {{"-cloud_d", "3"}, 58.647169120596715, 32.12237746117123},
      {{"-cloud_d", "3", "-range", "80"}, 80.0, 32.12237746117123},
      {{"-cloud_d", "3", "-t", "500"}, 39.90434422338111, 21.8565094735968},
      {{"-t", "0"}, 0.0, 0.0},
      {{"-D", "-1"}, nan, nan},
  };
  for (const derived_case& c : cases) {
    words w{"qv"};
    w.insert(w.end(), c.options.begin(), c.options.end());
    const parameter_set p = configuration_of(w).values;
    const std::string label = c.options[0] + " " + c.options[1];
    // NaN is unequal to itself, so EXPECT_EQ could not pass for the negative density, whose square
    // root is NaN. That row needs its own branch.
    if (std::isnan(c.range)) {
      EXPECT_TRUE(std::isnan(p.range) && std::isnan(p.range2)) << label;
      EXPECT_TRUE(std::isnan(p.cloud_range)) << label;
    } else {
      EXPECT_EQ(p.range, c.range) << label;
      EXPECT_EQ(p.cloud_range, c.cloud_range) << label;
      EXPECT_EQ(p.range2, c.range * c.range) << label;
      EXPECT_EQ(p.cloud_range2, c.cloud_range * c.cloud_range) << label;
    }
  }
}

TEST(Configuration, ANanRangeLeavesEveryNodeIsolated) {
  // Must come before the node array, which takes its size, 50 here, from the global parameters
  // that this call sets.
  configure(words{"qv", "-nox", "-n", "50", "-D", "-1"});
  node_array nodes(parameters.nb_nodes);
  compute_neighbors(nodes);
  for (const node& n : nodes) EXPECT_TRUE(n.neighbors.empty()) << n.node_id;
}

// Repeated options replace the earlier value, so -n ends at 20, -N at -3 and -cloud_d at 45, while
// a second -nox changes nothing. A negative number is taken as a value, not as the next option.
TEST(Configuration, OptionsComeInAnyOrderAndTheLastValueWins) {
  const configuration c = configuration_of({"qv", "-nox", "-n", "10", "-seed", "-5", "-N", "7", "-t", "300", "-nox",
                                            "-n", "20", "-t", "-0", "-noc", "-N", "-3", "-cloud_d", "2", "-cloud_d",
                                            "4.5e1"});
  EXPECT_EQ(c.values.nb_nodes, 20);
  EXPECT_EQ(c.values.nb_instants, -3);
  EXPECT_EQ(c.values.size_x, 0.0);
  // -0.0 == 0.0 is true, so the equality above cannot see the sign; signbit shows that it survives
  // the parsing and that -t sets both sides.
  EXPECT_TRUE(std::signbit(c.values.size_x) && std::signbit(c.values.size_y));
  EXPECT_FALSE(c.values.graphics);
  EXPECT_FALSE(c.values.cloud);
  EXPECT_EQ(c.seed, -5);
  EXPECT_EQ(c.cloud_density, 45.0);

  // The spellings accepted for numbers, at their limits.
  const std::pair<std::string, std::int64_t> integers[] = {
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"007", 7},
      {"-0", 0}};
  // The first two words are the ends of the 64-bit range, so parsing through a narrower type or a
  // double would lose them. Leading zeros do not mean octal, though 007 alone would read the same
  // either way.
  for (const auto& [word, value] : integers) EXPECT_EQ(configuration_of({"qv", "-seed", word}).seed, value) << word;
  const std::pair<std::string, double> floats[] = {{"10", 10.0}, {"2.5", 2.5}, {".5", 0.5},      {"5.", 5.0},
                                                   {"-1.5", -1.5}, {"1e3", 1000.0}, {"2E-2", 0.02}, {"1e+2", 100.0}};
  // An explicit range is stored unchanged, with no check on its sign: -1.5 is accepted.
  for (const auto& [word, value] : floats) EXPECT_EQ(configuration_of({"qv", "-range", word}).values.range, value) << word;
}

// Seed 17 and 42 nodes both differ from the defaults, 4 and 500, so values left at their defaults
// cannot pass.
TEST(Configure, FreezesTheParametersAndSeedsTheGenerator) {
  configure(words{"qv", "-nox", "-seed", "17", "-n", "42"});
  EXPECT_EQ(parameters.nb_nodes, 42);
  EXPECT_FALSE(parameters.graphics);
  std::vector<std::int64_t> after_configure;
  for (int i = 0; i < 8; ++i) after_configure.push_back(random_int(1000000));
  // Restarting from the same seed must replay the eight draws. This also requires that configure
  // leave the generator at the start of its sequence: a single draw taken after seeding would
  // shift every value.
  seed_random(17);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(random_int(1000000), after_configure[static_cast<std::size_t>(i)]);
}

}  // namespace
}  // namespace quorvel
