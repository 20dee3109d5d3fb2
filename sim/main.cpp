#include "main.hpp"

#include <ctime>

#include "application.hpp"
#include "display/graphic.hpp"
#include "environment.hpp"
#include "fatal.hpp"
#include "kernel/await.hpp"
#include "kernel/machine.hpp"
#include "kernel/operators.hpp"
#include "kernel/preemption.hpp"
#include "mac.hpp"
#include "observe.hpp"
#include "routing.hpp"
#include "stat.hpp"

namespace quorvel {

using kernel::pause;
using kernel::process;

namespace {

double wall_clock() { return static_cast<double>(std::time(nullptr)); }

/// Branch 2: every node's process tree, node 0 first.
process<> all_nodes(node_array& nodes, world& w) {
  const auto count = static_cast<std::int64_t>(nodes.size());
  co_await kernel::for_dopar(0, count - 1, kernel::direction::up,
                             [&](std::int64_t i) { return node_tree(nodes[static_cast<std::size_t>(i)], w); });
}

/// Branch 3: after `nb_instants` instants, the statistics line and the exit.
process<> end_of_run() {
  if (parameters.nb_instants <= 0) co_return;
  const double t0 = wall_clock();
  co_await kernel::repeat(parameters.nb_instants, pause);
  const double t1 = wall_clock();
  end_stat(t0, t1);
  end_program(0);
}

/// The drawing process: one complete picture per instant.
process<> drawing(const node_array& nodes, world& w) {
  draw_init();
  for (;;) {
    draw_all(nodes, position{pre_value(w.cloud_x), pre_value(w.cloud_y)});
    co_await pause();
  }
}

/// Branch 4: the display and its keys.
process<> display(const node_array& nodes, world& w) {
  if (!parameters.graphics) co_return;
  co_await kernel::par(drawing(nodes, w), fan(w.wind_x, w.wind_y, w.stop_cloud));
}

}  // namespace

process<> set_up_and_environment(node_array& nodes, world& w) {
  compute_neighbors(nodes);
  observe(&observer::set_up, nodes);
  sink_of_node(nodes[1]);
  make_interest(nodes[1], which_nodes(nodes));
  kernel::emit_expr(w.cloud_x, parameters.cloud_start_x);
  kernel::emit_expr(w.cloud_y, parameters.cloud_start_y);
  if (parameters.cloud) {
    co_await kernel::until(w.stop_cloud,
                           kernel::par(wind(w.wind_x, w.wind_y), nuage(w.wind_x, w.wind_y, w.cloud_x, w.cloud_y)));
  }
}

process<> check_energy(node& n, kernel::pure_signal& dead) {
  for (;;) {
    if (n.energy <= 0.0) {
      if (!status(dead)) observe(&observer::death, n);
      kernel::emit_expr(dead);
    }
    co_await pause();
  }
}

process<> node_tree(node& n, world& w) {
  auto dead = kernel::new_signal();
  co_await kernel::until(dead, kernel::par_list(mac_node(n), network_node(n), check_energy(n, dead),
                                                application_interest(n, w.cloud_x, w.cloud_y)));
}

process<> main(node_array& nodes) {
  world w;
  co_await kernel::par_list(set_up_and_environment(nodes, w), all_nodes(nodes, w), end_of_run(), display(nodes, w));
}

int start_up(std::span<const std::string> words, std::span<const extra_option> extra, void (*before_run)()) {
  configure(words, extra);
  if (before_run) before_run();
  reset_counters();
  node_array nodes(parameters.nb_nodes);
  return run_main_process(nodes);
}

int run_main_process(node_array& nodes) {
  if (!active_observer) {
    kernel::run_main(main(nodes));
  } else {
    try {
      auto react = kernel::make_machine(main(nodes));
      while (!react()) active_observer->between_instants();
    } catch (...) {
      // Reported while the nodes still exist, so that the observer can still read them.
      report_fatal_error(std::current_exception());
    }
  }
  return 0;
}

}  // namespace quorvel
