// Signals: the record's operations, combination, and the previous-instant view.
#include <gtest/gtest.h>

#include <algorithm>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using testing::show;

// A waiter's flags fill the word after its rank: every waiting loop and
// awaiting frame holds one.
static_assert(sizeof(waiter) == 96);

struct sum {
  int operator()(int v, int accumulated) const { return v + accumulated; }
};

TEST(Signal, NeverEmittedIsAbsentInEveryInstantWithTheDefaultAsPreviousValue) {
  auto s = create<int>(42, sum{});
  journal log;
  auto watch = [&]() -> process<> {
    for (int i = 0; i < 3; ++i) {
      log(std::to_string(status(s)) + std::to_string(pre_status(s)) + " " + std::to_string(pre_value(s)));
      co_await pause();
    }
  };
  run_for(3, watch());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"0 00 42", "1 00 42", "2 00 42"}));
}

TEST(Signal, ListValueIsMostRecentFirstAndIsSeenOneInstantLater) {
  auto s = new_signal<int>();
  journal log;
  auto emitter = [&]() -> process<> {
    emit_expr(s, 1);
    emit_expr(s, 2);
    log("value " + show(value(s)) + " pre " + show(pre_value(s)));
    co_await pause();
    log("pre " + show(pre_value(s)) + " status " + std::to_string(status(s)));
    co_await pause();
    log("pre " + show(pre_value(s)));
  };
  auto reader = [&]() -> process<> { log("await_all " + show(co_await await_all(s))); };
  run_for(4, par(emitter(), reader()));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "0 value [2 1] pre []",
                             "1 pre [2 1] status 0",
                             "1 await_all [2 1]",
                             "2 pre []",
                         }));
}

// Emitted in consecutive instants, a list's value holds only its instant's
// emissions and its previous value the instant before's: a pure signal, which
// keeps only the count, a list within its inline room, and one that spills to
// the heap (more than four ints); and the same values, while present and after
// (instant 4), for signals that keep no previous instant, which are smaller.
TEST(Signal, ListsEmittedInConsecutiveInstantsHoldOnlyTheirInstantsEmissions) {
  const int counts[] = {2, 3, 6, 1, 0};  // emissions in instants 0 to 4
  auto pure = new_signal();
  auto ints = new_signal<int>();
  auto pure_alone = new_signal<unit, previous_instant::not_kept>();
  auto ints_alone = new_signal<int, previous_instant::not_kept>();
  static_assert(sizeof ints_alone < sizeof ints && sizeof pure_alone < sizeof pure);
  journal log;
  auto p = [&]() -> process<> {
    int next = 0;
    for (const int c : counts) {
      for (int k = 0; k < c; ++k) {
        emit_expr(pure);
        emit_expr(pure_alone);
        emit_expr(ints_alone, next);
        emit_expr(ints, next++);
      }
      log(std::to_string(value(pure).size()) + "/" + std::to_string(pre_value(pure).size()) + " " +
          show(value(ints)) + " pre " + show(pre_value(ints)) + ", alone " + std::to_string(value(pure_alone).size()) +
          " " + show(value(ints_alone)));
      co_await pause();
    }
  };
  run_for(5, p());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "0 2/0 [1 0] pre [], alone 2 [1 0]",
                             "1 3/2 [4 3 2] pre [1 0], alone 3 [4 3 2]",
                             "2 6/3 [10 9 8 7 6 5] pre [4 3 2], alone 6 [10 9 8 7 6 5]",
                             "3 1/6 [11] pre [10 9 8 7 6 5], alone 1 [11]",
                             "4 1/1 [11] pre [11], alone 1 [11]",
                         }));
}

TEST(Signal, PreviousValueDuringAnEmissionInstantIsTheLastInstantsValue) {
  auto s = create<int>(0, sum{});
  journal log;
  auto p = [&]() -> process<> {
    emit_expr(s, 3);
    emit_expr(s, 4);
    log("value " + std::to_string(value(s)));
    co_await pause();
    log("status " + std::to_string(status(s)) + " pre " + std::to_string(pre_value(s)));
    emit_expr(s, 10);
    log("pre " + std::to_string(pre_value(s)) + " pre_status " + std::to_string(pre_status(s)) + " value " +
        std::to_string(value(s)));
    co_await pause();
    co_await pause();
    emit_expr(s, 1);
    log("pre " + std::to_string(pre_value(s)) + " pre_status " + std::to_string(pre_status(s)) + " value " +
        std::to_string(value(s)));
  };
  run_for(5, p());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "0 value 7",
                             "1 status 0 pre 7",
                             "1 pre 7 pre_status 1 value 10",  // the fold restarts from the default
                             "3 pre 0 pre_status 0 value 1",   // nothing was emitted in instant 2
                         }));
}

