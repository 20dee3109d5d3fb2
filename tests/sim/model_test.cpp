// Node and packet records, identifier counters, and the topology.
#include <gtest/gtest.h>

#include <cmath>

#include "network_support.hpp"
#include "sim/channel_access.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::configure_for_test;

// Keeps the order of the list, so comparisons made through it check the order of the neighbours as
// well as their identity.
std::vector<std::int64_t> ids(const std::vector<node*>& list) {
  std::vector<std::int64_t> out;
  for (const node* n : list) out.push_back(n->node_id);
  return out;
}

TEST(Topology, NeighboursAreStrictlyWithinRangeSymmetricAndInDecreasingOrder) {
  configure_for_test({"-range", "10"});
  // Node 2 at the origin; 0, 3 and 5 within range (5 just inside), 1 and 4
  // exactly at range or beyond; 6 on top of node 2.
  const std::vector<position> at{{0.0, 9.0}, {10.0, 0.0}, {0.0, 0.0}, {-6.0, 0.0}, {0.0, -10.0}, {9.999, 0.0}, {0.0, 0.0}};
  node_array nodes(at);
  compute_neighbors(nodes);
  // The distances from node 2 are 0 for node 6, 9.999 for node 5, 6 for node 3 and 9 for node 0.
  // Nodes 1 and 4 are at exactly 10, which the strict comparison leaves out.
  EXPECT_EQ(ids(nodes[2].neighbors), (std::vector<std::int64_t>{6, 5, 3, 0}));
  for (const node& n : nodes) {
    for (const node* m : n.neighbors) {
      EXPECT_NE(m, &n);
      // A count of exactly one checks two rules together: the relation is symmetric, and no
      // neighbour is entered twice.
      EXPECT_EQ(std::count(m->neighbors.begin(), m->neighbors.end(), &n), 1);
    }
    // The reverse iterators read the list from back to front, so increasing identifiers here mean
    // decreasing ones from the front.
    EXPECT_TRUE(std::is_sorted(n.neighbors.rbegin(), n.neighbors.rend(),
                               [](const node* a, const node* b) { return a->node_id < b->node_id; }));
  }
  EXPECT_TRUE(std::find(nodes[1].neighbors.begin(), nodes[1].neighbors.end(), &nodes[2]) == nodes[1].neighbors.end());
}

TEST(Topology, ADegenerateRangeGivesNoNeighbours) {
  for (const auto& options : {std::vector<std::string>{"-range", "0"}, std::vector<std::string>{"-D", "-1"}}) {
    configure_for_test(options);
    // Nodes 0 and 1 share a position, so even a distance of zero must not make neighbours under
    // these options.
    const std::vector<position> at{{1.0, 1.0}, {1.0, 1.0}, {2.0, 1.0}};
    node_array nodes(at);
    compute_neighbors(nodes);
    for (const node& n : nodes) EXPECT_TRUE(n.neighbors.empty()) << options[0];
  }
}

