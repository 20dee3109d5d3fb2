// Composition operators: when each one starts and terminates, and its value.
#include <gtest/gtest.h>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using lines = std::vector<std::string>;

// Runs `p` and then notes the instant in which it terminated.
template <startable P>
process<> timed(journal& log, P p) {
  // `p` is a by-value parameter, so this coroutine's own frame holds it while it is awaited. The
  // log line follows in the same instant in which `p` terminates, since nothing between them
  // pauses.
  co_await std::move(p);
  log("done");
}

// One row of the table: `program` builds its process around the journal given to it, and `instant`
// is the instant, counted from 0, in which "done" must appear.
struct termination_case {
  const char* name;
  std::function<process<>(journal&)> program;
  std::int64_t instant;
};

TEST(Operators, TerminateInTheInstantTheirRulesGive) {
  // Sequential pauses add up and parallel branches take the longest. In the last row the pause
  // ends in instant 1, the inner par then needs two more instants, and the outer par ends in 3.
  // Empty ranges and counts of zero or less end at once, in instant 0.
  const termination_case cases[] = {
      {"nothing", [](journal& log) { return timed(log, nothing()); }, 0},
      {"pause", [](journal& log) { return timed(log, pause()); }, 1},
      {"par of two immediate", [](journal& log) { return timed(log, par(nothing(), compute(1))); }, 0},
      {"par of pause and nothing", [](journal& log) { return timed(log, par(pause(), nothing())); }, 1},
      {"seq of nothing then pause", [](journal& log) { return timed(log, seq(nothing(), pause())); }, 1},
      {"seq of pause then pause", [](journal& log) { return timed(log, seq(pause(), pause())); }, 2},
      {"repeat 0", [](journal& log) { return timed(log, repeat(0, pause)); }, 0},
      {"repeat -2", [](journal& log) { return timed(log, repeat(-2, pause)); }, 0},
      {"repeat 3 pauses", [](journal& log) { return timed(log, repeat(3, pause)); }, 3},
      {"while false", [](journal& log) { return timed(log, while_loop([] { return false; }, pause)); }, 0},
      {"for_dopar empty up", [](journal& log) { return timed(log, for_dopar(2, 1, direction::up, [](std::int64_t) { return pause(); })); }, 0},
      {"for_dopar empty down", [](journal& log) { return timed(log, for_dopar(1, 2, direction::down, [](std::int64_t) { return pause(); })); }, 0},
      {"for_dopar of pauses", [](journal& log) { return timed(log, for_dopar(0, 4, direction::up, [](std::int64_t) { return pause(); })); }, 1},
      {"par_list empty", [](journal& log) { return timed(log, par_list(std::vector<process<>>{})); }, 0},
      {"par_list written out", [](journal& log) { return timed(log, par_list(to_process(repeat(2, pause)), to_process(pause()))); }, 2},
      {"par of par, the inner one last", [](journal& log) { return timed(log, par(par(pause(), repeat(3, pause)), pause())); }, 3},
      {"par of par, the outer one last", [](journal& log) { return timed(log, par(par(nothing(), pause()), repeat(2, pause))); }, 2},
      {"par in place of a seq, in a par",
       [](journal& log) { return timed(log, par(seq(pause(), par(repeat(2, pause), nothing())), pause())); }, 3},
  };
  for (const auto& c : cases) {
    journal log;
    // Five instants cover 0 to 4, beyond the latest expected end, 3. A process that runs on past
    // them leaves the journal empty, so the comparison fails instead of the test hanging.
    run_for(5, c.program(log));
    EXPECT_EQ(log.lines(), (lines{std::to_string(c.instant) + " done"})) << c.name;
  }
}

// A composition as the main process ends the run when its last branch terminates.
TEST(Operators, AParallelMainProcessTerminatesWithItsLastBranch) {
  EXPECT_EQ(run_for(5, par(repeat(2, pause), par(pause(), nothing()))), 2);
  EXPECT_EQ(run_for(5, par(nothing(), nothing())), 0);
  EXPECT_EQ(run_for(5, par_list(std::vector<process<>>{})), 0);
}

TEST(Operators, GiveTheValueOfTheProcessTheyStarted) {
  auto seven = []() -> process<int> { co_return 7; };
  auto program = [&]() -> process<int> {
    // The terms differ in size so that a wrong branch shows in the sum: taking `compute(1)` in the
    // first line would give 1 in place of 7. The whole comes to 5423121.
    int total = 0;
    total += co_await if_then_else(true, seven(), compute(1));
    total += co_await if_then_else([] { return false; }, seven(), compute(100));
    total += co_await match_value(3, [](int x) { return compute(x * 1000); });
    total += co_await let_in([] { return 20000; }, [](int x) { return compute(x); });
    total += co_await run(seven);
    total += co_await seq(pause(), compute(400000));
    total += co_await seq(nothing(), run(seven));
    // The total is passed as an argument, which copies it into the new coroutine's frame, and the
    // lambda captures nothing. The process that takes over thus needs neither this frame's `total`
    // nor the temporary closure.
    co_return co_await become([](int sum) -> process<int> { co_return sum + 5000000; }(total));
  };
  EXPECT_EQ(run_main(program()), 7 + 100 + 3000 + 20000 + 7 + 400000 + 7 + 5000000);
}

