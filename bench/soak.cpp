// Soak run: the default network (500 nodes, no display) for a million
// instants in this process, watching the memory. Nothing may grow per
// instant: the peak resident size after 10^5 and after 10^6 instants is the
// same, and once the interest flood and the alerts are over the number of
// live heap allocations no longer changes from one instant to the next.
//
// Every heap allocation of the program goes through the counting operator
// new and delete below.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel/machine.hpp"
#include "sim/definitions.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"

namespace {

// Constant-initialised, so allocations made by static initialisers before main are counted too.
// Relaxed ordering is enough because these are plain tallies that guard no other data.
std::atomic<std::int64_t> live_allocations{0};
std::atomic<std::int64_t> all_allocations{0};

// Returns memory that free can take back in both branches, which release relies on. An alignment
// of 0, the default, goes to malloc. A zero size is raised so that the caller still gets a real
// block, and the counters move only once the allocation has succeeded.
void* allocate(std::size_t size, std::size_t alignment = 0) {
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size == 0 ? alignment : size) != 0) p = nullptr;
  } else {
    p = std::malloc(size == 0 ? 1 : size);
  }
  if (!p) throw std::bad_alloc();
  live_allocations.fetch_add(1, std::memory_order_relaxed);
  all_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void release(void* p) noexcept {
  // Deleting null is legal and matches no allocation, so counting it would pull the live count
  // below the truth.
  if (!p) return;
  live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// The forms of new and delete below are replaced as a set: a block taken through one of them and
// given back to a library version would leave the live count wrong for good.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Tied to the last checkpoint and to the 900'000 divisor in soak: with fewer instants live_at
// would be shorter than checkpoints, and live_at[5] would be out of range.
constexpr std::int64_t instants = 1'000'000;

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, so two equal readings
// mean that no new peak came between them.
std::int64_t peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void soak(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::string> words{"bench_soak", "-nox", "-n", "500"};
    quorvel::configure(words);
    quorvel::reset_counters();
    // Needs configure to have set nb_nodes, and is declared before the machine so that it is
    // destroyed after it.
    quorvel::node_array nodes(quorvel::parameters.nb_nodes);
    auto react = quorvel::kernel::make_machine(quorvel::main(nodes));

    // Ascending, so that live_at[i] belongs to checkpoints[i]; the counters below read index 3 for
    // 100'000 and index 5 for 1'000'000.
    const std::vector<std::int64_t> checkpoints{1'000, 10'000, 20'000, 100'000, 500'000, 1'000'000};
    std::vector<std::int64_t> live_at;
    std::int64_t rss_at_1e5 = 0;
    std::int64_t last_change = 0;       // the last instant after which the live count differed
    std::int64_t allocations_at_1e5 = 0;
    std::int64_t previous = live_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t t = 1; t <= instants; ++t) {
      // Leaving here also avoids reading live_at below, which would lack its later entries.
      if (react()) {
        state.SkipWithError("the main process ended");
        return;
      }
      const std::int64_t live = live_allocations.load(std::memory_order_relaxed);
      // Compares totals only: an instant that frees as many blocks as it allocates does not count
      // as a change.
      if (live != previous) last_change = t;
      previous = live;
      // The first push_back allocates after live was read, so it shows up as a change in instant
      // 1001. Later growth swaps one block for another and leaves the live count as it was, even
      // at 500'000.
      if (std::find(checkpoints.begin(), checkpoints.end(), t) != checkpoints.end()) live_at.push_back(live);
      if (t == 100'000) {
        rss_at_1e5 = peak_resident_kib();
        allocations_at_1e5 = all_allocations.load();
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t rss_at_1e6 = peak_resident_kib();
    // Spread over the 1'000'000 - 100'000 instants after the first reading: 9'000 allocations in
    // that stretch would give 0.010.
    const double churn = static_cast<double>(all_allocations.load() - allocations_at_1e5) / 900'000.0;

    std::printf("soak: 500 nodes, -nox, %lld instants in %.1f s (%.0f ns per instant)\n",
                static_cast<long long>(instants), seconds, seconds * 1e9 / static_cast<double>(instants));
    std::printf("  peak resident size: %lld KiB after 10^5 instants, %lld KiB after 10^6\n",
                static_cast<long long>(rss_at_1e5), static_cast<long long>(rss_at_1e6));
    std::printf("  live heap allocations:");
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
      std::printf(" %lld at %lld;", static_cast<long long>(live_at[i]), static_cast<long long>(checkpoints[i]));
    }
    std::printf("\n  the live count last changed in instant %lld; allocations per instant after 10^5: %.3f\n",
                static_cast<long long>(last_change), churn);

    state.counters["rss_kib_1e5"] = static_cast<double>(rss_at_1e5);
    state.counters["rss_kib_1e6"] = static_cast<double>(rss_at_1e6);
    state.counters["live_1e5"] = static_cast<double>(live_at[3]);
    state.counters["live_1e6"] = static_cast<double>(live_at[5]);
    state.counters["last_change"] = static_cast<double>(last_change);
    state.counters["allocs_per_instant"] = churn;
    if (rss_at_1e6 != rss_at_1e5) state.SkipWithError("the peak resident size grew after 10^5 instants");
    // A last change in instant 99'999 passes, one in instant 100'000 fails.
    if (last_change >= 100'000) state.SkipWithError("the live allocation count still changes after 10^5 instants");
  }
}

// One iteration only, because the peak belongs to the whole process: a second one would start from
// the first one's peak, which could hide its own growth.
BENCHMARK(soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
