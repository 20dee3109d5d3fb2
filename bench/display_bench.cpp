// Instants of the default network (500 nodes) with the display on, and the X
// requests that each instant costs, next to the same run without display.
// Needs an X display; the server's drawing is included, since Xlib waits when
// the connection's buffer is full:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_display_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "display/live_view.hpp"
#include "display/window.hpp"
#include "kernel/machine.hpp"
#include "sim/definitions.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"

namespace {

void default_network(benchmark::State& state, bool display) {
  std::vector<std::string> words = {"quorvel"};
  if (!display) words.push_back("-nox");
  quorvel::configure(words);
  quorvel::reset_counters();
  quorvel::node_array nodes(quorvel::parameters.nb_nodes);
  auto react = quorvel::kernel::make_machine(quorvel::main(nodes, {quorvel::model_stack(), quorvel::live_view}));
  react();  // instant 0: the set-up, and the window opens
  const std::uint64_t first = display ? quorvel::main_window().requests_sent() : 0;
  for (auto _ : state) react();
  if (display) {
    state.counters["requests/instant"] = benchmark::Counter(
        static_cast<double>(quorvel::main_window().requests_sent() - first) / static_cast<double>(state.iterations()));
  }
  state.counters["instants/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void with_display(benchmark::State& state) { default_network(state, true); }
void without_display(benchmark::State& state) { default_network(state, false); }

}  // namespace

BENCHMARK(with_display)->Unit(benchmark::kMillisecond)->Iterations(10000)->UseRealTime();
BENCHMARK(without_display)->Unit(benchmark::kMillisecond)->Iterations(10000)->UseRealTime();
BENCHMARK_MAIN();
