// Ownership of frames: aborting a scope or tearing a run down frees what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;
using lines = std::vector<std::string>;

/// Counts the frames that hold one alive.
struct tracked {
  static inline int live = 0;
  tracked() { ++live; }
  tracked(const tracked&) = delete;
  ~tracked() { --live; }
};

template <class Signal>
process<> holds_forever(Signal& waited_on) {
  tracked t;
  co_await par(await_all(waited_on), []() -> process<> {
    tracked inner;
    for (;;) co_await pause();
  }());
}

TEST(Lifetime, AbortingAScopeDestroysEveryFrameItHeld) {
  auto s = new_signal();
  auto never = new_signal();
  int live_during = 0;
  auto program = [&]() -> process<> {
    co_await par(until(s, holds_forever(never)), [&]() -> process<> {
      co_await pause();
      live_during = tracked::live;
      emit_expr(s);
      co_await pause();
      EXPECT_EQ(tracked::live, 0);
    }());
  };
  run_for(3, program());
  EXPECT_EQ(live_during, 2);
  EXPECT_EQ(tracked::live, 0);
}

TEST(Lifetime, TearingARunDownFreesItsFramesAndLeavesOutsideSignalsUsable) {
  auto outside = new_signal<int>();
  {
    auto react = make_machine(par(holds_forever(outside), until(outside, holds_forever(outside))));
    react();
    react();
    EXPECT_EQ(tracked::live, 4);
  }
  EXPECT_EQ(tracked::live, 0);
  emit_expr(outside, 1);  // its waiters are gone: nothing to wake
  EXPECT_EQ(value(outside).size(), 1u);
}

TEST(Lifetime, AnErrorRaisedByProcessCodeLeavesReact) {
  auto never = new_signal();
  auto program = [&]() -> process<> {
    co_await par(holds_forever(never), []() -> process<> {
      co_await pause();
      throw std::runtime_error("boom");
    }());
  };
  {
    auto react = make_machine(program());
    react();
    EXPECT_THROW(react(), std::runtime_error);
  }
  EXPECT_EQ(tracked::live, 0);
}

process<> wait_for(journal& log, pure_signal& s) {
  co_await await_immediate_one(s);
  log("woken");
}

// A process that goes on by running itself again, in the operator form and in
// coroutine code.
process<> again() { return seq(pause(), run(again)); }

process<> again_in_code(long& ticks) {
  ++ticks;
  co_await pause();
  co_return co_await become(again_in_code(ticks));
}

TEST(Lifetime, AProcessThatRunsItselfAgainKeepsOneFrameAndAbortsInOneStep) {
  constexpr long instants = 1'000'000;
  long ticks = 0;
  const std::function<process<>()> forms[] = {again, [&] { return again_in_code(ticks); }};
  for (const auto& form : forms) {
    auto stop = new_signal();
    std::size_t at_start = 0;
    std::size_t most = 0;
    std::size_t after_abort = 0;
    auto observer = [&]() -> process<> {
      co_await pause();
      at_start = live_frames();
      for (long i = 0; i < instants; ++i) {
        co_await pause();
        most = std::max(most, live_frames());
      }
      emit_expr(stop);
      co_await pause();
      after_abort = live_frames();
    };
    run_for(instants + 3, par(until(stop, form()), observer()));
    EXPECT_EQ(most, at_start);
    EXPECT_LT(after_abort, at_start);
    EXPECT_EQ(live_frames(), 0u);
  }
  EXPECT_EQ(ticks, instants + 2);
}

// A chain of frames, each awaiting the next, paused at its bottom.
process<> chain(long depth) {
  if (depth == 0) {
    for (;;) co_await pause();
  }
  co_await run([depth] { return chain(depth - 1); });
}

// The same chain, each frame awaiting a par of a pause and the next.
process<> chain_of_pars(long depth) {
  if (depth == 0) {
    for (;;) co_await pause();
  }
  co_await par(pause(), run([depth] { return chain_of_pars(depth - 1); }));
}

// Deep enough that destroying the chain by recursion overflows the default
// 8 MB stack several times over; under AddressSanitizer, whose frames take
// far more stack and heap, a tenth of it does already.
#ifdef __SANITIZE_ADDRESS__
constexpr long chain_depth = 100'000;
#else
constexpr long chain_depth = 1'000'000;
#endif

