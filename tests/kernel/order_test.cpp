// The order rules of the instant: the ready stack, wake-up order, the
// end-of-instant phase, preemption and the filing order of scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using testing::show;
using lines = std::vector<std::string>;

process<> wait_on(journal& log, pure_signal& s, std::string name) {
  log(name + " waits");
  co_await await_immediate_one(s);
  log(name + " woken");
}

process<> pause_then(journal& log, int pauses, std::string name) {
  for (int i = 0; i < pauses; ++i) co_await pause();
  log(name);
}

TEST(Order, AnEmissionWakesScopedWaitersAboveRootWaitersEarliestFirst) {
  journal log;
  auto s = new_signal();
  auto never = new_signal();
  auto emitter = [&]() -> process<> {
    emit_expr(s);
    log("emitter goes on");
    co_return;
  };
  run_for(2, par_list(wait_on(log, s, "root1"), until(never, wait_on(log, s, "scoped1")), wait_on(log, s, "root2"),
                      until(never, wait_on(log, s, "scoped2")), emitter()));
  EXPECT_EQ(log.lines(), (lines{"0 root1 waits", "0 scoped1 waits", "0 root2 waits", "0 scoped2 waits",
                                "0 emitter goes on", "0 scoped1 woken", "0 scoped2 woken", "0 root1 woken",
                                "0 root2 woken"}));
}

// A process that waits again is woken after those that were waiting before
// it began to, whatever their order the first time; and those that were woken
// and have not gone on yet (they still refer to the signal) are not woken by
// a second emission of the same instant.
TEST(Order, AProcessThatWaitsAgainIsWokenAfterThoseWaitingBeforeIt) {
  journal log;
  auto s = new_signal();
  auto waits_twice = [&](std::string name, int pauses_between) -> process<> {
    co_await await_one(s);
    log(name + " woken");
    for (int k = 0; k < pauses_between; ++k) co_await pause();
    co_await await_one(s);
    log(name + " woken again");
  };
  auto emitter = [&]() -> process<> {
    co_await pause();
    emit_expr(s);
    emit_expr(s);
    for (int k = 0; k < 3; ++k) co_await pause();
    emit_expr(s);
  };
  run_for(6, par_list(waits_twice("a", 1), waits_twice("b", 0), waits_twice("c", 0), emitter()));
  EXPECT_EQ(log.lines(), (lines{"2 a woken", "2 b woken", "2 c woken", "5 b woken again", "5 c woken again",
                                "5 a woken again"}));
}

TEST(Order, ParRunsTheSecondBranchAfterWhatTheFirstMadeReady) {
  journal log;
  auto s = new_signal();
  auto first = [&]() -> process<> {
    log("p1 starts");
    emit_expr(s);  // wakes the waiter, which runs before p2
    co_await pause();
  };
  auto second = [&]() -> process<> {
    log("p2 starts");
    co_return;
  };
  auto main = [&]() -> process<> {
    co_await par(wait_on(log, s, "waiter"), par(first(), second()));
  };
  run_for(1, main());
  EXPECT_EQ(log.lines(), (lines{"0 waiter waits", "0 p1 starts", "0 waiter woken", "0 p2 starts"}));
}

TEST(Order, ParallelLoopsStartTheirInstancesInLoopOrder) {
  journal log;
  auto body = [&](std::int64_t i) { return pause_then(log, 0, std::to_string(i)); };
  run_for(1, seq(for_dopar(1, 3, direction::up, body), for_dopar(3, 1, direction::down, body)));
  EXPECT_EQ(log.lines(), (lines{"0 1", "0 2", "0 3", "0 3", "0 2", "0 1"}));
}

TEST(Order, RootActivitiesResumeFirstThenScopesInOpeningOrderEachBeforeItsNestedScopes) {
  journal log;
  auto never = new_signal();
  auto ticker = [&](std::string name) -> process<> {
    for (;;) {
      co_await pause();
      log(name);
    }
  };
  auto nested = [&]() -> process<> { co_await par(until(never, ticker("b-inner")), ticker("b-own")); };
  auto main = [&]() -> process<> {
    co_await par_list(until(never, ticker("a")), until(never, nested()), ticker("root"));
  };
  run_for(2, main());
  EXPECT_EQ(log.lines(), (lines{"1 root", "1 a", "1 b-own", "1 b-inner"}));
}

TEST(Order, TheEndOfInstantFilesReadersAndBlockedProcessesInTheOrderTheyRegistered) {
  journal log;
  auto s = new_signal<int>();
  auto t = new_signal();
  auto never = new_signal();
  auto blocked = [&](std::string name) -> process<> {
    co_await await_immediate_one(t);  // absent in instant 0: filed blocked at its end
    log(name + " sees t");
  };
  auto reader = [&](std::string name) -> process<> { log(name + " read " + show(co_await await_all(s))); };
  auto ticker = [&]() -> process<> {
    co_await pause();
    log("ticker");
    emit_expr(t);
  };
  auto emitter = [&]() -> process<> {
    emit_expr(s, 7);
    co_return;
  };
  // In one scope: a reads, b blocks, the ticker pauses, c reads, d blocks.
  auto body = [&]() -> process<> {
    co_await par_list(reader("a"), blocked("b"), ticker(), reader("c"), blocked("d"));
  };
  run_for(2, par(emitter(), until(never, body())));
  // The ticker paused during the instant, so it was filed before all of them.
  EXPECT_EQ(log.lines(), (lines{"1 ticker", "1 a read [7]", "1 b sees t", "1 c read [7]", "1 d sees t"}));
}

