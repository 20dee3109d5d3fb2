// What every MAC must report to the observer (sim/observe.hpp), checked for
// each registered MAC on one random network; and the check shown to catch a
// MAC that writes its radio state behind the observer's back.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "kernel/operators.hpp"
#include "network_support.hpp"
#include "sim/energy.hpp"

namespace quorvel {

/// How a failing test names its MAC.
void PrintTo(const mac_part& mac, std::ostream* out) { *out << mac.name; }

namespace {

using testing::network_fixture;

constexpr std::int64_t node_count = 40;
constexpr std::int64_t instants = 2500;  // before any node runs out of energy

/// A network dense enough for busy channels and collisions, with the cloud's alerts.
std::vector<std::string> busy_network() { return {"-t", "150", "-seed", "3"}; }

class EveryMac : public ::testing::TestWithParam<mac_part> {};

TEST_P(EveryMac, ReportsEveryRadioStateItIsChargedAt) {
  network_fixture net(node_count, busy_network());
  net.stack.mac = &GetParam();
  net.run(instants);
  EXPECT_EQ(net.unreported_states(), 0);
  const auto& charged = net.charged();
  EXPECT_EQ(std::accumulate(charged.begin(), charged.end(), std::int64_t{0}), node_count * instants);
  EXPECT_GT(charged[static_cast<std::size_t>(radio_state::Transmet)], 0);
  EXPECT_GT(charged[static_cast<std::size_t>(radio_state::Recoit)], 0);
}

TEST_P(EveryMac, ReportsEachFrameFromTheQueueToTheNeighboursThatReceiveIt) {
  network_fixture net(node_count, busy_network());
  net.stack.mac = &GetParam();
  net.run(instants);

  std::set<std::int64_t> queued, preambled;
  for (const auto& e : net.events("enqueue")) queued.insert(e.frame);
  for (const auto& e : net.events("preamble")) {
    EXPECT_TRUE(queued.contains(e.frame)) << "preamble of frame " << e.frame << " never queued";
    preambled.insert(e.frame);
  }
  std::map<std::int64_t, testing::recorded_event> sent;
  for (const auto& e : net.events("frame")) {
    if (e.what != "ack") {
      EXPECT_TRUE(preambled.contains(e.frame)) << "frame " << e.frame << " without a preamble";
    }
    sent.emplace(e.frame, e);
  }
  const auto delivered = net.events("deliver");
  ASSERT_FALSE(delivered.empty());
  for (const auto& d : delivered) {
    const auto f = sent.find(d.frame);
    ASSERT_NE(f, sent.end()) << "delivery of frame " << d.frame << ", never sent";
    EXPECT_EQ(d.value, f->second.node);
    EXPECT_EQ(d.instant, f->second.instant + f->second.value + 2);  // its len2 on the air, then the hand-up
    const auto& neighbours = net[static_cast<std::size_t>(d.node)].neighbors;
    EXPECT_TRUE(std::any_of(neighbours.begin(), neighbours.end(), [&](const node* m) { return m->node_id == d.value; }));
  }
  EXPECT_GT(net.events("route").size(), 1u);  // the interest went beyond the sink
}

INSTANTIATE_TEST_SUITE_P(Registered, EveryMac, ::testing::ValuesIn(mac_parts().begin(), mac_parts().end()),
                         [](const ::testing::TestParamInfo<mac_part>& info) {
                           std::string name;
                           for (const char c : info.param.name) name += c == '-' ? '_' : c;
                           return name;
                         });

/// A MAC that turns its radio on by writing `etat` itself.
kernel::process<> wakes_silently(node& n) {
  n.etat = radio_state::Idle;
  co_return;
}
kernel::process<> forgetful_node(node& n) { return kernel::par_list(wakes_silently(n), consume_energy(n)); }

TEST(MacContract, AStateWrittenBehindTheObserversBackIsCaught) {
  const mac_part forgetful{"forgetful", forgetful_node};
  network_fixture net({{0.0, 0.0}, {5.0, 0.0}});
  net.stack.mac = &forgetful;
  net.run(10);
  EXPECT_EQ(net.unreported_states(), 2 * 10);
}

}  // namespace
}  // namespace quorvel
