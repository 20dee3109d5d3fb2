// Trains whose bodies are not due sleep: the same program, its bodies saying
// when they are next due and that the calls of some of them may come late,
// must give the same journal as when they are called at every instant,
// wherever those stand in the train.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal.hpp"

namespace quorvel::kernel {
namespace {

using testing::journal;
using testing::run_for;

/// Where the loops whose calls may come late stand in the sleeper's train.
enum class train_shape { charge_first, charge_last, charges_around };

struct sleeper_world {
  journal log;
  train_shape shape = train_shape::charge_first;
  bool sleeping = false;
  std::int64_t charges = 0;   // the calls of the body that may come late
  std::int64_t due_calls = 0;  // the calls of the body that says when it is due
  bool changed = false;        // what the due body reads, changed from outside
  bool enclosed = false;       // `stop` aborts a scope around the sleeper's
  pure_signal go = new_signal();
  pure_signal stop = new_signal();
  pure_signal never = new_signal();
};

/// A scope that rests: a body due every fifth instant, a charge, and a
/// process blocked on `go` that logs the charges it sees.
process<> sleeper(sleeper_world& w) {
  auto every_fifth = [&w] {
    ++w.due_calls;
    if (instant() % 5 == 0) w.log("due");
    if (std::exchange(w.changed, false)) w.log("saw the change");
    return due_at{w.sleeping ? (instant() / 5 + 1) * 5 : instant() + 1};
  };
  auto charge = [&w](std::int64_t instants) {
    w.charges += instants;
    return w.sleeping ? replay::later : replay::in_time;
  };
  auto woken = [&w]() -> process<> {
    for (;;) {
      co_await await_immediate_one(w.go);
      w.log("woken, " + std::to_string(w.charges) + " charges");
      co_await pause();
    }
  };
  auto train = [&]() -> process<> {
    switch (w.shape) {
      case train_shape::charge_first: return to_process(par(every_instant(charge), par(every_instant(every_fifth), woken())));
      case train_shape::charge_last: return to_process(par(every_instant(every_fifth), par(every_instant(charge), woken())));
      case train_shape::charges_around:
        return to_process(
            par(every_instant(charge), par(every_instant(every_fifth), par(every_instant(charge), woken()))));
    }
    std::abort();
  };
  auto body = train();
  if (w.enclosed) {
    co_await until(w.stop, to_process(until(w.never, std::move(body))));
  } else {
    co_await until(w.stop, std::move(body));
  }
}

/// Emits `go` (or `stop`, or changes what the due body reads) at the
/// instants given, without catching up.
process<> emitting(sleeper_world& w, std::vector<std::int64_t> go_at, std::int64_t stop_at = -1,
                   std::int64_t change_at = -1) {
  return every_instant([&w, go_at, stop_at, change_at] {
    if (std::find(go_at.begin(), go_at.end(), instant()) != go_at.end()) emit_expr(w.go);
    if (instant() == stop_at) emit_expr(w.stop);
    if (instant() == change_at) {
      w.changed = true;
      wake_sleepers();
    }
  });
}

/// What the charges are, once caught up, at the instants given.
process<> watching(sleeper_world& w, std::string name, std::vector<std::int64_t> at) {
  return every_instant([&w, name, at] {
    if (std::find(at.begin(), at.end(), instant()) == at.end()) return;
    catch_up();
    w.log(name + " " + std::to_string(w.charges));
  });
}

/// The root's processes run before the scopes in it: "before" the sleeper's
/// place, and "after" it in a scope opened after the sleeper's.
process<> watched_sleeper(sleeper_world& w) {
  const std::vector<std::int64_t> watched = {2, 7, 11, 18, 24, 30};
  return to_process(par(par(emitting(w, {12, 13}, -1, 9), watching(w, "before", watched)),
                        par(sleeper(w), until(w.never, par(emitting(w, {3, 4, 20}, 26), watching(w, "after", watched))))));
}

TEST(Sleeping, ASleepingTrainGivesTheJournalOfOneCalledAtEveryInstant) {
  struct outcome {
    std::vector<std::string> lines;
    std::int64_t due_calls;
    std::int64_t charges;
  };
  struct shape_case {
    train_shape shape;
    const char* name;
    std::int64_t charging_loops;
  };
  for (const shape_case shape : {shape_case{train_shape::charge_first, "the charge first", 1},
                                 shape_case{train_shape::charge_last, "the charge behind the due body", 1},
                                 shape_case{train_shape::charges_around, "charges around the due body", 2}}) {
    for (const bool enclosed : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (enclosed ? ", aborted with the scope around it" : ", aborted"));
      auto run = [enclosed, shape](bool sleeping) {
        sleeper_world w;
        w.shape = shape.shape;
        w.sleeping = sleeping;
        w.enclosed = enclosed;
        run_for(32, watched_sleeper(w));
        return outcome{w.log.lines(), w.due_calls, w.charges};
      };
      const outcome called = run(false);
      const outcome slept = run(true);
      EXPECT_EQ(slept.lines, called.lines);
      // Woken before its place (12, 13), at once after it (3, 4, 20), aborted
      // at 26, so that the charges stay 27 from then on.
      const auto charges = [&shape](int instants) { return std::to_string(instants * shape.charging_loops); };
      for (const std::string& line : {"12 woken, " + charges(13) + " charges", "4 woken, " + charges(5) + " charges",
                                      std::string("9 saw the change"), "30 before " + charges(27)}) {
        EXPECT_NE(std::find(called.lines.begin(), called.lines.end(), line), called.lines.end()) << line;
      }
      EXPECT_EQ(slept.charges, called.charges);
      EXPECT_EQ(called.charges, 27 * shape.charging_loops);  // instants 0 to 26
      EXPECT_LT(slept.due_calls, called.due_calls * 2 / 3) << "the train did not sleep";
    }
  }
}

}  // namespace
}  // namespace quorvel::kernel
