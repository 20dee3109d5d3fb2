// Preemption: weak abort at the end of the instant, nested scopes, and what
// an aborted scope takes with it.
#include <gtest/gtest.h>

#include <algorithm>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using testing::show;
using lines = std::vector<std::string>;

// Logs before it pauses, so the instant whose end aborts it still has its line: aborted at the end
// of instant 1, it leaves lines for 0 and 1. It has no end of its own.
process<> tick_forever(journal& log, std::string name) {
  for (;;) {
    log(name);
    co_await pause();
  }
}

// The pauses count from the instant in which this process starts: with 1, started in instant 0, it
// emits in instant 1.
process<> emit_after(pure_signal& s, int pauses) {
  for (int i = 0; i < pauses; ++i) co_await pause();
  emit_expr(s);
}

// The emission falls in instant 1: the body still reaches its second pause but is not resumed from
// it, and the line after until comes in instant 2.
TEST(Preemption, AbortIsWeakAndTheContinuationRunsAtTheNextInstant) {
  journal log;
  auto s = new_signal();
  auto body = [&]() -> process<> {
    log("body");
    co_await pause();
    log("body again");
    emit_expr(s);  // the body may emit its own signal; it still runs to the end of the instant
    log("body after emitting");
    co_await pause();
    log("never");
  };
  auto main = [&]() -> process<> {
    co_await until(s, body());
    log("after until");
  };
  run_for(3, main());
  EXPECT_EQ(log.lines(), (lines{"0 body", "1 body again", "1 body after emitting", "2 after until"}));
}

// The signal is already present when the scope opens. That does not skip the body: it runs in
// instant 0, is aborted at its end, and main goes on in instant 1.
TEST(Preemption, UntilReachedInAnInstantInWhichItsSignalIsEmittedRunsTheBodyOnce) {
  journal log;
  auto s = new_signal();
  auto main = [&]() -> process<> {
    emit_expr(s);
    co_await until(s, tick_forever(log, "body"));
    log("after until");
  };
  run_for(3, main());
  EXPECT_EQ(log.lines(), (lines{"0 body", "1 after until"}));
}

// Termination wins over the abort: until returns within instant 1, where an abort would have put
// "after until" in instant 2.
TEST(Preemption, ABodyThatTerminatesWhileTheSignalIsPresentIsNotAborted) {
  journal log;
  auto s = new_signal();
  auto body = [&]() -> process<> {
    co_await pause();
    emit_expr(s);
    log("body ends");
  };
  auto main = [&]() -> process<> {
    co_await until(s, body());
    log("after until");
  };
  run_for(3, main());
  EXPECT_EQ(log.lines(), (lines{"1 body ends", "1 after until"}));
}

TEST(Preemption, AnOuterAbortDropsNestedScopesAnInnerOneLeavesTheOuterRunning) {
  journal log;
  auto outer = new_signal();
  auto inner = new_signal();
  auto inside = [&]() -> process<> {
    co_await until(inner, tick_forever(log, "inner body"));
    log("inner continuation");
    co_await tick_forever(log, "outer body");
  };
  auto main = [&]() -> process<> {
    // Inner is emitted in instant 1, so its continuation starts in 2 inside the outer scope, which
    // is still open. Outer is emitted in 3, where the outer body still logs, and par_list ends in
    // 4.
    co_await par_list(until(outer, inside()), emit_after(inner, 1), emit_after(outer, 3));
    log("after outer");
  };
  run_for(6, main());
  EXPECT_EQ(log.lines(), (lines{"0 inner body", "1 inner body", "2 inner continuation", "2 outer body",
                                "3 outer body", "4 after outer"}));
}

// The emitter belongs to the root scope, so in instant 1 it resumes before both bodies. They log
// after the emission all the same, and both scopes end with that instant.
TEST(Preemption, SiblingScopesAbortedTogetherContinueInOpeningOrder) {
  journal log;
  auto s = new_signal();
  auto guarded = [&](std::string name) -> process<> {
    co_await until(s, tick_forever(log, name + " body"));
    log(name + " continues");
  };
  run_for(3, par_list(guarded("first"), guarded("second"), emit_after(s, 1)));
  EXPECT_EQ(log.lines(), (lines{"0 first body", "0 second body", "1 first body", "1 second body",
                                "2 first continues", "2 second continues"}));
}

// A scope keeps its children in an array in which closed ones leave their
// places until the end of an instant drops them: a process that opens and
// closes a scope at every instant, beside one that keeps its own open, leaves
// its scope's array as small as ever, and the one left open goes on.
TEST(Preemption, ScopesOpenedAndClosedAtEveryInstantLeaveNoPlacesBehind) {
  journal log;
  auto never = new_signal();
  std::uint32_t most_places = 0;
  auto briefly = [&]() -> process<> {
    for (;;) {
      co_await until(never, []() -> process<> { co_await pause(); }());
      // Read once a scope has closed, in instants 1 to 999: if each closed scope kept its place,
      // the count would climb towards 1000.
      most_places = std::max(most_places, detail::rt.root.child_count);
    }
  };
  run_for(1000, par(briefly(), until(never, tick_forever(log, "kept"))));
  EXPECT_LE(most_places, 3u);
  EXPECT_EQ(log.lines().size(), 1000u);
  EXPECT_EQ(log.lines().back(), "999 kept");
}