TEST(Order, AProcessBlockedInsideAScopeTestsItsSignalAgainAtEveryInstant) {
  // x blocks before y in instant 0, but y's scope was opened first: in
  // instant 1 both test the signal afresh, y first, so y now waits longer
  // and is woken above x. A process blocked in the root scope keeps its place.
  journal log;
  auto s = new_signal();
  auto never = new_signal();
  auto late = [&](std::string name) -> process<> {
    co_await pause();
    co_await wait_on(log, s, name);
  };
  auto emitter = [&]() -> process<> {
    co_await pause();
    co_await pause();
    emit_expr(s);
  };
  auto main = [&]() -> process<> {
    co_await par_list(until(never, late("y")), until(never, wait_on(log, s, "x")), wait_on(log, s, "root"),
                      until(never, emitter()));
  };
  run_for(3, main());
  EXPECT_EQ(log.lines(), (lines{"0 x waits", "0 root waits", "1 y waits", "2 y woken", "2 x woken", "2 root woken"}));
}

TEST(Order, AnEmissionBeforeABlockedProcessTestsAgainLetsItGoOnAtItsOwnPlace) {
  // a, b, c and d block in one scope in instant 0, one after the other. In
  // instant 1 the root process emits sb and sd before any of them tests
  // again: a blocks again, b goes on at its place, before c and d test; what
  // b emits wakes a (which has tested) and reaches c before its test; d's
  // value is read at the end of the instant, after a's and b's registrations.
  journal log;
  auto sa = new_signal();
  auto sb = new_signal();
  auto sc = new_signal();
  auto sd = new_signal<int>();
  auto never = new_signal();
  auto b = [&]() -> process<> {
    co_await await_immediate_one(sb);
    log("b goes on");
    emit_expr(sa);
    emit_expr(sc);
    log("b emitted");
  };
  auto d = [&]() -> process<> { log("d read " + show(co_await await_all(sd))); };
  auto ticker = [&]() -> process<> {
    co_await pause();
    co_await pause();
    log("ticker");
  };
  auto root = [&]() -> process<> {
    co_await pause();
    emit_expr(sb);
    emit_expr(sd, 4);
    log("root emitted");
  };
  auto body = [&]() -> process<> {
    co_await par_list(wait_on(log, sa, "a"), b(), wait_on(log, sc, "c"), d(), ticker());
  };
  run_for(3, par(root(), until(never, body())));
  EXPECT_EQ(log.lines(), (lines{"0 a waits", "0 c waits", "1 root emitted", "1 b goes on", "1 b emitted", "1 a woken",
                                "1 c woken", "2 ticker", "2 d read [4]"}));
}

TEST(Order, WhenTheMainProcessTerminatesTheInstantIsAbandonedAndTheCounterStays) {
  auto main = []() -> process<int> {
    co_await pause();
    co_await pause();
    co_return 5;
  };
  auto react = make_machine(main());
  EXPECT_FALSE(react());
  EXPECT_FALSE(react());
  EXPECT_EQ(react(), 5);
  EXPECT_EQ(instant(), 2);
}

TEST(Order, RunMainGivesTheMainProcessValue) {
  auto main = []() -> process<int> {
    co_await pause();
    co_return 7;
  };
  EXPECT_EQ(run_main(main()), 7);
}

// The same program twice: its per-instant loops written as coroutines that
// pause, then as `every_instant`. Both must give the same journal, instant by
// instant: the loops run where the pausing processes would, a loop that
// emits wakes its waiters there, and an abort ends a loop at the end of its
// instant.
lines loops_program(bool as_every_instant) {
  journal log;
  auto s = new_signal();
  auto kill = new_signal();
  std::vector<std::function<void()>> bodies;
  auto looping = [&](std::function<void()> f) -> process<> {
    if (as_every_instant) {
      co_await every_instant(f);
    } else {
      for (;;) {
        f();
        co_await pause();
      }
    }
  };
  auto at = [&](std::string name, std::int64_t emit_s, std::int64_t emit_kill) {
    return [&log, &s, &kill, name, emit_s, emit_kill] {
      log(name);
      if (instant() % 3 == emit_s) emit_expr(s);
      if (instant() == emit_kill) emit_expr(kill);
    };
  };
  auto waiter = [&]() -> process<> {
    for (;;) {
      co_await await_immediate_one(s);
      log("woken");
      co_await pause();
    }
  };
  auto late_starter = [&]() -> process<> {
    co_await pause();
    co_await pause();
    co_await looping(at("late", -1, -1));
  };
  run_for(7, par_list(until(kill, par_list(looping(at("a", -1, -1)), waiter(), looping(at("b", 1, 4)))),
                      late_starter(), looping(at("root", 2, -1)), until(kill, looping(at("c", -1, -1)))));
  return log.lines();
}

TEST(Order, EveryInstantRunsWhereAPausingLoopWould) {
  const lines paused = loops_program(false);
  EXPECT_EQ(loops_program(true), paused);
  // The kill of instant 4 ends a, b and c after that instant; root and late go on.
  EXPECT_NE(std::find(paused.begin(), paused.end(), "4 c"), paused.end());
  EXPECT_EQ(std::find(paused.begin(), paused.end(), "5 c"), paused.end());
  EXPECT_NE(std::find(paused.begin(), paused.end(), "6 late"), paused.end());
  EXPECT_NE(std::find(paused.begin(), paused.end(), "1 woken"), paused.end());
}

}  // namespace
}  // namespace quorvel::kernel
