#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace quorvel {

/// How the program ends: by its own exit with a status, or by a fatal error.

/// A failure with a message; shown as Failure("message").
class failure : public std::runtime_error {
 public:
  explicit failure(const std::string& message) : std::runtime_error(message), message_(message) {}

  /// The whole message: what() ends at the first NUL byte, which the text
  /// of a file (and so a message quoting it) can hold.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

/// The whole message of `error`: a failure's own, else what().
std::string message_of(const std::exception& error);

/// The description of an error as a fatal error shows it: Failure("..."),
/// Invalid_argument("..."), Assert_failure("...") or Out_of_memory, with the
/// message escaped so that no control character reaches the terminal.
std::string describe_error(std::exception_ptr error);

/// Runs the program's body. An error that escapes it is written as
/// "Fatal error: exception " and its description on standard error, and ends
/// the program with exit status 2, once `before_fatal_exit` (if set) has
/// run.
int run_reporting_fatal_errors(const std::function<int()>& body);

/// What `run_reporting_fatal_errors` does with an error that escapes, for a
/// place that must report it before the stack unwinds.
[[noreturn]] void report_fatal_error(std::exception_ptr error);

/// Ends the program at once with the fatal error Failure("message"), for
/// the places (C callbacks) that an exception must not cross.
[[noreturn]] void fatal_failure(const std::string& message);

/// What `end_program` does once standard output is flushed, with the
/// status, if set: `start_up` sets it to tell the observer that the run
/// ends.
inline void (*before_exit)(int status) = nullptr;

/// What a fatal error does before its line is written, with the error's
/// description, if set: `run_main_process` (and a program whose observer
/// exists earlier) sets it to tell the observer, which completes and marks
/// what it can still write.
inline void (*before_fatal_exit)(const std::string& description) = nullptr;

/// Ends the program with `status` once standard output is flushed and
/// `before_exit` has run. A write to standard output that fails (a full
/// disk, a closed pipe) is a fatal error instead: the program never reports
/// success for output it lost.
[[noreturn]] void end_program(int status);

}  // namespace quorvel
