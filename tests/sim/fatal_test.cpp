// How the program ends: the description of a fatal error, and the one place
// that writes it and sets the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "kernel/error.hpp"
#include "sim/fatal.hpp"

namespace quorvel {
namespace {

template <class Error>
std::string description_of(Error e) {
  return describe_error(std::make_exception_ptr(e));
}

TEST(FatalError, EachKindOfErrorHasItsDescription) {
  EXPECT_EQ(description_of(failure("-D and -range are not compatible")),
            "Failure(\"-D and -range are not compatible\")");
  EXPECT_EQ(description_of(std::invalid_argument("500")), "Invalid_argument(\"500\")");
  EXPECT_EQ(description_of(std::invalid_argument("")), "Invalid_argument(\"\")");
  EXPECT_EQ(description_of(std::bad_alloc()), "Out_of_memory");
  EXPECT_EQ(description_of(std::bad_array_new_length()), "Out_of_memory");
  EXPECT_EQ(description_of(kernel::assertion_failure("one: empty")), "Assert_failure(\"one: empty\")");
  EXPECT_EQ(description_of(std::out_of_range("index")), "Failure(\"index\")");
  EXPECT_EQ(description_of(42), "Failure(\"unknown error\")");
  // A message cannot break the line or reach the terminal as control codes.
  EXPECT_EQ(description_of(std::invalid_argument("a\"b\\c\nd\te\x1b[2J\xc3\xa9")),
            "Invalid_argument(\"a\\\"b\\\\c\\nd\\te\\027[2J\\195\\169\")");
  // Nor can a NUL byte, read from a file, end a failure's message early.
  EXPECT_EQ(description_of(failure(std::string("a\0b", 3))), "Failure(\"a\\000b\")");
}

TEST(FatalError, AnEscapingErrorIsWrittenOnStandardErrorWithStatusTwo) {
  EXPECT_EXIT(run_reporting_fatal_errors([]() -> int { throw failure("boom"); }), ::testing::ExitedWithCode(2),
              "^Fatal error: exception Failure\\(\"boom\"\\)\n$");
  EXPECT_EXIT(run_reporting_fatal_errors([]() -> int { throw std::bad_alloc(); }), ::testing::ExitedWithCode(2),
              "^Fatal error: exception Out_of_memory\n$");
  EXPECT_EXIT(fatal_failure("from a callback"), ::testing::ExitedWithCode(2),
              "^Fatal error: exception Failure\\(\"from a callback\"\\)\n$");
  EXPECT_EQ(run_reporting_fatal_errors([] { return 3; }), 3);
}

TEST(FatalError, EndProgramExitsWithItsStatusOnceOutputIsOut) {
  EXPECT_EXIT(
      {
        std::fputs("unflushed", stdout);
        end_program(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(end_program(2), ::testing::ExitedWithCode(2), "^$");
}

}  // namespace
}  // namespace quorvel
