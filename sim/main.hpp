#pragma once

#include <span>
#include <string>

#include "definitions.hpp"
#include "init.hpp"
#include "kernel/process.hpp"
#include "stack.hpp"
#include "world.hpp"

namespace quorvel {

/// A process that a program runs beside the model, with the nodes and the
/// global signals (the live view): it may read everything and emit on the
/// global signals, as a user's hand would.
using attachment = kernel::process<> (*)(const node_array& nodes, world& w);

/// What a program assembles around the model for a run: every node's stack,
/// and what it attaches to the run, if anything.
struct assembly {
  node_stack stack = model_stack();
  attachment view = nullptr;
};

/// `main`: the set-up of instant 0 followed by the cloud and the wind, one
/// process tree per node, the end-of-run timer and the attached view, in
/// parallel.
kernel::process<> main(node_array& nodes, assembly parts = {});

/// The first branch of `main`: the set-up of instant 0 (neighbour lists, the
/// sink's energy, the application's set-up, the cloud's start), then, when
/// the cloud is on, the wind and the cloud until `stop_cloud`.
kernel::process<> set_up_and_environment(node_array& nodes, world& w, node_stack stack = model_stack());

/// The start-up: `configure`, the node array, then the main process on the
/// kernel. A normal run ends inside a process and never returns. `prepare`
/// is called once the parameters are frozen, before the nodes are built, and
/// gives the run's assembly (the model's stack and no view without it).
int start_up(std::span<const std::string> words, std::span<const extra_option> extra = {},
             assembly (*prepare)() = nullptr);

/// The last step of the start-up: `main` over `nodes` with `parts` on the
/// kernel, the active observer told between instants and at the end. The
/// parameters are frozen and the counters reset before.
int run_main_process(node_array& nodes, const assembly& parts = {});

}  // namespace quorvel
