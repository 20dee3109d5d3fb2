// A whole default run: 500 nodes, seed 4, 10 000 instants.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "network_support.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::network_fixture;

// The run is deterministic only as far as the fixture's fixed seed allows, so the checks use wide
// bounds, except for the exact death count.
TEST(WholeRun, TheFloodBuildsATreeRootedAtTheSinkAndSomeAlertsArrive) {
  network_fixture net(500, {});
  net.run(10000);
  const node& sink = net[1];

  // A set counts a node once even if it logs several route events, so the size below is a number
  // of nodes.
  std::set<std::int64_t> reached;
  std::int64_t last_route = 0;
  for (const auto& e : net.events("route")) {
    reached.insert(e.node);
    last_route = std::max(last_route, e.instant);
  }
  const auto alerts = net.events("alert");
  const auto consumed = net.events("consume");
  const auto deaths = net.events("death");
  // The -1 values stand for no deaths, since front() and back() must not be called on an empty
  // list.
  std::cout << "reached " << reached.size() << " nodes, the last at instant " << last_route << "; " << alerts.size()
            << " alerts sent, " << consumed.size() << " consumed; " << deaths.size() << " deaths, from instant "
            << (deaths.empty() ? -1 : deaths.front().instant) << " to " << (deaths.empty() ? -1 : deaths.back().instant)
            << "\n";

  EXPECT_GT(reached.size(), 400u);
  EXPECT_LT(last_route, 8000);
  // Every next hop is a neighbour, and following them always leads to the sink.
  for (const node& n : net.nodes()) {
    // Nodes the flood never reached have no next hop and are skipped; the sink is where every walk
    // ends.
    if (n.net.interests.empty() || &n == &sink) continue;
    ASSERT_EQ(n.net.interests.size(), 1u);
    const node* hop = n.net.interests.front().next_node;
    EXPECT_NE(std::find(n.neighbors.begin(), n.neighbors.end(), hop), n.neighbors.end());
    const node* at = &n;
    // Among 500 nodes a path without repeats has at most 499 hops, so a walk still short of the
    // sink at step 500 must have revisited a node.
    for (int steps = 0; at != &sink; ++steps) {
      ASSERT_LT(steps, 500) << "a cycle through node " << n.node_id;
      ASSERT_FALSE(at->net.interests.empty());
      at = at->net.interests.front().next_node;
    }
  }
  EXPECT_GT(alerts.size(), 0u);
  EXPECT_GT(consumed.size(), 0u);
  EXPECT_LE(consumed.size(), alerts.size());
  EXPECT_EQ(deaths.size(), 499u);  // everybody but the sink
  EXPECT_GT(sink.energy, 0.0);
}

}  // namespace
}  // namespace quorvel
