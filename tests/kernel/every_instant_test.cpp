// Loops of `every_instant` against the same loops written as processes that
// pause: in random programs the two must give the same journal, instant by
// instant, whether the loops are awaited by a process or stand alone as
// processes without frames (and then so do the loops that wait on a signal,
// `loop_await_one` and `loop_await_all`, against the processes that loop
// around `await_one` and `await_all`). Loops of one scope run as trains; the programs
// make the bodies wake processes that run between two loops of a train
// (waiters of the root, which wake at once, and of scopes tested earlier in
// the instant), some of which pause in the loops' own scope, so that trains
// split and form again; loops start late, and scopes are killed with the
// loops in them. Quiet programs emit rarely, so that scopes whose instants are
// one train and one run of blocked processes rest for a few instants at a
// time, and are woken up after their train has run, by a pause, a process
// that blocks again, a value reader and a process that opens a scope; with
// bodies that act only when they emit and say when that is, their trains
// sleep in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using lines = std::vector<std::string>;

/// How a program writes its loops.
enum class loop_form { pausing, awaited, frameless };

struct program_world {
  journal log;
  pure_signal signals[3] = {new_signal(), new_signal(), new_signal()};
  pure_signal kills[2] = {new_signal(), new_signal()};
  loop_form form = loop_form::pausing;
  bool quiet = false;
  /// The loops' bodies do something only in the instants in which they emit,
  /// and say so (`due_at`): those of `every_instant` sleep in between.
  bool sleepy = false;
};

/// A loop's body emits `signal` in the instants where instant % period == phase.
struct emission {
  pure_signal* signal;
  std::int64_t period;
  std::int64_t phase;
};

/// The body of a loop, called at every instant.
std::function<void()> every_call_body(program_world& w, std::string name, std::vector<emission> emits) {
  return [&w, name, emits] {
    w.log(name);
    for (const emission& e : emits) {
      if (instant() % e.period == e.phase) emit_expr(*e.signal);
    }
  };
}

/// The body of a loop that only emits, and says when it next does.
std::function<due_at()> sleepy_body(program_world& w, std::string name, std::vector<emission> emits) {
  return [&w, name, emits] {
    std::int64_t next = due_at::never().instant;
    for (const emission& e : emits) {
      if (instant() % e.period == e.phase) {
        w.log(name + " emits");
        emit_expr(*e.signal);
      }
      const std::int64_t after = instant() + 1;
      next = std::min(next, after + (e.phase - after % e.period + e.period) % e.period);
    }
    return due_at{next};
  };
}

/// Calls `f` with the loop's body, as the program's loops have it.
template <class F>
auto with_loop_body(program_world& w, std::string name, std::vector<emission> emits, F f) {
  return w.sleepy ? f(sleepy_body(w, std::move(name), std::move(emits)))
                  : f(every_call_body(w, std::move(name), std::move(emits)));
}

template <class Body>
process<> looping_with(program_world& w, int delay, Body body) {
  for (int i = 0; i < delay; ++i) co_await pause();
  if (w.form == loop_form::awaited) {
    co_await every_instant(body);
  } else {
    for (;;) {
      body();
      co_await pause();
    }
  }
}

process<> looping(program_world& w, std::string name, int delay, std::vector<emission> emits) {
  return with_loop_body(w, std::move(name), std::move(emits), [&w, delay](auto body) {
    return looping_with(w, delay, std::move(body));
  });
}

