#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

/// How a program started by `run_prepared` ended.
struct child_outcome {
  std::optional<int> exit_status;
  std::optional<int> signal;
  std::string err;
  bool timed_out = false;
};

/// Runs the built `quorvel` with `arguments`, its standard error captured.
/// `prepare` runs in the child just before the program starts, to give it the
/// standard output, signal dispositions or limits a test needs; it may only
/// make plain system calls. The child is killed after `time_limit`.
child_outcome run_prepared(const std::vector<std::string>& arguments, const std::function<void()>& prepare,
                           std::chrono::milliseconds time_limit = std::chrono::seconds(60));

}  // namespace quorvel::testing
