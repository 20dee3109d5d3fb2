/*
 * Builds one run and drives it until a process ends the program or the main process is over.
 * `start_up` turns the words into parameters, resets the counters and builds the nodes;
 * `run_main_process` then puts `main` on the kernel, where the set-up, the node trees, the end
 * timer and the view run in parallel. They share the node array and the `world` held in `main`,
 * both by reference.
 */
#include "main.hpp"

#include <ctime>

#include "environment.hpp"
#include "fatal.hpp"
#include "kernel/await.hpp"
#include "kernel/machine.hpp"
#include "kernel/operators.hpp"
#include "kernel/preemption.hpp"
#include "observe.hpp"
#include "stat.hpp"

namespace quorvel {

using kernel::pause;
using kernel::process;

namespace {

double wall_clock() { return static_cast<double>(std::time(nullptr)); }

/// Branch 2: every node's process tree, node 0 first.
process<> all_nodes(node_array& nodes, world& w, node_stack stack) {
  const auto count = static_cast<std::int64_t>(nodes.size());
  // Both bounds are inclusive: 500 nodes run as 0 .. 499.
  co_await kernel::for_dopar(0, count - 1, kernel::direction::up,
                             [&](std::int64_t i) { return node_tree(nodes[static_cast<std::size_t>(i)], w, stack); });
}

/// Branch 3: after `nb_instants` instants, the statistics line and the exit.
process<> end_of_run() {
  // In a run without end this branch finishes at once and the others go on.
  if (parameters.nb_instants <= 0) co_return;
  const double t0 = wall_clock();
  co_await kernel::repeat(parameters.nb_instants, pause);
  const double t1 = wall_clock();
  // Must precede `end_program`: the observer's end hook counts on the statistics being written.
  end_stat(t0, t1);
  end_program(0);
}

/// Branch 4 of a run without a view.
process<> no_view(const node_array&, world&) { co_return; }

}  // namespace

process<> set_up_and_environment(node_array& nodes, world& w, node_stack stack) {
  compute_neighbors(nodes);
  observe(&observer::set_up, nodes);
  // Needs at least two nodes, the lower bound of nb_nodes.
  sink_of_node(nodes[1]);
  stack.application->set_up(nodes);
  kernel::emit_expr(w.cloud_x, parameters.cloud_start_x);
  kernel::emit_expr(w.cloud_y, parameters.cloud_start_y);
  if (parameters.cloud) {
    co_await kernel::until(w.stop_cloud,
                           kernel::par(wind(w.wind_x, w.wind_y), nuage(w.wind_x, w.wind_y, w.cloud_x, w.cloud_y)));
  }
}

process<> main(node_array& nodes, assembly parts) {
  world w;
  w.cloud_step = farthest_cloud_step();  // unless the view lets its user push the wind
  const attachment view = parts.view ? parts.view : no_view;
  co_await kernel::par_list(set_up_and_environment(nodes, w, parts.stack), all_nodes(nodes, w, parts.stack),
                            end_of_run(), view(nodes, w));
}

int start_up(std::span<const std::string> words, std::span<const extra_option> extra, assembly (*prepare)()) {
  configure(words, extra);
  const assembly parts = prepare ? prepare() : assembly{};
  reset_counters();
  // Sized from a parameter, so `configure` has to come first.
  node_array nodes(parameters.nb_nodes);
  return run_main_process(nodes, parts);
}

int run_main_process(node_array& nodes, const assembly& parts) {
  before_exit = observe_end_of_run;
  before_fatal_exit = observe_fatal_error;
  if (!active_observer) {
    kernel::run_main(main(nodes, parts));
  } else {
    try {
      // The loop stops when `react` returns true, so the hook is not called after the last
      // reaction.
      auto react = kernel::make_machine(main(nodes, parts));
      while (!react()) active_observer->between_instants();
    } catch (...) {
      // Reported while the nodes still exist, so that the observer can still read them.
      report_fatal_error(std::current_exception());
    }
  }
  return 0;
}

}  // namespace quorvel
