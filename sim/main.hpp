#pragma once

#include <span>
#include <string>

#include "definitions.hpp"
#include "init.hpp"
#include "kernel/process.hpp"
#include "kernel/signal.hpp"

namespace quorvel {

/// The global signals, declared by `main` and living for the whole run.
struct world {
  float_signal cloud_x = new_float_signal();
  float_signal cloud_y = new_float_signal();
  float_signal wind_x = new_float_signal();
  float_signal wind_y = new_float_signal();
  kernel::pure_signal stop_cloud = kernel::new_signal();
};

/// `main`: the set-up of instant 0 followed by the cloud and the wind, one
/// process tree per node, the end-of-run timer and the display, in parallel.
kernel::process<> main(node_array& nodes);

/// The first branch of `main`: the set-up of instant 0 (neighbour lists, the
/// sink's energy and interest, the cloud's start), then, when the cloud is
/// on, the wind and the cloud until `stop_cloud`.
kernel::process<> set_up_and_environment(node_array& nodes, world& w);

/// One node's processes, until its energy is spent.
kernel::process<> node_tree(node& n, world& w);

/// `check_energy`: emits the node's death signal in every instant in which
/// its energy is spent (a NaN energy never is).
kernel::process<> check_energy(node& n, kernel::pure_signal& dead);

/// The start-up: `configure`, the node array, then the main process on the
/// kernel. A normal run ends inside a process and never returns. `before_run`
/// is called once the parameters are frozen, before the nodes are built.
int start_up(std::span<const std::string> words, std::span<const extra_option> extra = {},
             void (*before_run)() = nullptr);

/// The last step of the start-up: `main` over `nodes` on the kernel, the
/// active observer told between instants. The parameters are frozen and the
/// counters reset before.
int run_main_process(node_array& nodes);

}  // namespace quorvel
