// The lab: the simulator run with instruments attached (event trace,
// metrics, progress line), parameters set by name, a choice of MAC, runs
// replayed from their metrics, and the other options of a study (placement
// from a file, separate random streams, runs that end with their story), and
// sweeps of many runs; the live view as in quorvel.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/live_view.hpp"
#include "instruments.hpp"
#include "options.hpp"
#include "parameter_list.hpp"
#include "run_record.hpp"
#include "sim/fatal.hpp"
#include "sim/main.hpp"
#include "sim/random.hpp"
#include "sim/stack.hpp"
#include "sweep.hpp"
#include "version.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::lab;

lab_options options;
std::unique_ptr<instruments> attached;

/// The run that -replay names, with the options that shaped it. Only the
/// options that choose outputs may come with it, and -list-params, which
/// lists the recorded run's parameters: anything else would make it another
/// run.
configuration replayed_run() {
  const auto& words = options.command_line;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-list-params") continue;
    if (!chooses_outputs_only(words[i])) {
      throw failure("-replay reruns the run recorded in " + options.replay_path + " as it was: " + words[i] +
                    " cannot be given with it (only -trace, -metrics, -progress, -noprogress and -list-params can)");
    }
    if (words[i] != "-progress" && words[i] != "-noprogress") ++i;  // the option's file
  }
  const recorded_run recorded = read_recorded_run(options.replay_path, options);
  const std::string name = words.empty() ? "quorvel-lab" : words[0];
  if (!options.list_params) {
    std::fprintf(stderr, "%s: replaying the run recorded in %s\n", name.c_str(), options.replay_path.c_str());
  }
  if (recorded.version != program_version()) {
    std::fprintf(stderr, "%s: warning: %s was recorded by version %s and this is version %s; the run may differ\n",
                 name.c_str(), options.replay_path.c_str(), recorded.version.c_str(),
                 std::string(program_version()).c_str());
  }
  return recorded.run;
}

int run_lab() {
  sweep_request sweep;
  if (read_sweep_request(options.command_line, sweep)) {
    end_program(carry_out(sweep, this_program(options.command_line[0])));
  }
  auto extra = lab_option_table(options);
  for (extra_option& o : sweep_option_table(sweep)) extra.push_back(std::move(o));  // for the usage text
  configuration run = command_line_configuration(options.command_line, extra, options.settings);
  if (!options.replay_path.empty()) run = replayed_run();
  if (options.list_params) {
    std::fputs(parameter_list(run).c_str(), stdout);
    end_program(0);
  }

  apply_configuration(run);
  if (options.streams) seed_random_streams(run.seed);
  attached = make_instruments(options, run);
  active_observer = attached.get();
  before_fatal_exit = observe_fatal_error;  // from now on, also while the network is built
  reset_counters();
  auto nodes = options.positions.empty() ? std::make_unique<node_array>(run.values.nb_nodes)
                                         : std::make_unique<node_array>(std::span<const position>(options.positions));
  node_stack stack = model_stack();
  stack.mac = find_mac(options.mac);
  return run_main_process(*nodes, {stack, live_view});
}

}  // namespace

int main(int argc, char** argv) {
  options.command_line.assign(argv, argv + argc);
  return run_reporting_fatal_errors(run_lab);
}
