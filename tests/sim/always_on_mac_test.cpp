// The always-on MAC on a pair of neighbours: the radio listens from the
// first instant, a frame goes out after the backoff with one instant of
// preamble, and the neighbour, listening already, receives it whole.
#include <gtest/gtest.h>

#include "network_support.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::data_frame;
using testing::holds;
using testing::network_fixture;
using R = radio_state;

TEST(AlwaysOnMac, AFrameGoesOutWithOneInstantOfPreambleToANeighbourThatIsListeningAlready) {
  network_fixture net({{0.0, 0.0}, {5.0, 0.0}});
  net.stack.mac = find_mac("always-on");
  const frame f = data_frame(net[0]);
  net.hand_down(10, 0, f);
  net.run(300);

  EXPECT_EQ(net.state(0, 0), R::Idle);
  EXPECT_EQ(net.state(1, 0), R::Idle);
  ASSERT_EQ(net.events("enqueue", 0).size(), 1u);
  EXPECT_EQ(net.events("enqueue", 0)[0].instant, 11);
  EXPECT_EQ(net.spans(0, R::Idle_a_Transmet), (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 12}}));

  const std::int64_t s = 13;  // `emission` starts, the radio in Transmet
  const auto backoff = net.events("backoff", 0);
  ASSERT_EQ(backoff.size(), 1u);
  EXPECT_EQ(backoff[0].instant, s);
  const std::int64_t c = backoff[0].value;
  const std::int64_t start = s + c + 2;  // one sensed instant, one of preamble
  for (std::int64_t t = s; t <= start + 42; ++t) {
    EXPECT_EQ(holds(net.heard(1, t), activation::Preambule), t == start - 1) << "instant " << t;
    EXPECT_EQ(holds(net.heard(1, t), activation::Transmission_en_cours), t >= start && t < start + 40) << "instant " << t;
    EXPECT_EQ(net.state(0, t), t < start + 40 ? R::Transmet : R::Idle) << "instant " << t;
    // Decided on the preamble, the receiver is listening when the frame starts.
    EXPECT_EQ(net.state(1, t), t >= start && t < start + 42 ? R::Recoit : R::Idle) << "instant " << t;
  }
  ASSERT_EQ(net.events("frame", 0).size(), 1u);
  EXPECT_EQ(net.events("frame", 0)[0].instant, start);
  const auto delivered = net.events("deliver", 1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].instant, start + 42);
  EXPECT_EQ(delivered[0].frame, f->packet_id2);

  // Never asleep: every charge but the turnarounds and the exchange is Idle's.
  EXPECT_TRUE(net.spans(0, R::Veille).empty());
  EXPECT_TRUE(net.spans(1, R::Veille).empty());
  EXPECT_TRUE(net.spans(1, R::Reveil).empty());
}

}  // namespace
}  // namespace quorvel