/// The loop as a process of its own, after a delay that it becomes at its end.
process<> frameless_looping(program_world& w, std::string name, int delay, std::vector<emission> emits) {
  return with_loop_body(w, std::move(name), std::move(emits), [delay](auto body) -> process<> {
    auto loop = every_instant(std::move(body));
    if (delay == 0) return loop;
    return seq(repeat(delay, pause), std::move(loop));
  });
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

/// Reads `signal` at the end of every instant in which it is present: a
/// waiting loop when the program's loops have no frames.
process<> reading(program_world& w, std::string name, pure_signal& signal) {
  auto body = [&w, name](const pure_signal::value_type& heard) { w.log(name + " read " + std::to_string(heard.size())); };
  if (w.form == loop_form::frameless) return loop_await_all(signal, body);
  return [](pure_signal& s, auto body) -> process<> {
    for (;;) {
      const auto heard = co_await await_all(s);
      body(heard);
    }
  }(signal, body);
}

/// Takes `signal` in every instant in which it is present, and goes on at the
/// next, emitting `then` if there is one: a waiting loop when the program's
/// loops have no frames.
process<> taking(program_world& w, std::string name, pure_signal& signal, pure_signal* then) {
  auto body = [&w, name, then] {
    w.log(name + " took");
    if (then) emit_expr(*then);
  };
  if (w.form == loop_form::frameless) return loop_await_one(signal, body);
  return [](pure_signal& s, auto body) -> process<> {
    for (;;) {
      co_await await_one(s);
      body();
    }
  }(signal, body);
}

/// Pauses three instants, then says so.
process<> pausing_inside(program_world& w, std::string name) {
  for (int i = 0; i < 3; ++i) co_await pause();
  w.log(name + " inside");
}

/// Wakes on `first`, then pauses a few instants inside a scope of its own.
process<> opening(program_world& w, std::string name, pure_signal& first, pure_signal& kill) {
  for (;;) {
    co_await await_immediate_one(first);
    w.log(name + " woken");
    co_await until(kill, pausing_inside(w, name));
    w.log(name + " out");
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
      } else if (kind < 5 && w_.quiet && below(3) == 0) {
        if (below(2) == 0) {
          branches.push_back(reading(w_, next_name('r'), w_.signals[below(3)]));
        } else {
          branches.push_back(opening(w_, next_name('o'), w_.signals[below(3)], w_.kills[below(2)]));
        }
      } else if (kind < 5) {
        pure_signal& first = w_.signals[below(3)];
        pure_signal* then = below(3) == 0 ? &w_.signals[below(3)] : nullptr;
        if (below(3) == 0) {
          branches.push_back(taking(w_, next_name('t'), first, then));
        } else {
          branches.push_back(waiting(w_, next_name('w'), first, then));
        }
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
      const std::int64_t quiet_periods[] = {4, 6, 9, 13};
      const std::int64_t period = w_.quiet ? quiet_periods[below(4)] : 1 + below(3);
      emits.push_back({&w_.signals[below(3)], period, below(static_cast<int>(period))});
    }
    if (below(6) == 0) emits.push_back({&w_.kills[below(2)], 1000, 3 + below(8)});  // one kill, some instants in
    const int delays[] = {0, 0, 0, 1, 2};
    const auto make = w_.form == loop_form::frameless ? frameless_looping : looping;
    return make(w_, next_name('l'), delays[below(5)], std::move(emits));
  }

  program_world& w_;
  std::mt19937 pick_;
  int names_ = 0;
};

lines run_random_program(unsigned seed, loop_form form, bool quiet = false, bool sleepy = false) {
  program_world w;
  w.form = form;
  w.quiet = quiet;
  w.sleepy = sleepy;
  program_maker maker(w, seed);
  run_for(quiet ? 40 : 14, maker.make(0));
  return w.log.lines();
}

TEST(EveryInstant, RandomProgramsRunTheirLoopsWherePausingLoopsWould) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const lines paused = run_random_program(seed, loop_form::pausing);
    ASSERT_EQ(run_random_program(seed, loop_form::awaited), paused) << "seed " << seed;
    ASSERT_EQ(run_random_program(seed, loop_form::frameless), paused) << "seed " << seed << ", loops without frames";
  }
}

TEST(EveryInstant, QuietProgramsRunTheirLoopsWherePausingLoopsWould) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const lines paused = run_random_program(seed, loop_form::pausing, true);
    ASSERT_EQ(run_random_program(seed, loop_form::awaited, true), paused) << "seed " << seed;
    ASSERT_EQ(run_random_program(seed, loop_form::frameless, true), paused) << "seed " << seed << ", loops without frames";
  }
}

// The same quiet programs, whose loops do something only when they emit and
// say when that is next: the loops of `every_instant` sleep in between, in
// scopes that rest, and are woken up by the same processes, kills and scopes.
TEST(EveryInstant, QuietProgramsWhoseLoopsSleepRunThemWherePausingLoopsWould) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const lines paused = run_random_program(seed, loop_form::pausing, true, true);
    ASSERT_EQ(run_random_program(seed, loop_form::awaited, true, true), paused) << "seed " << seed;
    ASSERT_EQ(run_random_program(seed, loop_form::frameless, true, true), paused)
        << "seed " << seed << ", loops without frames";
  }
}

