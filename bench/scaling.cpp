// How the simulator's costs grow with the network, from 500 to 1 000 000
// nodes, headless (-nox) with the default options otherwise:
//   - set-up: building the node array and running instant 0 (neighbour
//     lists, the interest, every node's process tree started);
//   - ns per live node-instant over the following instants (nodes whose
//     energy is not spent, counted at the start and at the end);
//   - bytes per node: the heap in use after the set-up, divided by the nodes
//     (the kernel's pooled frames, loops and runs included);
//   - allocations per idle instant: the same node trees on a network with
//     nothing to send (no interest, no cloud), counted once they run (heap
//     allocations, and blocks the kernel's pools take from fresh memory).
//
//   build/bench/bench_scaling                 every size
//   build/bench/bench_scaling 5000 2000       5000 nodes for 2000 instants
//
// Every size runs in a process of its own, as a run of quorvel does: in one
// process, a size would get the blocks that the sizes before it gave back to
// the kernel's pools, no longer side by side as a node's records are when
// they are carved from fresh memory.
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"

// Every heap allocation of the program. The replacements pair malloc with
// free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quorvel;
namespace k = quorvel::kernel;
using seconds = std::chrono::duration<double>;

void configure_with(std::int64_t nodes, std::vector<std::string> extra) {
  std::vector<std::string> words{"quorvel", "-nox", "-n", std::to_string(nodes)};
  words.insert(words.end(), extra.begin(), extra.end());
  configure(words);
  reset_counters();
}

/// The heap in use, process frames included (they have memory of their own).
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd + k::frame_bytes();
}

/// Every allocation so far: the heap's and the frames' own.
long allocations_so_far() { return allocations.load() + static_cast<long>(k::frame_allocations()); }

std::int64_t live_nodes(const node_array& nodes) {
  std::int64_t live = 0;
  for (const node& n : nodes) live += n.energy > 0.0;
  return live;
}

/// Every node tree on a network where nothing is ever sent: no interest, no cloud.
k::process<> idle_network(node_array& nodes) {
  world w;
  compute_neighbors(nodes);
  co_await k::for_dopar(0, static_cast<std::int64_t>(nodes.size()) - 1, k::direction::up,
                        [&](std::int64_t i) { return node_tree(nodes[static_cast<std::size_t>(i)], w, model_stack()); });
}

struct figures {
  double set_up_seconds;
  double ns_per_live_node_instant;
  double bytes_per_node;
  double allocations_per_idle_instant;
};

figures measure(std::int64_t count, std::int64_t instants) {
  figures f{};
  {
    configure_with(count, {});
    const std::size_t heap_before = heap_in_use();
    const auto t0 = std::chrono::steady_clock::now();
    node_array nodes(count);
    auto react = k::make_machine(quorvel::main(nodes));
    react();
    const auto t1 = std::chrono::steady_clock::now();
    f.set_up_seconds = seconds(t1 - t0).count();
    f.bytes_per_node = static_cast<double>(heap_in_use() - heap_before) / static_cast<double>(count);

    const std::int64_t live_before = live_nodes(nodes);
    const auto t2 = std::chrono::steady_clock::now();
    for (std::int64_t t = 0; t < instants; ++t) react();
    const auto t3 = std::chrono::steady_clock::now();
    const double live = 0.5 * static_cast<double>(live_before + live_nodes(nodes)) * static_cast<double>(instants);
    f.ns_per_live_node_instant = seconds(t3 - t2).count() * 1e9 / live;
  }
  {
    configure_with(count, {"-noc"});
    node_array nodes(count);
    auto react = k::make_machine(idle_network(nodes));
    for (int t = 0; t < 3; ++t) react();  // the pools and lists have grown to their size
    const long before = allocations_so_far();
    const std::int64_t idle_instants = 200;
    for (std::int64_t t = 0; t < idle_instants; ++t) react();
    f.allocations_per_idle_instant = static_cast<double>(allocations_so_far() - before) / static_cast<double>(idle_instants);
  }
  return f;
}

}  // namespace

extern "C" char** environ;

/// The whole number `text` spells, or 0 if it spells none.
std::int64_t positive(const char* text) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && v > 0 ? v : 0;
}

/// Runs this program again for one size, printing that size's line; false if it failed.
bool measure_apart(std::int64_t nodes, std::int64_t instants) {
  std::string self = "/proc/self/exe", n = std::to_string(nodes), i = std::to_string(instants), row_only = "--row";
  char* argv[] = {self.data(), n.data(), i.data(), row_only.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
  struct size_and_length {
    std::int64_t nodes;
    std::int64_t instants;
  };
  const bool row_only = argc == 4 && std::string(argv[3]) == "--row";
  if (argc != 1 && argc != 3 && !row_only) {
    std::fprintf(stderr, "usage: bench_scaling [NODES INSTANTS]\n");
    return 2;
  }
  const size_and_length r = argc == 1 ? size_and_length{} : size_and_length{positive(argv[1]), positive(argv[2])};
  if (argc != 1 && (r.nodes < 2 || r.instants < 1)) {
    std::fprintf(stderr, "bench_scaling: NODES must be a whole number of at least 2, INSTANTS at least 1\n");
    return 2;
  }
  if (!row_only) {
    std::printf("%10s %9s %12s %22s %15s %28s\n", "nodes", "instants", "set-up (s)", "ns/live node-instant",
                "bytes/node", "allocations/idle instant");
    std::fflush(stdout);
  }
  if (argc == 1) {
    const size_and_length sizes[] = {{500, 5000}, {5000, 5000}, {50000, 1000}, {100000, 500}, {1000000, 100}};
    for (const auto& size : sizes) {
      if (!measure_apart(size.nodes, size.instants)) {
        std::fprintf(stderr, "bench_scaling: the run of %lld nodes failed\n", static_cast<long long>(size.nodes));
        return 1;
      }
    }
    return 0;
  }
  const figures f = measure(r.nodes, r.instants);
  std::printf("%10lld %9lld %12.3f %22.1f %15.0f %28.2f\n", static_cast<long long>(r.nodes),
              static_cast<long long>(r.instants), f.set_up_seconds, f.ns_per_live_node_instant, f.bytes_per_node,
              f.allocations_per_idle_instant);
  return 0;
}
