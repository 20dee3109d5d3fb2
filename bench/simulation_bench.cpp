// The cost of a simulated instant, per node: the node trees with their layers
// left empty (only the energy charge and its watch run), then the whole
// simulator, headless, on the default network and on a large one, and on the
// default network with the always-on MAC.
//
//   build/bench/bench_simulation_bench
#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"
#include "sim/energy.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"

namespace {

using namespace quorvel;
namespace k = quorvel::kernel;

void configure_with(const std::vector<std::string>& options) {
  std::vector<std::string> words{"quorvel", "-nox"};
  words.insert(words.end(), options.begin(), options.end());
  configure(words);
  reset_counters();
}

/// A node tree whose MAC, routing and application are empty processes.
k::process<> empty_node_tree(node& n) {
  auto dead = k::new_signal_without_pre();
  co_await k::until(dead, k::par_list(k::par_list(k::to_process(k::nothing()), k::to_process(k::nothing()),
                                                  k::to_process(k::nothing()), consume_energy(n)),
                                      k::to_process(k::par(k::nothing(), k::nothing())), check_energy(n, dead),
                                      k::to_process(k::nothing())));
}

k::process<> empty_layers(node_array& nodes) {
  compute_neighbors(nodes);
  sink_of_node(nodes[1]);
  co_await k::for_dopar(0, static_cast<std::int64_t>(nodes.size()) - 1, k::direction::up,
                        [&](std::int64_t i) { return empty_node_tree(nodes[static_cast<std::size_t>(i)]); });
}

/// Runs `instants` instants of `program` and reports the time per node-instant.
template <class Program>
void run(benchmark::State& state, const std::vector<std::string>& options, std::int64_t instants, Program program) {
  double node_instants = 0.0;
  for (auto _ : state) {
    configure_with(options);
    node_array nodes(parameters.nb_nodes);
    auto react = k::make_machine(program(nodes));
    for (std::int64_t t = 0; t < instants; ++t) react();
    node_instants += static_cast<double>(parameters.nb_nodes * instants);
  }
  state.counters["ns/node-instant"] = benchmark::Counter(node_instants, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EmptyLayers(benchmark::State& state) { run(state, {}, 20000, empty_layers); }
void DefaultRun(benchmark::State& state) { run(state, {}, 20000, [](node_array& n) { return quorvel::main(n); }); }
void LargeRun(benchmark::State& state) {
  run(state, {"-n", "5000"}, 5000, [](node_array& n) { return quorvel::main(n); });
}
/// The default network with the always-on MAC, until just before its nodes run out.
void AlwaysOnRun(benchmark::State& state) {
  run(state, {}, 3400, [](node_array& n) {
    node_stack stack = model_stack();
    stack.mac = find_mac("always-on");
    return quorvel::main(n, {stack});
  });
}

BENCHMARK(EmptyLayers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DefaultRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LargeRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AlwaysOnRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
