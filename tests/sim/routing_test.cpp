// Interest routing and cloud alerts on the real processes: flooding, the
// route tree, alerts forwarded hop by hop and consumed at the sink.
#include <gtest/gtest.h>

#include <set>

#include "kernel/signal.hpp"
#include "network_support.hpp"
#include "sim/application.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::first_instant;
using testing::network_fixture;
using testing::recorded_event;

std::int64_t count(const std::vector<recorded_event>& events, const std::string& what) {
  return std::count_if(events.begin(), events.end(), [&](const recorded_event& e) { return e.what == what; });
}

// Places the cloud's centre at `c` in instant t (the application reads it in t + 1).
void cloud_at(network_fixture& net, std::int64_t t, position c) {
  net.at(t, [&net, c] {
    kernel::emit_expr(net.signals().cloud_x, c.x);
    kernel::emit_expr(net.signals().cloud_y, c.y);
  });
}

// The chain sink S (node 1) - A (node 0) - B (node 2), and node 3 beside S
// and A, which lies on the bottom edge and so is not asked to report. The
// cloud is small (radius about 1.85) and scripted.
struct chain : network_fixture {
  static constexpr std::int64_t flood_over = 1000;
  chain()
      : network_fixture({{8.0, 1.0}, {0.0, 1.0}, {16.0, 1.0}, {4.0, 0.0}}, {"-range", "10", "-noc", "-cloud_d", "0.01"},
                        first_instant::whole) {
    const position away{500.0, 500.0};
    const position over_b = (*this)[2].pos;
    const position over_3 = (*this)[3].pos;
    for (std::int64_t t = 1; t < 2000; ++t) {
      const bool b_covered = (t >= flood_over && t < flood_over + 50) || (t >= flood_over + 51 && t < flood_over + 60);
      const bool node_3_covered = t >= flood_over + 600 && t < flood_over + 650;
      cloud_at(*this, t, b_covered ? over_b : node_3_covered ? over_3 : away);
    }
  }
};

TEST(Routing, TheInterestFloodsOnceAndAlertsTravelHopByHopToTheSink) {
  chain net;
  net.run(2000);
  const node& s = net[1];
  const node& a = net[0];
  const node& b = net[2];

  // Routing tables: the first sender each node heard the request from.
  ASSERT_EQ(s.net.interests.size(), 1u);
  EXPECT_EQ(s.net.interests[0].next_node, &s);
  EXPECT_FALSE(s.net.interests[0].concerned);
  ASSERT_EQ(a.net.interests.size(), 1u);
  EXPECT_EQ(a.net.interests[0].next_node, &s);
  EXPECT_TRUE(a.net.interests[0].concerned);
  ASSERT_EQ(b.net.interests.size(), 1u);
  EXPECT_EQ(b.net.interests[0].next_node, &a);
  EXPECT_TRUE(b.net.interests[0].concerned);
  ASSERT_EQ(net[3].net.interests.size(), 1u);
  EXPECT_FALSE(net[3].net.interests[0].concerned);
  for (const auto& e : net.events("route")) EXPECT_LT(e.instant, chain::flood_over);
  EXPECT_EQ(net.events("route", 1).size(), 1u);  // the sink's own entry only: its request came back as a copy

  // Every node hands at most one request frame to its MAC; all four do.
  for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(count(net.events("enqueue", i), "request"), 1) << i;

  // B alerts once per covering: when the cloud comes, and when it comes back.
  const auto alerts = net.events("alert");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].node, 2);
  EXPECT_EQ(alerts[0].instant, chain::flood_over + 1);
  EXPECT_EQ(alerts[1].instant, chain::flood_over + 52);
  EXPECT_EQ(alerts[0].value, 0);  // addressed to A

  // A forwards each alert as a new packet to the sink, which consumes it.
  const auto forwards = net.events("forward", 0);
  const auto consumed = net.events("consume", 1);
  ASSERT_EQ(forwards.size(), 2u);
  ASSERT_EQ(consumed.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(forwards[k].what, std::to_string(alerts[k].frame));
    EXPECT_NE(forwards[k].frame, alerts[k].frame);
    EXPECT_EQ(forwards[k].value, 1);
    EXPECT_EQ(consumed[k].frame, forwards[k].frame);
  }
  // B and node 3 hear A's forwarded responses, which are not meant for them.
  EXPECT_GE(count(net.events("deliver", 2), "response"), 2);
  EXPECT_TRUE(net.events("forward", 2).empty());
  EXPECT_TRUE(net.events("forward", 3).empty());
  EXPECT_TRUE(net.events("alert", 3).empty());
}

TEST(Application, OneAlertPerCoveringWithAStrictRadius) {
  testing::configure_for_test({"-range", "10"});  // cloud radius 20
  node n(0, {100.0, 100.0});
  const interest_entry e{1, &n, true};
  struct alerts_counter : observer {
    int alerts = 0;
    void alert(const node&, const packet3&) override { ++alerts; }
  } counter;
  active_observer = &counter;
  auto expect_alerts = [&](const std::vector<position>& centres, int expected) {
    counter.alerts = 0;
    n.alerte = false;
    for (const position c : centres) send_alerte(n, c, e);
    EXPECT_EQ(counter.alerts, expected);
  };
  const position over{105.0, 100.0};
  const position away{300.0, 300.0};
  expect_alerts(std::vector<position>(50, over), 1);
  std::vector<position> back_again(20, over);
  back_again.push_back(away);
  back_again.insert(back_again.end(), 20, over);
  expect_alerts(back_again, 2);
  expect_alerts({{120.0, 100.0}, {100.0, 80.0}}, 0);      // exactly at the radius
  expect_alerts({{119.999999, 100.0}}, 1);
  active_observer = nullptr;
  EXPECT_FALSE(present_nuage(n, {80.0, 100.0}));
}

TEST(Application, ANodeCoveredWhenTheInterestArrivesAlertsInTheNextInstant) {
  // Without the cloud, the centre reads (0, 0) from instant 2 on: node 0,
  // near the origin, is covered from then on.
  network_fixture net({{1.0, 1.0}, {9.0, 1.0}}, {"-range", "10", "-noc"}, first_instant::whole);
  std::vector<double> centre_x;
  for (std::int64_t t = 1; t <= 3; ++t) net.at(t, [&] { centre_x.push_back(pre_value(net.signals().cloud_x)); });
  net.run(1500);
  EXPECT_EQ(centre_x, (std::vector<double>{400.0, 0.0, 0.0}));
  const auto routes = net.events("route", 0);
  const auto alerts = net.events("alert", 0);
  ASSERT_EQ(routes.size(), 1u);
  ASSERT_EQ(alerts.size(), 1u);  // and never again: it stays covered
  EXPECT_EQ(alerts[0].instant, routes[0].instant + 1);
  EXPECT_TRUE(net.events("alert", 1).empty());  // the sink never alerts
}

}  // namespace
}  // namespace quorvel
