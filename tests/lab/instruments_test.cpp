#include "lab/instruments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvel::lab {
namespace {

/// Counts the charges it is given.
class charge_counter final : public observer {
 public:
  explicit charge_counter(bool wants) : wants_(wants) {}
  void charge(const node&) override { ++charges; }
  bool wants_charges() const override { return wants_; }
  int charges = 0;

 private:
  bool wants_;
};

/// Three charges of one node, sent as the simulator sends them: one at its
/// instant, then two made late, at once.
void charge_three_times(observer& group, const node& n) {
  observer* const displaced = active_observer;
  active_observer = &group;
  observe_charges(n, 1);
  observe_charges(n, 2);
  active_observer = displaced;
}

// Every charge reaches each instrument that wants charges, once, and no other:
// straight when one wants them, through the group when several do, not at
// all when none does; an instrument muted leaves the others theirs.
TEST(Instruments, SendEachChargeToEveryInstrumentThatWantsChargesAndToNoOther) {
  const node n(0, position{0.0, 0.0});
  const std::vector<bool> cases[] = {{}, {false}, {true}, {false, true, false}, {true, true}, {true, false, true}};
  for (const std::vector<bool>& wanting : cases) {
    SCOPED_TRACE(::testing::PrintToString(wanting));
    instruments group;
    std::vector<charge_counter*> counters;
    for (const bool wants : wanting) {
      auto counter = std::make_unique<charge_counter>(wants);
      counters.push_back(counter.get());
      group.add(std::move(counter));
    }
    charge_three_times(group, n);
    for (std::size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i]->charges, wanting[i] ? 3 : 0) << i;

    // The first that wants charges is muted: from the next instant on, the others alone get them.
    const auto first = std::find(wanting.begin(), wanting.end(), true);
    if (first == wanting.end()) continue;
    const auto muted = static_cast<std::size_t>(first - wanting.begin());
    group.mute(*counters[muted]);
    group.between_instants();
    charge_three_times(group, n);
    for (std::size_t i = 0; i < counters.size(); ++i) {
      EXPECT_EQ(counters[i]->charges, !wanting[i] ? 0 : i == muted ? 3 : 6) << i << ", after the mute";
    }
  }
}

}  // namespace
}  // namespace quorvel::lab