// A scope whose blocked process is woken after its run's test, and then
// ends, holds a run without members: the run is given back at its next test,
// whether the scope rested already (the process woken at instant 3) or is
// to rest from then on (woken at instant 0, when the scope is new).
TEST(EveryInstant, ARestingScopeGivesBackTheRunItsLastMemberLeft) {
  if (!detail::pooled_memory::pools) GTEST_SKIP() << "records come from the ordinary heap";
  for (const std::int64_t woken_at : {0, 3}) {
    journal log;
    auto go = new_signal();
    auto never = new_signal();
    std::size_t with_the_run = 0;
    std::size_t after = 0;
    auto resting = [&]() -> process<> {
      co_await until(never, par(every_instant([] {}), [&]() -> process<> {
                       co_await await_immediate_one(go);
                       log("woken");
                     }()));
    };
    auto emitting = [&]() -> process<> {  // in a scope opened later: runs after the resting scope's train
      co_await until(never, [&]() -> process<> {
        co_await repeat(woken_at, pause);
        with_the_run = detail::instant_heap.bytes_in_use();
        emit_expr(go);
        co_await repeat(2, pause);
        after = detail::instant_heap.bytes_in_use();
        for (;;) co_await pause();
      }());
    };
    run_for(6, par(resting(), emitting()));
    EXPECT_EQ(log.lines(), (lines{std::to_string(woken_at) + " woken"}));
    constexpr std::size_t granule = detail::instant_heap_alignment;
    EXPECT_EQ(with_the_run - after, (sizeof(blocked_run) + granule - 1) / granule * granule)
        << "woken at " << woken_at;  // one block, rounded up to its class
  }
}

// In one instant, after a resting scope's train has run, a loop of a scope
// opened later wakes one of its blocked processes, which pauses (waking the
// scope up), and the loop behind it wakes the other: both blocked at this
// instant's test of their run, so both go on at once.
TEST(EveryInstant, BlockedProcessesOfAScopeThatWokeUpGoOnAtOnce) {
  journal log;
  auto first = new_signal();
  auto second = new_signal();
  auto never = new_signal();
  auto blocked = [&](pure_signal& s, std::string name) -> process<> {
    co_await await_immediate_one(s);
    log(name);
    co_await pause();
    log(name + " after a pause");
  };
  auto emit_at_3 = [](pure_signal& s) {
    return every_instant([&s] {
      if (instant() == 3) emit_expr(s);
    });
  };
  run_for(6, par(until(never, par(every_instant([] {}), par(blocked(first, "first"), blocked(second, "second")))),
                 until(never, par(emit_at_3(first), emit_at_3(second)))));
  EXPECT_EQ(log.lines(), (lines{"3 first", "3 second", "4 first after a pause", "4 second after a pause"}));
}

// A resting scope whose blocked process, woken after the scope's turn, opens
// a scope of its own (filing nothing in the resting one) wakes up at the end
// of the instant; in an instant in which its parent drops the places of
// closed children, it still knows that its turn came before.
TEST(EveryInstant, ARestingScopeThatOpenedAScopeWakesUpAsItsParentDropsClosedPlaces) {
  journal log;
  auto go = new_signal();
  auto never = new_signal();
  auto closing = [&]() -> process<> {  // closes at 3, before the resting scope's turn
    co_await until(never, [&]() -> process<> { co_await repeat(3, pause); }());
  };
  auto resting = [&]() -> process<> {
    co_await until(never, par(every_instant([] { return due_at::never(); }), [&]() -> process<> {
                     co_await await_immediate_one(go);
                     log("woken");
                     co_await until(never, [&]() -> process<> {
                       co_await pause();
                       log("inside");
                     }());
                     log("out");
                   }()));
  };
  auto emitting = [&]() -> process<> {  // in a scope opened later: after the resting scope's turn
    co_await until(never, [&]() -> process<> {
      co_await repeat(3, pause);
      emit_expr(go);
      for (;;) co_await pause();
    }());
  };
  run_for(6, par_list(closing(), closing(), closing(), resting(), emitting()));
  EXPECT_EQ(log.lines(), (lines{"3 woken", "4 inside", "4 out"}));
}

