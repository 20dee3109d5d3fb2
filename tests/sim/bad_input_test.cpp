// Whatever a script passes on the command line, the program either runs on
// with the values given or stops with a clear message and status 2: never a
// crash, a hang or a silent success.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "expected_usage.hpp"
#include "kernel/machine.hpp"
#include "kernel/pooled_memory.hpp"
#include "sim/definitions.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"
#include "tests/support/command.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::expected_usage;
using testing::quorvel_executable;
using testing::run_command;

enum class stream { out, err };
enum class match { exact, prefix };

struct bad_input {
  std::vector<std::string> arguments;
  stream where;
  match how;
  std::string text;
  std::optional<int> exit_status;  // none: still running when the time limit ends it
};

std::string wrong_argument(const std::string& word, const std::string& option, const std::string& kind) {
  return quorvel_executable() + ": wrong argument `" + word + "'; option `" + option + "' expects " + kind + ".\n" +
         expected_usage;
}

std::string fatal(const std::string& description) { return "Fatal error: exception " + description + "\n"; }

TEST(BadInput, RunsOnOrStopsWithAClearMessage) {
  const std::string incompatible = fatal("Failure(\"-D and -range are not compatible\")");
  const std::vector<std::string> run = {"-nox", "-N", "3", "-n", "20"};
  auto with_run = [&](std::vector<std::string> more) {
    more.insert(more.begin(), run.begin(), run.end());
    return more;
  };
  const bad_input cases[] = {
      // The usage text on its own, and the command-line errors, on their streams.
      {{"--help"}, stream::out, match::exact, expected_usage, 0},
      {{"-nox", "-x"}, stream::err, match::exact, quorvel_executable() + ": unknown option `-x'.\n" + expected_usage, 2},
      {{"-nox", "-N"}, stream::err, match::exact,
       quorvel_executable() + ": option `-N' needs an argument.\n" + expected_usage, 2},
      // Integers beyond 64 bits, and numbers that are not plain decimal.
      {{"-N", "9223372036854775808"}, stream::err, match::exact,
       wrong_argument("9223372036854775808", "-N", "an integer"), 2},
      {{"-seed", "-9223372036854775809"}, stream::err, match::exact,
       wrong_argument("-9223372036854775809", "-seed", "an integer"), 2},
      {{"-n", "99999999999999999999999"}, stream::err, match::exact,
       wrong_argument("99999999999999999999999", "-n", "an integer"), 2},
      {{"-n", "0x10"}, stream::err, match::exact, wrong_argument("0x10", "-n", "an integer"), 2},
      {{"-n", ""}, stream::err, match::exact, wrong_argument("", "-n", "an integer"), 2},
      {{"-t", "1e400"}, stream::err, match::exact, wrong_argument("1e400", "-t", "a float"), 2},
      {{"-cloud_d", "-1e999"}, stream::err, match::exact, wrong_argument("-1e999", "-cloud_d", "a float"), 2},
      {{"-D", "nan"}, stream::err, match::exact, wrong_argument("nan", "-D", "a float"), 2},
      {{"-range", "inf"}, stream::err, match::exact, wrong_argument("inf", "-range", "a float"), 2},
      {{"-n", "1"}, stream::err, match::exact,
       quorvel_executable() + ": wrong argument `1'; option `-n' expects at least 2 nodes (node 1 is the sink).\n" +
           expected_usage,
       2},
      // Fatal errors.
      {{""}, stream::err, match::exact, fatal("Invalid_argument(\"\")"), 2},
      {with_run({"stray"}), stream::err, match::exact, fatal("Invalid_argument(\"stray\")"), 2},
      // A word is named as typed, but no control code reaches the terminal.
      {{"-nox", "bad\x1b[2J\nword"}, stream::err, match::exact, fatal("Invalid_argument(\"bad\\027[2J\\nword\")"), 2},
      {{"-D", "5", "-range", "50"}, stream::err, match::exact, incompatible, 2},
      {with_run({"-range", "50", "-D", "5"}), stream::err, match::exact, incompatible, 2},
      // Node counts whose nodes cannot be held: refused at once.
      {{"-nox", "-N", "5", "-n", "1000000000000"}, stream::err, match::exact, fatal("Out_of_memory"), 2},
      {{"-nox", "-N", "5", "-n", "9223372036854775807"}, stream::err, match::exact, fatal("Out_of_memory"), 2},
      // Degenerate values: the run goes on with them.
      {with_run({"-t", "0"}), stream::out, match::prefix, "20\t0.\t0.\t???\t", 0},
      {with_run({"-t", "-0"}), stream::out, match::prefix, "20\t-0.\t0.\t???\t", 0},
      {with_run({"-t", "-50"}), stream::out, match::prefix, "20\t-50.\t19.9521721117\t???\t", 0},
      {with_run({"-t", "1e300"}), stream::out, match::prefix, "20\t1e+300\tinf\t???\t", 0},
      {with_run({"-D", "-1"}), stream::out, match::prefix, "20\t900.\tnan\t???\t", 0},
      {with_run({"-cloud_d", "-1"}), stream::out, match::prefix, "20\t900.\t293.235845603\t???\t", 0},
      {with_run({"-n", "2", "-seed", "-9223372036854775808"}), stream::out, match::prefix,
       "2\t900.\t927.293163711\t???\t", 0},
      // Runs that do not end by themselves.
      {{"-nox", "-n", "20", "-N", "9223372036854775807"}, stream::out, match::exact, "", std::nullopt},
      {{"-nox", "-n", "20", "-N", "-9223372036854775808"}, stream::out, match::exact, "", std::nullopt},
  };
  for (const bad_input& c : cases) {
    std::string label;
    for (const auto& a : c.arguments) label += " '" + a + "'";
    SCOPED_TRACE(label);
    testing::command_options options;
    options.time_limit = c.exit_status ? 20000ms : 1500ms;
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_command(quorvel_executable(), c.arguments, options);
    if (!c.exit_status) {
      EXPECT_TRUE(r.timed_out);  // still running: neither ended nor crashed
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.signal);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const std::string& written = c.where == stream::out ? r.out : r.err;
    const std::string& other = c.where == stream::out ? r.err : r.out;
    if (c.how == match::exact) {
      EXPECT_EQ(written, c.text);
    } else {
      EXPECT_EQ(written.substr(0, c.text.size()), c.text);
      EXPECT_EQ(written.back(), '\n');
    }
    EXPECT_EQ(other, "");
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Under a memory limit, a count whose array would fit but whose run would not
// is refused at once too, rather than after the set-up has used up the
// memory. (The address sanitizer needs more address space than any such
// limit leaves, so this runs in the plain builds only.)
TEST(BadInput, ANodeCountBeyondAnAddressSpaceLimitIsRefusedAtOnce) {
  testing::command_options limited;
  limited.in_child = [] {
    const rlimit four_gigabytes{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &four_gigabytes);
  };
  limited.time_limit = 20s;
  const auto r = run_command(quorvel_executable(), {"-nox", "-N", "5", "-n", "2000000"}, limited);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, fatal("Out_of_memory"));
}

// That check must never refuse a count that could run: what it counts for a
// node stays below what a node takes once every tree runs, measured on nodes
// without neighbours, which take the least. (When the trees shrink below it,
// lower the floor.)
TEST(BadInput, TheMemoryCheckCountsLessThanANodeTakes) {
  const auto heap_in_use = [] {
    const auto m = ::mallinfo2();
    return m.uordblks + m.hblkhd + kernel::frame_bytes();
  };
  configure(std::vector<std::string>{"qv", "-nox", "-n", "2000", "-range", "0.001"});
  reset_counters();
  const std::size_t before = heap_in_use();
  node_array nodes(parameters.nb_nodes);
  auto react = kernel::make_machine(main(nodes));
  react();
  const double per_node = static_cast<double>(heap_in_use() - before) / static_cast<double>(nodes.size());
  EXPECT_GT(per_node, static_cast<double>(node_array::least_bytes_per_node)) << per_node;
}
#endif

}  // namespace
}  // namespace quorvel
