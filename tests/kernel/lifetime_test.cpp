// Ownership of frames: aborting a scope or tearing a run down frees what it held.
#include <gtest/gtest.h>

#include <stdexcept>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::run_for;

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

}  // namespace
}  // namespace quorvel::kernel