TEST(Topology, CellsGiveTheListsOfTestingEveryPair) {
  // The lists of the model's definition: every pair once, in increasing
  // order, each neighbour put in front.
  auto every_pair = [](const node_array& nodes) {
    // Putting each new neighbour in front is what yields decreasing order. With three mutual
    // neighbours the pairs come as (0,1), (0,2), (1,2): list 0 grows from {1} to {2,1}, list 1
    // from {0} to {2,0}, and list 2 from {0} to {1,0}. Positions in the array serve as identifiers
    // here.
    std::vector<std::vector<std::int64_t>> lists(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (std::size_t j = i + 1; j < nodes.size(); ++j) {
        if (is_neighbors(nodes[i], nodes[j])) {
          lists[i].insert(lists[i].begin(), static_cast<std::int64_t>(j));
          lists[j].insert(lists[j].begin(), static_cast<std::int64_t>(i));
        }
      }
    }
    return lists;
  };
  // Random fields with ranges from tiny (the grid is coarser than the range)
  // to wider than the field, a negative range, and nodes lying exactly on
  // cell boundaries and at exactly the range from each other.
  const std::vector<std::string> cases[] = {{"-t", "100", "-n", "400", "-range", "7"},
                                            {"-t", "100", "-n", "400", "-range", "1e-3"},
                                            {"-t", "100", "-n", "300", "-range", "150"},
                                            {"-t", "100", "-n", "400", "-range", "-9"},
                                            {"-n", "600", "-D", "10"}};
  for (const auto& options : cases) {
    configure_for_test(options);
    // The configuration has to be applied first, since the number of nodes is read from the frozen
    // parameters.
    node_array nodes(parameters.nb_nodes);
    compute_neighbors(nodes);
    const auto expected = every_pair(nodes);
    for (std::size_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(ids(nodes[i].neighbors), expected[i]) << options[5] << " node " << i;
  }
  configure_for_test({"-range", "2"});
  std::vector<position> lattice;
  // Ten columns and ten rows at a spacing equal to the range. Node 37, for example, is in column 7
  // and row 3, at (14, 999994). All coordinates are whole numbers that a double holds exactly, so
  // the spacing stays exactly 2 in spite of the large offset.
  for (int k = 0; k < 100; ++k) lattice.push_back({2.0 * (k % 10), -2.0 * (k / 10) + 1e6});
  node_array nodes(lattice);
  compute_neighbors(nodes);
  const auto expected = every_pair(nodes);
  for (std::size_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(ids(nodes[i].neighbors), expected[i]) << "lattice node " << i;
  EXPECT_TRUE(nodes[0].neighbors.empty());  // exactly at the range of its lattice neighbours
}

TEST(Topology, WhichNodesLeavesOutTheFarSideAndTheBottomEdge) {
  configure_for_test({});
  // Each node tries one edge: node 0 is just inside the far side and is kept, node 1 lies on it
  // and is left out, node 2 lies on the bottom edge and is left out, and node 3 shows that x = 0
  // is still accepted.
  const std::vector<position> at{{999.9, 1.0}, {1000.0, 1.0}, {5.0, 0.0}, {0.0, 0.1}};
  node_array nodes(at);
  std::vector<std::int64_t> chosen;
  for (const node* n : which_nodes(nodes)) chosen.push_back(n->node_id);
  EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 3}));
}

TEST(Topology, PositionsStayInTheFieldAndRepeatWithTheSeed) {
  // Configures anew on each call, before the nodes are built, so that the placement starts from
  // the given seed and not from wherever the previous call left the random sequence.
  auto positions = [](const std::string& seed) {
    configure_for_test({"-t", "200", "-n", "300", "-seed", seed});
    node_array nodes(300);
    std::vector<std::pair<double, double>> out;
    for (const node& n : nodes) {
      // The field is half open: a coordinate may be 0 but must stay below the side of 200.
      EXPECT_GE(n.pos.x, 0.0);
      EXPECT_LT(n.pos.x, 200.0);
      EXPECT_GE(n.pos.y, 0.0);
      EXPECT_LT(n.pos.y, 200.0);
      out.emplace_back(n.pos.x, n.pos.y);
    }
    return out;
  };
  // The doubles are compared exactly, as the same seed must give the same positions to the last
  // bit.
  EXPECT_EQ(positions("11"), positions("11"));
  EXPECT_NE(positions("11"), positions("12"));
}

TEST(Records, CountersNumberFramesPacketsAndInterestsSeparatelyFromOne) {
  configure_for_test({});
  // The counters outlive a single test; without the reset the numbers expected below would depend
  // on which tests ran earlier.
  reset_counters();
  node n(0, {0.0, 0.0});
  auto p = std::make_shared<const packet3>(packet3{Not_interest{}, next_packet_id(), false, 40, false, &n});
  const frame data = packet3_to_2(p, n);
  const frame ack = ack2(data, n);
  EXPECT_EQ(p->packet_id3, 1);
  // This call itself draws the first interest number. It gives 1 although a packet and two frames
  // have been numbered already, so the counters are separate.
  EXPECT_EQ(next_interest_id(), 1);
  EXPECT_EQ(data->packet_id2, 1);
  EXPECT_EQ(ack->packet_id2, 2);
  // Compares shared pointers: the frame must carry the very same packet object, not an equal copy.
  EXPECT_EQ(std::get<Data>(data->data2).packet, p);
  EXPECT_EQ(data->len2, 40);
  EXPECT_FALSE(data->mac_ack2);
  EXPECT_EQ(data->from2, &n);
  // The acknowledgement has a number of its own, 2, while its content names the frame it answers,
  // 1.
  EXPECT_EQ(std::get<Ack>(ack->data2).packet_id2, 1);
  EXPECT_EQ(ack->len2, 100);
}

}  // namespace
}  // namespace quorvel