// The value emitted in instant 1 would be delivered in instant 2, but the reader's scope ends with
// instant 1, so only "done" is logged.
TEST(Preemption, AnAwaitAllWhoseScopeIsAbortedInTheSameInstantNeverDeliversItsValue) {
  journal log;
  auto s = new_signal();
  auto v = new_signal<int>();
  auto reader = [&]() -> process<> { log("read " + show(co_await await_all(v))); };
  auto main = [&]() -> process<> {
    // The closure is a temporary of the whole co_await expression, so it outlives the pauses of
    // the coroutine, which reaches its captures through it.
    co_await par(until(s, reader()), [&]() -> process<> {
      co_await pause();
      emit_expr(v, 1);
      emit_expr(s);
    }());
    log("done");
  };
  run_for(4, main());
  EXPECT_EQ(log.lines(), (lines{"2 done"}));
}

// The blocked process starts to wait on t in instant 0 and its scope is aborted at the end of that
// instant. It must leave t's waiters then, or the emission in instant 2 would find it there.
TEST(Preemption, AProcessBlockedInAnAbortedScopeIsNotWokenByALaterEmission) {
  journal log;
  auto s = new_signal();
  auto t = new_signal();
  auto blocked = [&]() -> process<> {
    co_await await_immediate_one(t);
    log("woken");
  };
  auto main = [&]() -> process<> {
    co_await par(until(s, blocked()), [&]() -> process<> {
      emit_expr(s);
      co_await pause();
      co_await pause();
      emit_expr(t);
      log("t emitted");
    }());
  };
  run_for(4, main());
  EXPECT_EQ(log.lines(), (lines{"2 t emitted"}));
}

TEST(Preemption, UntilHandlerRunsTheHandlerWithTheFullValueOrGivesTheBodysValue) {
  journal log;
  auto s = new_signal<int>();
  // Returns the number of emissions, 2 here, which differs from the bodies' own 0 and 9, so each
  // result shows where it came from.
  auto handler = [&](const emission_list<int>& v) -> process<int> {
    log("handler " + show(v));
    co_return static_cast<int>(v.size());
  };
  auto aborted = [&]() -> process<> {
    const int r = co_await until_handler(s, [&]() -> process<int> {
      emit_expr(s, 1);
      emit_expr(s, 2);
      co_await pause();
      co_return 0;
    }(), handler);
    log("result " + std::to_string(r));
  };
  auto finished = [&]() -> process<> {
    // The body ends at once with 9, in instant 1 where aborted() left off, so the handler is not
    // run and adds no line.
    const int r = co_await until_handler(s, []() -> process<int> { co_return 9; }(), handler);
    log("result " + std::to_string(r));
  };
  run_for(3, seq(aborted(), finished()));
  EXPECT_EQ(log.lines(), (lines{"1 handler [2 1]", "1 result 2", "1 result 9"}));
}

// Turns a rejected call into false instead of a failed build. This works only while until_handler
// rejects the types in its declaration; an error inside its body would still stop compilation.
template <class Body, class Handler>
concept until_handler_accepts = requires(pure_signal& s, Body body, Handler handler) {
  until_handler(s, std::move(body), std::move(handler));
};

TEST(Preemption, UntilHandlerOfAUnitBodyTerminatesWithItsHandler) {
  // A handler's value cannot be lost: body and handler share their value type.
  using unit_handler = process<> (*)(const emission_list<unit>&);
  using int_handler = process<int> (*)(const emission_list<unit>&);
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  EXPECT_TRUE((until_handler_accepts<process<>, unit_handler>));
  EXPECT_FALSE((until_handler_accepts<process<>, int_handler>));

  journal log;
  auto s = new_signal();
  // The pause shows that until_handler waits for the whole handler: it starts in instant 1, ends
  // in 2, and main goes on in that same instant.
  auto handler = [&](const emission_list<unit>&) -> process<> {
    log("handler starts");
    co_await pause();
    log("handler ends");
  };
  auto main = [&]() -> process<> {
    emit_expr(s);
    co_await until_handler(s, tick_forever(log, "body"), handler);
    log("after until_handler");
  };
  run_for(4, main());
  EXPECT_EQ(log.lines(), (lines{"0 body", "1 handler starts", "2 handler ends", "2 after until_handler"}));
}

}  // namespace
}  // namespace quorvel::kernel