TEST(Lifetime, AnyChainOfFramesIsDestroyedWithoutOverflowingTheStack) {
  struct form {
    const char* name;
    process<> (*make)(long depth);
    long depth;
  };
  // A level of the second chain holds three frames (its own, the pause's and
  // the run's) and the par's record: it runs a tenth as deep, so that its
  // memory stays that of the first.
  const form forms[] = {{"run", chain, chain_depth}, {"par of a pause and run", chain_of_pars, chain_depth / 10}};
  for (const form& f : forms) {
    auto stop = new_signal();
    auto aborted = [&]() -> process<> {
      co_await par(until(stop, f.make(f.depth)), [&]() -> process<> {
        co_await pause();
        EXPECT_GT(live_frames(), f.depth) << f.name;
        emit_expr(stop);
      }());
    };
    EXPECT_EQ(run_for(3, aborted()), 2) << f.name;
    EXPECT_EQ(live_frames(), 0u) << f.name;
    run_for(2, f.make(f.depth));  // torn down with the machine
    EXPECT_EQ(live_frames(), 0u) << f.name;
  }
}

// Scopes nested `depth` deep, a process blocked on `s` in each.
process<> nested_blocked(long depth, pure_signal& s, pure_signal& never) {
  if (depth == 0) co_return co_await await_immediate_one(s);
  co_await until(never, par(await_immediate_one(s), nested_blocked(depth - 1, s, never)));
}

TEST(Lifetime, ProcessesBlockedInScopesTooDeepToDestroyAtOnceAreAllReleased) {
  // Below the frame reaper's depth the blocked processes are destroyed after
  // their scopes have gone: every frame goes, the signal they waited on wakes
  // nobody, and the runs, reused afterwards, work as fresh ones.
  journal log;
  auto s = new_signal();
  auto stop = new_signal();
  auto never = new_signal();
  auto later = new_signal();
  auto waits = [&](std::string name) -> process<> {
    co_await await_immediate_one(later);
    log(name);
  };
  auto program = [&]() -> process<> {
    co_await par(until(stop, nested_blocked(1000, s, never)), [&]() -> process<> {
      co_await pause();
      emit_expr(stop);
      co_await pause();
      emit_expr(s);  // its waiters are gone
      co_await par_list(until(never, waits("first")), until(never, waits("second")), [&]() -> process<> {
        co_await pause();
        emit_expr(later);
      }());
    }());
  };
  run_for(5, program());
  EXPECT_EQ(log.lines(), (lines{"3 first", "3 second"}));
  EXPECT_EQ(live_frames(), 0u);
}

