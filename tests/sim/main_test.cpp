// The main program: the end of a bounded run, runs without an end, the sink.
#include <gtest/gtest.h>

#include <cstdio>

#include "kernel/signal.hpp"
#include "sim/main.hpp"
#include "sim/observe.hpp"
#include "tests/support/command.hpp"

namespace quorvel {
namespace {

using testing::run_command;

/// Tells, on standard error, in which instant the program ended and how many
/// instants had completed before.
struct end_reporter : observer {
  int completed = 0;
  // Counts completed instants only, so the instant in which the program ends is not included.
  void between_instants() override { ++completed; }
  void end_of_run(int status) override {
    std::fprintf(stderr, "ended in instant %lld after %d instants with status %d\n",
                 static_cast<long long>(kernel::instant()), completed, status);
  }
};

// Called inside EXPECT_EXIT, whose child process keeps the change to active_observer away from the
// other tests. The reporter is static because active_observer holds only its address, which must
// outlast this call's locals.
void run_bounded(std::vector<std::string> words) {
  static end_reporter reporter;
  active_observer = &reporter;
  start_up(words);
}

// With -N 5, instants 0 to 4 complete and bring the count to 5; the end then comes in instant 5,
// before that one is counted.
TEST(Main, ABoundedRunEndsInTheInstantAfterItsLastWithStatusZero) {
  EXPECT_EXIT(run_bounded({"quorvel", "-nox", "-N", "5"}), ::testing::ExitedWithCode(0),
              "ended in instant 5 after 5 instants with status 0");
}

TEST(Main, WithoutAPositiveLengthTheRunDoesNotEndByItself) {
  for (const auto& length : {std::vector<std::string>{"-nox"}, std::vector<std::string>{"-nox", "-N", "0"},
                             std::vector<std::string>{"-nox", "-N", "-3"}}) {
    testing::command_options options;
    // A passing case lasts until this limit, so the three cases together take about four and a
    // half seconds.
    options.time_limit = std::chrono::milliseconds(1500);
    const auto result = run_command(testing::quorvel_executable(), length, options);
    EXPECT_TRUE(result.timed_out) << length.back();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(Main, TheStatisticsLineDescribesTheRun) {
  const auto result = run_command(testing::quorvel_executable(), {"-nox", "-N", "200", "-n", "40", "-t", "300"});
  ASSERT_EQ(result.exit_status, 0);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(result.out.rfind("40\t300.\t", 0), 0u) << result.out;
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\t'), 9);
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\t\n");
}

}  // namespace
}  // namespace quorvel