// Sibling scopes that rest one behind the other keep their trains linked from
// instant to instant, and the end of the instant does not visit them; when
// some are killed while they rest (one, or several side by side or apart, so
// many at times that their parent drops their places from its children), the
// others go on in their order. The kills come from a loop of the first scope,
// which runs before the others, or of a scope opened after the eight.
TEST(EveryInstant, RestingSiblingsGoOnInOrderWhenSomeOfThemAreKilled) {
  constexpr int scopes = 8;
  constexpr std::int64_t instants = 12;
  struct kill {
    int scope;
    std::int64_t at;
  };
  struct kill_case {
    std::vector<kill> kills;
    bool by_the_first;  // else by a scope opened after the eight
  };
  const kill_case cases[] = {
      {{{3, 5}}, true},
      {{{3, 5}}, false},
      {{{2, 5}, {3, 5}}, true},
      {{{7, 5}}, true},
      {{{0, 5}}, false},
      {{{1, 5}, {4, 5}, {6, 5}}, false},
      {{{2, 4}, {5, 6}, {3, 8}, {6, 8}, {1, 9}, {7, 10}}, true},
      {{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}, false},
  };
  for (const kill_case& c : cases) {
    journal log;
    std::deque<pure_signal> kills;  // signals do not move
    for (int k = 0; k < scopes; ++k) kills.emplace_back(pure_signal::value_type{}, put_in_front_of_empty{});
    auto never = new_signal();
    auto kill_them = [&] {
      for (const kill& k : c.kills) {
        if (instant() == k.at) emit_expr(kills[static_cast<std::size_t>(k.scope)]);
      }
    };
    auto resting = [&](int k) -> process<> {
      std::string name(1, 's');
      name += std::to_string(k);
      auto body = [&log, name, kill = k == 0 && c.by_the_first ? kill_them : std::function<void()>{}] {
        log(name);
        if (kill) kill();
      };
      return until(kills[static_cast<std::size_t>(k)],
                   par(every_instant(body), [](pure_signal& s) -> process<> { co_await await_one(s); }(never)));
    };
    std::vector<process<>> branches;
    for (int k = 0; k < scopes; ++k) branches.push_back(resting(k));
    if (!c.by_the_first) branches.push_back(until(never, process<>(every_instant(kill_them))));
    run_for(instants, par_list(std::move(branches)));
    lines expected;
    for (std::int64_t i = 0; i < instants; ++i) {
      for (int k = 0; k < scopes; ++k) {
        const auto killed = std::find_if(c.kills.begin(), c.kills.end(), [k](const kill& x) { return x.scope == k; });
        if (killed != c.kills.end() && i > killed->at) continue;
        std::string line = std::to_string(i);
        line += " s";
        line += std::to_string(k);
        expected.push_back(line);
      }
    }
    std::string which;
    for (const kill& k : c.kills) {
      which += ' ';
      which += std::to_string(k.scope);
      which += '@';
      which += std::to_string(k.at);
    }
    EXPECT_EQ(log.lines(), expected) << "killed:" << which << (c.by_the_first ? ", by the first" : ", by a later scope");
  }
}

// Enough resting siblings that their stretch fetches ahead of its turns: each
// scope's train sleeps between its own instants, and the trains wake at them
// in the order of the scopes.
TEST(EveryInstant, ManyRestingSiblingsWakeAtTheirInstantsInTheirOrder) {
  constexpr int scopes = 20000;
  constexpr std::int64_t instants = 12;
  constexpr std::int64_t period = 5;
  std::vector<std::pair<std::int64_t, int>> woke;
  auto never = new_signal();
  auto resting = [&](int k) -> process<> {
    auto body = [&woke, k] {
      if ((instant() + k) % period == 0) woke.emplace_back(instant(), k);
      const std::int64_t after = instant() + 1;
      return due_at{after + (period - (after + k) % period) % period};
    };
    return until(never, par(every_instant(body), [](pure_signal& s) -> process<> { co_await await_one(s); }(never)));
  };
  std::vector<process<>> branches;
  for (int k = 0; k < scopes; ++k) branches.push_back(resting(k));
  run_for(instants, par_list(std::move(branches)));
  std::vector<std::pair<std::int64_t, int>> expected;
  for (std::int64_t i = 0; i < instants; ++i) {
    for (int k = 0; k < scopes; ++k) {
      if ((i + k) % period == 0) expected.emplace_back(i, k);
    }
  }
  EXPECT_EQ(woke, expected);
}