TEST(Lifetime, WaitersAndScopesThatOutliveTheirSignalAreReleasedByIt) {
  // The signals of three `signal_in` escape their bodies. The first is
  // emitted in the instant in which its body ends: the value reader
  // registered then and the scope it doomed take its final value. The second
  // is emitted as its body's last act: the processes it woke, which have not
  // run yet, see it as they would have. The third ends silent: the processes
  // blocked on it stay blocked for ever and the scope it watches runs on.
  // Waiting loops do as the processes beside them do, once, and then wait
  // for ever.
  // AddressSanitizer checks that nothing touches a signal once it is gone, up
  // to the machine's teardown.
  journal log;
  list_signal<int>* emitted = nullptr;
  list_signal<int>* last_word = nullptr;
  pure_signal* silent = nullptr;
  auto never = new_signal();
  auto emitted_owner = signal_in<int>([&](list_signal<int>& s) -> process<> {
    emitted = &s;
    co_await pause();
    co_await par(emit_value(s, 5), nothing());  // the reader registers before the body ends
  });
  auto last_word_owner = signal_in<int>([&](list_signal<int>& s) -> process<> {
    last_word = &s;
    co_await pause();
    emit_expr(s, 7);
  });
  auto woken = [&]() -> process<> {
    auto one_value = [&]() -> process<> { log("one " + std::to_string(co_await await_one(*last_word))); };
    auto at_once = [&]() -> process<> {
      log("immediate one " + std::to_string(co_await await_immediate_one(*last_word)));
    };
    auto all = [&]() -> process<> { log("all " + testing::show(co_await await_all(*last_word))); };
    co_await par_list(one_value(), until(never, at_once()), all(),
                      loop_await_one(*last_word, [&](int v) { log("loop one " + std::to_string(v)); }),
                      until(never, loop_await_one(*last_word, [&](int v) { log("scoped loop one " + std::to_string(v)); })),
                      loop_await_all(*last_word, [&](const emission_list<int>& x) { log("loop all " + testing::show(x)); }));
  };
  // Waiting loops that took their value before the signal went, in its last
  // instant, and go on with it at the next.
  auto took_first = [&]() -> process<> {
    co_await par(loop_await_one(*emitted, [&](int v) { log("loop one " + std::to_string(v)); }),
                 loop_await_all(*emitted, [&](const emission_list<int>& x) { log("loop read " + testing::show(x)); }));
  };
  auto silent_owner = signal_in([&](pure_signal& s) -> process<> {
    silent = &s;
    co_await pause();
    co_await pause();
  });
  auto reader = [&]() -> process<> { log("read " + testing::show(co_await await_all(*emitted))); };
  auto doomed = [&]() -> process<> {
    const int v = co_await until_handler(*emitted, []() -> process<int> {
      for (;;) co_await pause();
    }(), [](const emission_list<int>& x) { return compute(x.front()); });
    log("aborted with " + std::to_string(v));
  };
  auto blocked = [&]() -> process<> {
    co_await await_immediate_one(*silent);
    log("never");
  };
  auto watched = [&]() -> process<> {
    co_await until(*silent, [&]() -> process<> {
      for (int i = 0; i < 3; ++i) co_await pause();
      log("scope left alone");
    }());
  };
  auto blocked_loop = [&]() -> process<> { co_await loop_await_one(*silent, [&] { log("never"); }); };
  run_for(5, par_list(std::move(emitted_owner), std::move(last_word_owner), std::move(silent_owner), reader(),
                      doomed(), woken(), blocked(), until(never, blocked()), watched(), took_first(), blocked_loop(),
                      until(never, blocked_loop())));
  EXPECT_EQ(log.lines(), (lines{"1 immediate one 7", "2 loop one 5", "2 one 7", "2 loop one 7", "2 read [5]",
                                "2 loop read [5]", "2 all [7]", "2 loop all [7]", "2 aborted with 5",
                                "2 scoped loop one 7", "3 scope left alone"}));
}

// A waiting loop that took its value in the instant its signal was destroyed
// goes on with it once, and then leaves the signal alone: the signal is freed
// here, so that the address sanitizer sees any later use.
TEST(Lifetime, AWaitingLoopWhoseSignalIsGoneGoesOnOnceAndThenWaitsForEver) {
  journal log;
  auto* s = new list_signal<int>(new_signal<int>());
  auto emitter = [&]() -> process<> {
    emit_expr(*s, 4);
    co_return;
  };
  auto destroyer = [&]() -> process<> {  // runs after the loop has taken the value
    delete s;
    co_return;
  };
  run_for(4, par_list(loop_await_one(*s, [&](int v) { log("took " + std::to_string(v)); }), emitter(), destroyer()));
  EXPECT_EQ(log.lines(), (lines{"1 took 4"}));
}

TEST(Lifetime, AnEmissionInTheEndOfInstantPhaseIsAKernelError) {
  // A destructor run by an abort emits: the emission is refused, it wakes
  // nobody, and `react` fails.
  journal log;
  auto s = new_signal();
  auto t = new_signal();
  struct emits_when_destroyed {
    pure_signal& t;
    ~emits_when_destroyed() { emit_expr(t); }
  };
  auto body = [&]() -> process<> {
    emits_when_destroyed guard{t};
    for (;;) co_await pause();
  };
  auto never = new_signal();
  auto ticker = [&]() -> process<> {
    for (;;) {
      co_await pause();
      log("tick");
    }
  };
  auto main = [&]() -> process<> {
    co_await par_list(until(s, body()), until(never, wait_for(log, t)), ticker(), [&]() -> process<> {
      co_await pause();
      emit_expr(s);
    }());
  };
  auto react = make_machine(main());
  react();
  EXPECT_THROW(react(), assertion_failure);
  EXPECT_FALSE(status(t));
  react();  // the next instant was left whole
  EXPECT_EQ(log.lines(), (lines{"1 tick", "2 tick"}));
}

}  // namespace
}  // namespace quorvel::kernel
