/*
 * Ends the program in one of two ways. An error is turned into a one-line description and goes
 * through `die`, which runs its hook, writes the line on standard error and exits with status 2. A
 * normal end flushes standard output before it runs its own hook, so a failed flush can still take
 * the fatal path.
 */
#include "fatal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/error.hpp"

namespace quorvel {

namespace {

std::string quoted(const std::string& message) {
  std::string text = "(\"";
  for (const unsigned char c : message) {
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\r': text += "\\r"; break;
      default:
        if (c < 32 || c >= 127) {
          char code[8];
          // Three decimal digits: byte 7 becomes \007 and byte 200 becomes \200. The loop reads
          // unsigned chars, so that high bytes do not turn negative; backslash, digits and final
          // NUL take 5 of the 8 bytes.
          std::snprintf(code, sizeof code, "\\%03u", static_cast<unsigned>(c));
          text += code;
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  return text + "\")";
}

[[noreturn]] void die(const std::string& description) {
  static bool dying = false;  // an error while the observer finishes is reported alone
  if (!dying) {
    dying = true;
    if (before_fatal_exit) before_fatal_exit(description);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "Fatal error: exception %s\n", description.c_str());
  std::fflush(stderr);
  // `_Exit` runs no exit handlers or static destructors, and need not flush the streams, hence the
  // explicit flushes above.
  std::_Exit(2);
}

}  // namespace

std::string message_of(const std::exception& error) {
  const auto* f = dynamic_cast<const failure*>(&error);
  return f ? f->message() : error.what();
}

std::string describe_error(std::exception_ptr error) {
  // bad_alloc and invalid_argument derive from std::exception, so their handlers must stay ahead
  // of the general one.
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out_of_memory";
  } catch (const std::invalid_argument& e) {
    return "Invalid_argument" + quoted(e.what());
  } catch (const kernel::assertion_failure& e) {
    return "Assert_failure" + quoted(e.what());
  } catch (const std::exception& e) {
    return "Failure" + quoted(message_of(e));
  } catch (...) {
    return "Failure" + quoted("unknown error");
  }
}

int run_reporting_fatal_errors(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    report_fatal_error(std::current_exception());
  }
}

void report_fatal_error(std::exception_ptr error) { die(describe_error(error)); }

void fatal_failure(const std::string& message) { die("Failure" + quoted(message)); }

void end_program(int status) {
  // Cleared so that a cause is given only when this flush sets one: ferror can also report an
  // earlier failed write, whose errno is no longer known.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int cause = errno;
    std::string message = "cannot write to standard output";
    if (cause != 0) message += std::string(": ") + std::strerror(cause);
    die("Failure" + quoted(message));
  }
  if (before_exit) before_exit(status);
  std::exit(status);
}

}  // namespace quorvel
