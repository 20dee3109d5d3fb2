#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

/// How a program run by `run_command` ended, and what it wrote.
struct command_result {
  std::string out;
  std::string err;
  std::optional<int> exit_status;  // when it exited
  std::optional<int> signal;       // when a signal ended it
  bool timed_out = false;          // killed after the time limit
};

struct command_options {
  std::chrono::milliseconds time_limit{60000};
  /// Variables to set (NAME=value) on top of the test's environment.
  std::vector<std::string> environment;
  /// Variables to remove from the environment.
  std::vector<std::string> unset;
  /// Sent on the program's standard input, which is then closed.
  std::string input;
  /// A file to open as standard output instead of capturing it (e.g. /dev/full).
  std::string stdout_path;
  /// Sent to the program once this long has passed (0: never).
  std::chrono::milliseconds signal_after{0};
  int signal_to_send = 0;
  /// Runs in the child just before the program starts, to give it the
  /// standard output, signal dispositions or limits a test needs (plain
  /// system calls only).
  std::function<void()> in_child;
};

/// Runs `program` with `arguments` (not through a shell), waits for it to
/// end or for the time limit, and gives its output and how it ended.
command_result run_command(const std::string& program, const std::vector<std::string>& arguments,
                           const command_options& options = {});

/// The path of the built `quorvel` executable.
std::string quorvel_executable();

/// The path of the built `quorvel-lab` executable (empty if it is not built).
std::string lab_executable();

}  // namespace quorvel::testing
