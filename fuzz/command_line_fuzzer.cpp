// libFuzzer target: any argument vector gives a configuration, a command-line
// error with its text and exit status, or one of the two fatal errors.
#include <cstdio>
#include <cstdlib>

#include "command_line_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto finding = quorvel::fuzz::check_command_line(data, size)) {
    std::fprintf(stderr, "finding: %s\n", finding->c_str());
    std::abort();
  }
  return 0;
}