TEST(Operators, AProcessValueStartsManyTimesIndependently) {
  journal log;
  auto counter = [&](std::string name) {
    // The coroutine reads `name` through its closure, not from its own frame, so the closure must
    // outlive the processes started from it. The loop index, in contrast, is fresh in each frame.
    return [&log, name]() -> process<> {
      for (int i = 1; i <= 2; ++i) {
        co_await pause();
        log(name + " " + std::to_string(i));
      }
    };
  };
  auto value = counter("p");
  // The starts fall in instants 0, 1 and 3. The first two overlap in instant 2, where the left
  // branch logs first. The third begins once the par ends in 3, and its "p 2" would come in
  // instant 5, after the run has stopped.
  run_for(5, seq(par(run(value), seq(pause(), run(value))), run(value)));
  EXPECT_EQ(log.lines(), (lines{"1 p 1", "2 p 2", "2 p 1", "3 p 2", "4 p 1"}));
}

TEST(Operators, ExpressionsAreEvaluatedEachTimeTheOperatorIsReached) {
  journal log;
  auto s = new_signal<int>();
  int count = 2;
  std::vector<int> seen;
  auto body = [&]() -> process<> {
    co_await pause();
    --count;
  };
  auto program = [&]() -> process<> {
    // The count is read once, as 2, although the body lowers it: a fresh reading before each round
    // would stop after one. The two rounds end in instants 1 and 2.
    co_await repeat([&] { return count; }, body);  // 2 runs; count drops to 0
    // Here the condition is read before every round: `count` goes from 0 to 3, one pause per
    // round, so the loop ends in instant 5.
    co_await while_loop([&] { return count < 3; }, [&]() -> process<> {
      ++count;
      co_await pause();
    });
    // Both expressions log when evaluated, which shows that neither runs before instant 5 and that
    // the signal comes before the value.
    co_await emit_value([&]() -> list_signal<int>& { log("signal"); return s; }, [&] { log("value"); return count; });
    seen.push_back(one(s));
  };
  run_for(10, program());
  EXPECT_EQ(seen, std::vector<int>{3});
  EXPECT_EQ(log.lines(), (lines{"5 signal", "5 value"}));
}

TEST(Operators, RunAndIfThenElseBuildTheirProcessWhenReached) {
  // Each process value notes the instant it is called in and what x was then.
  journal log;
  int x = 0;
  auto noting = [&](std::string name) {
    return [&log, &x, name] {
      log(name + " built with x = " + std::to_string(x));
      return to_process(nothing());
    };
  };
  // `x` becomes 1 only after the pause, so a process built ahead of its turn would note x = 0.
  run_main(seq(pause(), seq(compute([&] { x = 1; }), run(noting("run")))));
  // `x` is still 1 from the run above, while instants start again from 0. The missing "else" line
  // shows that the branch not taken is never built.
  run_main(seq(pause(), if_then_else([&] { return x == 1; }, run(noting("then")), run(noting("else")))));
  EXPECT_EQ(log.lines(), (lines{"1 run built with x = 1", "1 then built with x = 1"}));
}

TEST(Operators, LocalSignalsAreFreshForEveryStart) {
  std::vector<bool> present_at_start;
  auto body = [&](pure_signal& s) -> process<> {
    present_at_start.push_back(status(s));
    emit_expr(s);
    co_return;
  };
  // The body emits without pausing, so a signal shared by both starts would already be present at
  // the second.
  run_for(1, repeat(2, [&] { return signal_in(body); }));  // both starts in instant 0
  EXPECT_EQ(present_at_start, (std::vector<bool>{false, false}));
}

TEST(Operators, SignalCombineInEvaluatesTheCombineThenTheDefault) {
  journal log;
  auto program = [&]() -> process<int> {
    // The default is written first but evaluated second. Accumulation starts from it: 100 * 2 =
    // 200, then 200 * 3 = 600.
    co_return co_await signal_combine_in<int>(
        [&] { log("default"); return 100; },
        [&] {
          log("combine");
          return [](int v, int accumulated) { return v * accumulated; };
        },
        [](auto& s) -> process<int> {
          emit_expr(s, 2);
          emit_expr(s, 3);
          co_return value(s);
        });
  };
  EXPECT_EQ(run_main(program()), 600);
  EXPECT_EQ(log.lines(), (lines{"0 combine", "0 default"}));
}

TEST(Operators, LongSynchronousChainsRunInConstantStackDepth) {
  long runs = 0;
  auto at_once = [&]() -> process<> {
    ++runs;
    co_return;
  };
  // Adds a nested await that completes without pausing, so returning to the awaiting frame is
  // exercised as well as looping.
  auto nested_once = [&]() -> process<> { co_await at_once(); };
  auto loop_body = [&]() -> process<> {
    co_await nested_once();
    co_await pause();
  };
  // All the rounds fall in instant 0, so stack use that grew with each round would build up a
  // million deep.
  run_for(2, repeat(1'000'000, at_once));
  EXPECT_EQ(runs, 1'000'000);
  runs = 0;
  // The loop never ends by itself. Each instant from 0 to 199999 makes one call before pausing,
  // hence exactly 200000 runs.
  run_for(200'000, loop(loop_body));
  EXPECT_EQ(runs, 200'000);
}

}  // namespace
}  // namespace quorvel::kernel