TEST(Signal, AwaitOneWokenByAnEmissionTakesTheLatestEmissionWhenItRuns) {
  auto s = new_signal<int>();
  journal log;
  auto waiter = [&]() -> process<> { log("got " + std::to_string(co_await await_one(s))); };
  auto emitter = [&]() -> process<> {
    emit_expr(s, 1);
    emit_expr(s, 2);
    co_return;
  };
  run_for(3, par(waiter(), emitter()));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"1 got 2"}));
}

TEST(Signal, ImmediateOneAfterAnEmissionGoesOnInTheSameInstantAwaitAllInTheNext) {
  auto s = new_signal<int>();
  journal log;
  auto emitter = [&]() -> process<> {
    emit_expr(s, 5);
    co_return;
  };
  auto immediate = [&]() -> process<> { log("immediate " + std::to_string(co_await await_immediate_one(s))); };
  auto all = [&]() -> process<> { log("all " + show(co_await await_all(s))); };
  auto later = [&]() -> process<> {
    co_await pause();
    emit_expr(s, 6);  // reaches neither: both have taken their value
  };
  run_for(3, par_list(emitter(), immediate(), all(), later()));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"0 immediate 5", "1 all [5]"}));
}

TEST(Signal, WaitersLeavingTheWaitingSetAnywhereLeaveTheOthersWaitingInOrder) {
  // Processes wait on s in both groups: in the root scope, and each inside a
  // scope of its own; some scopes are aborted, which takes their waiters out
  // of the waiting set (first, middle or last ones), and then one more
  // process starts to wait inside a scope. s is emitted twice, from the root
  // scope. The others are woken by both, in their order each time: the root
  // ones at once, the scoped ones when their scopes' turn comes.
  const std::vector<std::vector<int>> cases = {{}, {0}, {4}, {2}, {0, 4}, {1, 2, 3}, {0, 1, 2, 3, 4}};
  for (const auto& aborted : cases) {
    auto s = new_signal();
    auto never = new_signal();
    pure_signal kill[] = {new_signal(), new_signal(), new_signal(), new_signal(), new_signal()};
    journal log;
    auto waiter = [&](std::string name, int pauses) -> process<> {
      for (int i = 0; i < pauses; ++i) co_await pause();
      for (;;) {
        co_await await_immediate_one(s);
        log(name);
        co_await pause();
      }
    };
    auto emitter = [&]() -> process<> {
      co_await pause();
      for (int i : aborted) emit_expr(kill[i]);
      co_await pause();
      co_await pause();
      emit_expr(s);
      co_await pause();
      emit_expr(s);
    };
    run_for(5, par_list(until(kill[0], waiter("a", 0)), until(kill[1], waiter("b", 0)), waiter("root1", 0),
                        until(kill[2], waiter("c", 0)), until(kill[3], waiter("d", 0)), waiter("root2", 0),
                        until(kill[4], waiter("e", 0)), until(never, waiter("late", 2)), emitter()));
    std::vector<std::string> expected;
    for (const std::string t : {"3 ", "4 "}) {
      expected.push_back(t + "root1");
      expected.push_back(t + "root2");
      for (int i = 0; i < 5; ++i) {
        if (std::find(aborted.begin(), aborted.end(), i) == aborted.end()) {
          expected.push_back(t + static_cast<char>('a' + i));
        }
      }
      expected.push_back(t + "late");
    }
    EXPECT_EQ(log.lines(), expected) << aborted.size();
  }
}

TEST(Signal, OneOnAnEmptyListIsAnAssertionFailure) {
  auto s = new_signal<int>();
  EXPECT_THROW(one(s), assertion_failure);
}

}  // namespace
}  // namespace quorvel::kernel
