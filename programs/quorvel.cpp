// The simulator: runs one simulation as the command line describes it, the
// model's stack in every node and the live view attached.
#include <string>
#include <vector>

#include "display/live_view.hpp"
#include "sim/fatal.hpp"
#include "sim/main.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  return quorvel::run_reporting_fatal_errors([&] {
    return quorvel::start_up(words, {}, [] { return quorvel::assembly{quorvel::model_stack(), quorvel::live_view}; });
  });
}