// A loop standing alone goes wherever a process goes, runs there as the
// process awaiting it would, and has no frame of its own: every form below
// gives the journal written beside it, and leaves alive only the frames of
// the operators around the loop (none for the loop itself, nor for a par).
TEST(EveryInstant, ALoopStandsAloneWhereverAProcessGoes) {
  using make_loop = process<> (*)(journal&, pure_signal& kill);
  struct form {
    const char* name;
    make_loop make;
    lines expected;
    std::size_t frames_at_the_end;  // beside those of the test's own processes
  };
  const form forms[] = {
      {"alone", [](journal& log, pure_signal&) -> process<> { return every_instant([&log] { log("x"); }); },
       {"0 x", "1 x", "2 x", "3 x"}, 0},
      {"alone, given its subject (the journal), which it passes to its body",
       [](journal& log, pure_signal&) -> process<> { return every_instant(log, [](journal& j) { j("x"); }); },
       {"0 x", "1 x", "2 x", "3 x"}, 0},
      {"after a pause, in place of the seq",
       [](journal& log, pure_signal&) -> process<> { return seq(pause(), every_instant([&log] { log("x"); })); },
       {"1 x", "2 x", "3 x"}, 0},
      {"the branch that if_then_else takes",
       [](journal& log, pure_signal&) -> process<> {
         return if_then_else(true, every_instant([&log] { log("x"); }), every_instant([&log] { log("never"); }));
       },
       {"0 x", "1 x", "2 x", "3 x"}, 0},
      {"a branch of par", [](journal& log, pure_signal&) { return par(every_instant([&log] { log("x"); }), nothing()); },
       {"0 x", "1 x", "2 x", "3 x"}, 1},  // that of `nothing`, which has terminated (the par has none)
      {"two branches of par, one train, each loop given its own subject",
       [](journal& log, pure_signal&) {
         static const std::string a = "a", b = "b";
         const auto say = [&log](const std::string& what) { log(what); };
         return par(every_instant(a, say), every_instant(b, say));
       },
       {"0 a", "0 b", "1 a", "1 b", "2 a", "2 b", "3 a", "3 b"}, 0},
      {"awaited by a process",
       [](journal& log, pure_signal&) -> process<> {
         log("before");
         co_await process<>(every_instant([&log] { log("x"); }));
       },
       {"0 before", "0 x", "1 x", "2 x", "3 x"}, 1},
      {"awaited in place, given its subject",
       [](journal& log, pure_signal&) -> process<> {
         log("before");
         co_await every_instant(log, [](journal& j) { j("x"); });
       },
       {"0 before", "0 x", "1 x", "2 x", "3 x"}, 1},
      {"the body of until, aborted at the end of instant 1",
       [](journal& log, pure_signal& kill) -> process<> {
         return seq(until(kill, process<>(every_instant([&log, &kill] {
                      log("x");
                      if (instant() == 1) emit_expr(kill);
                    }))),
                    compute([&log] { log("after"); }));
       },
       {"0 x", "1 x", "2 after"}, 1},  // the seq's, terminated (it awaited the until in its own frame)
  };
  for (const form& f : forms) {
    journal log;
    auto kill = new_signal();
    const std::size_t frames_before = live_frames();
    std::size_t frames_at_the_end = 0;
    run_for(4, [&]() -> process<> {
      co_await par(f.make(log, kill), [&]() -> process<> {
        co_await repeat(3, pause);
        frames_at_the_end = live_frames() - frames_before;
      }());
    }());
    EXPECT_EQ(log.lines(), f.expected) << f.name;
    EXPECT_EQ(frames_at_the_end, f.frames_at_the_end + 2) << f.name;  // main and the counting branch
  }
}

TEST(EveryInstant, ALoopStandsAloneAsTheMainProcess) {
  journal log;
  const std::size_t frames_before = live_frames();
  auto react = make_machine(process<>(every_instant([&] { log("x " + std::to_string(live_frames() - frames_before)); })));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(react());
  EXPECT_EQ(log.lines(), (lines{"0 x 0", "1 x 0", "2 x 0"}));
}

}  // namespace
}  // namespace quorvel::kernel
