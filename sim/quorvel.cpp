// The simulator: runs one simulation as the command line describes it.
#include <string>
#include <vector>

#include "fatal.hpp"
#include "main.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  return quorvel::run_reporting_fatal_errors([&] { return quorvel::start_up(words); });
}
