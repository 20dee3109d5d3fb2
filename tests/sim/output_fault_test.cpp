// Output that cannot be written is never reported as success.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/command.hpp"

namespace quorvel {
namespace {

using testing::quorvel_executable;
using testing::run_command;

const std::vector<std::string> short_run = {"-nox", "-N", "3", "-n", "20"};
testing::command_options to_full_device() {
  testing::command_options options;
  options.stdout_path = "/dev/full";
  return options;
}

std::string lost_statistics(const std::string& cause) {
  return "Fatal error: exception Failure(\"cannot write the statistics to standard output: " + cause + "\")\n";
}

TEST(OutputFault, AFullDeviceIsAFatalError) {
  const auto statistics = run_command(quorvel_executable(), short_run, to_full_device());
  EXPECT_EQ(statistics.exit_status, 2);
  EXPECT_EQ(statistics.err, lost_statistics("No space left on device"));

  const auto help = run_command(quorvel_executable(), {"-help"}, to_full_device());
  EXPECT_EQ(help.exit_status, 2);
  EXPECT_EQ(help.err, "Fatal error: exception Failure(\"cannot write to standard output: No space left on device\")\n");
}

/// Standard output is a pipe whose reader has already gone.
void reader_gone() {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  close(ends[0]);
  dup2(ends[1], 1);
  close(ends[1]);
}

/// Runs the short run with `prepare` done in the child first.
testing::command_result prepared(std::function<void()> prepare) {
  testing::command_options options;
  options.in_child = std::move(prepare);
  return run_command(quorvel_executable(), short_run, options);
}

TEST(OutputFault, AClosedPipeEndsTheProgramLikeAUnixTool) {
  const auto by_signal = prepared(reader_gone);
  EXPECT_EQ(by_signal.signal, SIGPIPE);
  EXPECT_FALSE(by_signal.exit_status);

  // Started with SIGPIPE ignored (as some shells and daemons do), the write fails instead.
  const auto by_error = prepared([] {
    reader_gone();
    signal(SIGPIPE, SIG_IGN);
  });
  EXPECT_EQ(by_error.exit_status, 2);
  EXPECT_EQ(by_error.err, lost_statistics("Broken pipe"));

  const auto closed = prepared([] { close(1); });
  EXPECT_EQ(closed.exit_status, 2);
  EXPECT_EQ(closed.err, lost_statistics("Bad file descriptor"));
}

}  // namespace
}  // namespace quorvel
