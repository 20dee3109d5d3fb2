// Loops of `every_instant` against the same loops written as processes that
// pause: in random programs the two must give the same journal, instant by
// instant. Loops of one scope run as trains; the programs make the bodies
// wake processes that run between two loops of a train (waiters of the root,
// which wake at once, and of scopes tested earlier in the instant), some of
// which pause in the loops' own scope, so that trains split and form again;
// loops start late, and scopes are killed with the loops in them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using lines = std::vector<std::string>;

struct program_world {
  journal log;
  pure_signal signals[3] = {new_signal(), new_signal(), new_signal()};
  pure_signal kills[2] = {new_signal(), new_signal()};
  bool as_every_instant = false;
};

/// A loop's body emits `signal` in the instants where instant % period == phase.
struct emission {
  pure_signal* signal;
  std::int64_t period;
  std::int64_t phase;
};

process<> looping(program_world& w, std::string name, int delay, std::vector<emission> emits) {
  for (int i = 0; i < delay; ++i) co_await pause();
  auto body = [&w, name, emits] {
    w.log(name);
    for (const emission& e : emits) {
      if (instant() % e.period == e.phase) emit_expr(*e.signal);
    }
  };
  if (w.as_every_instant) {
    co_await every_instant(body);
  } else {
    for (;;) {
      body();
      co_await pause();
    }
  }
}

/// Wakes on `first`; then pauses, or waits on `then` in the same instant.
process<> waiting(program_world& w, std::string name, pure_signal& first, pure_signal* then) {
  for (;;) {
    co_await await_immediate_one(first);
    w.log(name + " woken");
    if (then) {
      co_await await_immediate_one(*then);
      w.log(name + " woken again");
    }
    co_await pause();
  }
}

/// Builds a random par_list of loops, waiters and killable scopes.
class program_maker {
 public:
  program_maker(program_world& w, unsigned seed) : w_(w), pick_(seed) {}

  process<> make(int depth) {
    std::vector<process<>> branches;
    const int count = 2 + below(4);
    for (int i = 0; i < count; ++i) {
      const int kind = below(depth < 2 ? 6 : 5);
      if (kind < 3) {
        branches.push_back(make_loop());
      } else if (kind < 5) {
        pure_signal& first = w_.signals[below(3)];
        pure_signal* then = below(3) == 0 ? &w_.signals[below(3)] : nullptr;
        branches.push_back(waiting(w_, next_name('w'), first, then));
      } else {
        branches.push_back(until(w_.kills[below(2)], make(depth + 1)));
      }
    }
    return par_list(std::move(branches));
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(pick_); }
  std::string next_name(char kind) {
    std::string name(1, kind);
    name += std::to_string(names_++);
    return name;
  }

  process<> make_loop() {
    std::vector<emission> emits;
    for (int k = below(3); k > 0; --k) {
      const std::int64_t period = 1 + below(3);
      emits.push_back({&w_.signals[below(3)], period, below(static_cast<int>(period))});
    }
    if (below(6) == 0) emits.push_back({&w_.kills[below(2)], 1000, 3 + below(8)});  // one kill, some instants in
    const int delays[] = {0, 0, 0, 1, 2};
    return looping(w_, next_name('l'), delays[below(5)], std::move(emits));
  }

  program_world& w_;
  std::mt19937 pick_;
  int names_ = 0;
};

lines run_random_program(unsigned seed, bool as_every_instant) {
  program_world w;
  w.as_every_instant = as_every_instant;
  program_maker maker(w, seed);
  run_for(14, maker.make(0));
  return w.log.lines();
}

TEST(EveryInstant, RandomProgramsRunTheirLoopsWherePausingLoopsWould) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const lines paused = run_random_program(seed, false);
    ASSERT_EQ(run_random_program(seed, true), paused) << "seed " << seed;
  }
}

}  // namespace
}  // namespace quorvel::kernel
