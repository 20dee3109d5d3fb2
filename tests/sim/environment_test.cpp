// The cloud and the wind.
#include <gtest/gtest.h>

#include "kernel/machine.hpp"
#include "kernel/operators.hpp"
#include "network_support.hpp"
#include "sim/environment.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::first_instant;
using testing::network_fixture;

// The centres `nuage` gives over `instants` instants when the wind signals
// carry `push` in every instant from `first` to `last`, the centre
// starting at (400, 400).
std::vector<position> drift(double push, int instants, int first = 0, int last = 1 << 30) {
  world w;
  std::vector<position> centres;
  auto program = [&]() -> kernel::process<> {
    co_await kernel::par(nuage(w.wind_x, w.wind_y, w.cloud_x, w.cloud_y), [&]() -> kernel::process<> {
      kernel::emit_expr(w.cloud_x, 400.0);
      kernel::emit_expr(w.cloud_y, 400.0);
      for (;;) {
        if (push != 0.0 && kernel::instant() >= first && kernel::instant() <= last) {
          kernel::emit_expr(w.wind_x, push);
          kernel::emit_expr(w.wind_y, -push);
        }
        co_await kernel::pause();
        centres.push_back({pre_value(w.cloud_x), pre_value(w.cloud_y)});
      }
    }());
  };
  auto react = kernel::make_machine(program());
  for (int i = 0; i <= instants; ++i) react();
  return centres;
}

TEST(Environment, TheCentreMovesWithTheWindOfThePreviousInstantWithinItsBand) {
  testing::configure_for_test({"-range", "10"});  // cloud radius 20: the band is [-40, 940] x [-40, 640]
  for (const position c : drift(0.0, 20)) {
    EXPECT_EQ(c.x, 400.0);
    EXPECT_EQ(c.y, 400.0);
  }
  const auto pushed = drift(1000000.0, 200);
  EXPECT_EQ(pushed[1].x, 400.0 + 1000000.0 * 1e-05);  // the first wind is read one instant later
  EXPECT_EQ(pushed.back().x, 940.0);
  EXPECT_EQ(pushed.back().y, -40.0);

  // A push in instant 5 alone moves the centre once, in instant 6.
  const auto once = drift(1000000.0, 10, 5, 5);
  EXPECT_EQ(once[5].x, 400.0);  // read in instant 6: the centre of instant 5
  EXPECT_EQ(once[6].x, 410.0);
  EXPECT_EQ(once[9].x, 410.0);
}

TEST(Environment, TheWindBlowsInEveryInstantWithinItsRange) {
  network_fixture net({{0.0, 0.0}, {50.0, 50.0}}, {"-range", "10"}, first_instant::whole);
  int changes = 0;
  double previous = 0.0;
  for (std::int64_t t = 1; t <= 3000; ++t) {
    net.at(t, [&] {
      ASSERT_TRUE(pre_status(net.signals().wind_x));
      const double w = pre_value(net.signals().wind_x);
      EXPECT_GE(w, -20060.0);
      EXPECT_LT(w, 20060.0);
      changes += w != previous;
      previous = w;
    });
  }
  net.run(3001);
  EXPECT_GT(changes, 3);    // gusts of up to 499 instants
  EXPECT_LT(changes, 100);
}

TEST(Environment, AfterTheCloudStopsItsLastCentreIsSeenForOneInstant) {
  network_fixture net({{0.0, 0.0}, {50.0, 50.0}}, {"-range", "10"}, first_instant::whole);
  std::vector<double> read;
  double last = 0.0;
  net.at(20, [&] { kernel::emit_expr(net.signals().stop_cloud); });
  net.at(21, [&] { last = pre_value(net.signals().cloud_x); });
  for (std::int64_t t = 19; t <= 23; ++t) net.at(t, [&] { read.push_back(pre_value(net.signals().cloud_x)); });
  net.run(25);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_NE(read[1], 0.0);  // instant 20 reads instant 19's centre
  EXPECT_EQ(read[2], last);  // instant 21 reads the centre emitted in the stop instant
  EXPECT_NE(last, 0.0);
  EXPECT_EQ(read[3], 0.0);
  EXPECT_EQ(read[4], 0.0);
}

}  // namespace
}  // namespace quorvel
