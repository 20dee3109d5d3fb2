// The reactive kernel's costs, each next to a baseline in the same run that
// makes the same number of indirect calls through a flat array.
//
//   build/bench/bench_kernel_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "kernel/kernel.hpp"

// Every heap allocation of the program, to show that a running instant makes
// none. The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};
std::atomic<long> allocated_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quorvel::kernel;
using quorvel::kernel::pause;

std::vector<long> calls;
__attribute__((noinline)) void count_call(long& c) { ++c; }

/// The baseline: one indirect call per element of a flat array.
void Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  calls.assign(n, 0);
  std::vector<void (*)(long&)> table(n, &count_call);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) table[i](calls[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Runs `instants` instants of `main` for timing; reports per-item cost,
/// heap allocations per instant once running, and bytes per item that the
/// started processes hold: what they took from the heap, and from the pooled
/// memory of frames and records (which takes large chunks, not counted
/// above).
template <class Main>
void measure(benchmark::State& state, Main main) {
  const long items = state.range(0);
  const long bytes_before = allocated_bytes.load();
  const auto pooled_before = static_cast<long>(frame_bytes());
  auto react = make_machine(main(items));
  react();  // instant 0 starts everything
  react();
  const long start_bytes = allocated_bytes.load() - bytes_before + static_cast<long>(frame_bytes()) - pooled_before;
  const long allocations_before = allocations.load();
  long instants = 0;
  for (auto _ : state) {
    react();
    ++instants;
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["allocs/instant"] = static_cast<double>(allocations.load() - allocations_before) / static_cast<double>(instants);
  state.counters["bytes/process"] = static_cast<double>(start_bytes) / static_cast<double>(items);
}

// (a) N processes, each a `loop` of `pause`: cost per activation.
void Pausing(benchmark::State& state) {
  measure(state, [](long n) {
    return for_dopar(1, n, direction::up, [](std::int64_t) { return loop(pause); });
  });
}

// (b) N processes blocked inside `until` scopes on signals never emitted:
// each is filed in its scope again at every end of instant.
struct blocked_world {
  std::deque<pure_signal> never;
  explicit blocked_world(long n) {
    for (long i = 0; i < 2 * n; ++i) never.emplace_back(emission_list<unit>{}, put_in_front_of_empty{});
  }
};
std::unique_ptr<blocked_world> world;
void BlockedInScopes(benchmark::State& state) {
  world = std::make_unique<blocked_world>(state.range(0));
  measure(state, [](long n) {
    return for_dopar(0, n - 1, direction::up, [](std::int64_t i) {
      auto& w = *world;
      return until(w.never[static_cast<std::size_t>(2 * i)], to_process(await_one(w.never[static_cast<std::size_t>(2 * i + 1)])));
    });
  });
}

// (c) One emission per instant waking N waiters in the root scope.
void WakeUp(benchmark::State& state) {
  static pure_signal s = new_signal();
  measure(state, [](long n) {
    auto waiter = [](std::int64_t) -> process<> {
      for (;;) {
        co_await await_immediate_one(s);
        co_await pause();
      }
    };
    auto emitter = []() -> process<> {
      for (;;) {
        co_await pause();
        emit_expr(s);
      }
    };
    return par(for_dopar(1, n, direction::up, waiter), emitter());
  });
}

// (d) Starting a small seq/par process: N starts in every instant.
void StartSmallProcess(benchmark::State& state) {
  measure(state, [](long n) {
    return loop([n] {
      return seq(repeat(n, [] { return par(seq(nothing(), nothing()), nothing()); }), pause());
    });
  });
}

BENCHMARK(Baseline)->Arg(100)->Arg(1000)->Arg(100000);
BENCHMARK(Pausing)->Arg(100)->Arg(1000)->Arg(100000);
BENCHMARK(BlockedInScopes)->Arg(100)->Arg(1000)->Arg(100000);
BENCHMARK(WakeUp)->Arg(1000)->Arg(100000);
BENCHMARK(StartSmallProcess)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
