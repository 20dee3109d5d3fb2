// The lab: the simulator run with instruments attached (event trace,
// metrics, progress line), which write what they saw, and a choice of MAC.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "display/live_view.hpp"
#include "instruments.hpp"
#include "options.hpp"
#include "sim/fatal.hpp"
#include "sim/main.hpp"

namespace {

std::vector<std::string> words;
quorvel::lab::lab_options options;
std::unique_ptr<quorvel::lab::instruments> attached;

/// Called once the parameters are frozen: the instruments, the chosen
/// stack and the live view.
quorvel::assembly attach_instruments() {
  // The seed is not among the parameters: read the command line again (it
  // gives the same answer) into options that are thrown away.
  quorvel::lab::lab_options again;
  const auto run =
      std::get<quorvel::configuration>(quorvel::read_command_line(words, quorvel::lab::lab_option_table(again)));
  attached = quorvel::lab::make_instruments(options, run);
  quorvel::active_observer = attached.get();
  return {quorvel::lab::stack_of(options), quorvel::live_view};
}

}  // namespace

int main(int argc, char** argv) {
  words.assign(argv, argv + argc);
  const auto extra = quorvel::lab::lab_option_table(options);
  return quorvel::run_reporting_fatal_errors([&] { return quorvel::start_up(words, extra, attach_instruments); });
}
