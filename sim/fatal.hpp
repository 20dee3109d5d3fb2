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
  using std::runtime_error::runtime_error;
};

/// The description of an error as a fatal error shows it: Failure("..."),
/// Invalid_argument("..."), Assert_failure("...") or Out_of_memory, with the
/// message escaped so that no control character reaches the terminal.
std::string describe_error(std::exception_ptr error);

/// Runs the program's body. An error that escapes it is written as
/// "Fatal error: exception " and its description on standard error, and ends
/// the program with exit status 2, once the observer of the run (if any) has
/// been told (`observer::fatal_error`).
int run_reporting_fatal_errors(const std::function<int()>& body);

/// What `run_reporting_fatal_errors` does with an error that escapes, for a
/// place that must report it before the stack unwinds.
[[noreturn]] void report_fatal_error(std::exception_ptr error);

/// Ends the program at once with the fatal error Failure("message"), for
/// the places (C callbacks) that an exception must not cross.
[[noreturn]] void fatal_failure(const std::string& message);

/// Ends the program with `status` once standard output is flushed and the
/// observer of the run has seen the end. A write to standard output that
/// fails (a full disk, a closed pipe) is a fatal error instead: the program
/// never reports success for output it lost.
[[noreturn]] void end_program(int status);

}  // namespace quorvel
