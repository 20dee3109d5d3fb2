// Idle nodes whose loops sleep, their charges made late, run exactly as
// nodes whose loops are called at every instant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "network_support.hpp"
#include "sim/environment.hpp"

namespace quorvel {
namespace {

using testing::network_fixture;

struct outcome {
  std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t, std::string>> events;
  std::vector<std::uint64_t> energies;  // the bits, so that NaNs compare too
  std::array<std::int64_t, radio_state_count> charged;
};

outcome run(std::int64_t nodes, std::vector<std::string> options, std::int64_t instants, std::int64_t drained_at,
            bool sleeping) {
  network_fixture net(nodes, std::move(options));
  // From outside, every seventh node is left the energy of a few charges.
  if (drained_at >= 0) {
    net.at(drained_at, [&net] {
      for (std::size_t k = 0; k < net.nodes().size(); k += 7) net[k].energy = 0.002;
    });
  }
  if (sleeping) {
    net.take_late_charges();
    net.signals().cloud_step = farthest_cloud_step();  // as the program has it without a view
  }
  net.run(instants);
  outcome o;
  for (const auto& kind : {"state", "enqueue", "backoff", "busy", "preamble", "frame", "rx_fail", "rx_timeout",
                           "deliver", "route", "alert", "forward", "consume", "death"}) {
    for (const auto& e : net.events(kind)) o.events.emplace_back(e.instant, e.kind, e.node, e.frame, e.value, e.what);
  }
  for (const node& n : net.nodes()) {
    std::uint64_t bits;
    std::memcpy(&bits, &n.energy, sizeof bits);
    o.energies.push_back(bits);
  }
  o.charged = net.charged();
  return o;
}

TEST(Sleeping, IdleNodesWhoseLoopsSleepRunAsNodesCalledAtEveryInstant) {
  struct config {
    std::int64_t nodes;
    std::vector<std::string> options;
    std::int64_t instants;
    std::int64_t drained_at = -1;
  };
  const config configs[] = {
      {300, {"-seed", "4"}, 4000},
      {300, {"-noc", "-seed", "2"}, 3000},
      {200, {"-set", "initial_energy=0.4"}, 4000},  // every node dies
      {200, {"-set", "wind_scale=2e6", "-cloud_d", "20"}, 3000},  // a cloud fifty times as fast
      {200, {"-set", "period=9", "-set", "wakeup_duration=1", "-set", "listen_window=1"}, 3000},
      {100, {"-t", "80", "-set", "drift_factor=0"}, 3000},  // a dense field and a cloud that stays
      {200, {"-noc"}, 3000, 2500},
  };
  for (const config& c : configs) {
    std::string name = std::to_string(c.nodes) + " nodes";
    for (const std::string& w : c.options) name += " " + w;
    if (c.drained_at >= 0) name += ", drained at " + std::to_string(c.drained_at);
    const outcome called = run(c.nodes, c.options, c.instants, c.drained_at, false);
    const outcome slept = run(c.nodes, c.options, c.instants, c.drained_at, true);
    EXPECT_EQ(slept.events, called.events) << name;
    EXPECT_EQ(slept.energies, called.energies) << name;
    EXPECT_EQ(slept.charged, called.charged) << name;
  }
}

}  // namespace
}  // namespace quorvel
