// Energy accounting and the death of a node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "kernel/machine.hpp"
#include "kernel/operators.hpp"
#include "network_support.hpp"
#include "sim/energy.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

using testing::configure_for_test;
using testing::network_fixture;

int charges_until_spent(radio_state s) {
  configure_for_test({});
  node n(0, {0.0, 0.0});
  n.etat = s;
  int charges = 0;
  while (n.energy > 0.0) {
    charge(n);
    ++charges;
  }
  return charges;
}

TEST(Energy, ChargesAreTheFourRoundedSubtractionsInOrder) {
  EXPECT_EQ(charges_until_spent(radio_state::Veille), 10823);
  EXPECT_EQ(charges_until_spent(radio_state::Idle), 3423);
  EXPECT_EQ(charges_until_spent(radio_state::Recoit_a_Transmet), 3423);

  configure_for_test({});
  node n(0, {0.0, 0.0});
  n.energy = 1.0;
  charge(n);
  // Not the sum of the powers subtracted at once: the order of rounding counts.
  double expected = 1.0;
  expected = expected - 0.0 * 0.01;
  expected = expected - 0.0462 * 0.01;
  expected = expected - 3.57e-09 * 0.01;
  expected = expected - 0.0 * 0.01;
  EXPECT_EQ(n.energy, expected);
}

// The charges of many instants made at once, as a sleeping node's are, are
// those of each instant in turn, bit for bit, whatever the parts of the
// table (+0 ones are left out of long replays, -0 ones are not) and the
// energy.
TEST(Energy, ChargesOfManyInstantsAtOnceAreTheChargesOfEachInTurnBitForBit) {
  configure_for_test({});
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto bits = [](double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  for (const double part : {0.0, -0.0, 1e-3, 1e-300, inf, nan}) {
    for (const radio_state s : {radio_state::Veille, radio_state::Idle}) {
      power_tables table;
      table.aux3[0] = part;  // the nodes' third component is in state 0
      if (s == radio_state::Veille) table.aux1[3] = table.aux2[0] = 0.0;  // the part alone is subtracted
      for (const double energy : {1.0, 0.0, -0.0, 1e-310, -inf, nan}) {
        for (const std::int64_t instants : {1, 15, 16, 17, 100}) {
          node at_once(0, {0.0, 0.0});
          node in_turn(0, {0.0, 0.0});
          at_once.etat = in_turn.etat = s;
          at_once.energy = in_turn.energy = energy;
          charge(at_once, table, instants);
          for (std::int64_t k = 0; k < instants; ++k) charge(in_turn, table, 1);
          EXPECT_EQ(bits(at_once.energy), bits(in_turn.energy))
              << radio_state_name(s) << ", part " << part << ", energy " << energy << ", " << instants << " instants";
        }
      }
    }
  }
}

// Long replays take most of the instants that the energy spends in one binade
// at once: what they give must still be the subtractions of each instant in
// turn, bit for bit, wherever the energy lies in its binade, whatever the
// parts are in its units in the last place (less than half of one, exactly
// half or one and a half, which round to the even result, a whole number,
// as large as the binade) and however many binades the replay crosses.
TEST(Energy, LongReplaysAreTheChargesOfEachInTurnBitForBitInEveryBinade) {
  configure_for_test({});
  const auto bits = [](double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  // The node's parts are the radio's and its components' in states 3, 0, 0.
  const auto table_of = [](double radio, double aux1, double aux2, double aux3) {
    power_tables table;
    table.radio[static_cast<std::size_t>(radio_state::Idle)] = radio;
    table.aux1[3] = aux1;
    table.aux2[0] = aux2;
    table.aux3[0] = aux3;
    return table;
  };
  const auto expect_as_in_turn = [&](double energy, const power_tables& table, std::int64_t instants) {
    node at_once(0, {0.0, 0.0});
    node in_turn(0, {0.0, 0.0});
    at_once.etat = in_turn.etat = radio_state::Idle;
    at_once.energy = in_turn.energy = energy;
    charge(at_once, table, instants);
    for (std::int64_t k = 0; k < instants; ++k) charge(in_turn, table, 1);
    ASSERT_EQ(bits(at_once.energy), bits(in_turn.energy))
        << std::hexfloat << "energy " << energy << ", parts " << table.radio[static_cast<std::size_t>(radio_state::Idle)]
        << " " << table.aux1[3] << " " << table.aux2[0] << " " << table.aux3[0] << ", " << instants << " instants";
  };

  const double smallest_normal = std::numeric_limits<double>::min();
  // A few units above the bottom of a binade, the replay may land on it: the
  // instant that does leaves the binade when a part is more than a quarter
  // of a unit above a whole number of them.
  for (const double energy : {1.0, std::nextafter(1.0, 2.0), 1.0 + 12 * 0x1p-52, std::nextafter(1.0, 0.0), 1.5, 18.5,
                              5.0, 1e-300, smallest_normal, std::nextafter(smallest_normal, 1.0), 1e300}) {
    // Units of the binade of the energy.
    const double unit = std::nextafter(energy, 2.0 * energy) - energy;
    for (const double units :
         {0.25, 0.5, 0.75, 1.0, 1.375, 1.5, 2.3, 2.5, 3.0, 3.4, 1e3 + 0.5, 1e9 + 0.25, 0x1p51, 0x1p52, 0x1p53}) {
      const double part = units * unit;
      for (const std::int64_t instants : {16, 17, 1000, 20000}) {
        expect_as_in_turn(energy, table_of(0.0, part, 0.0, 0.0), instants);
        expect_as_in_turn(energy, table_of(part, part / 3.0, 0.5 * unit, 0.0), instants);
        expect_as_in_turn(energy, table_of(0.0, part, -0.0, 0.25 * unit), instants);
      }
    }
  }

  // Energies and parts drawn at random, each part +0 one time in four and
  // otherwise from a quarter of a unit to a thousandth of the energy, over
  // replays that cross binades.
  std::mt19937_64 draw(20261220);
  std::uniform_real_distribution<double> exponent(-60.0, 10.0);
  std::uniform_int_distribution<int> one_in_four(0, 3);
  for (int k = 0; k < 3000; ++k) {
    const double energy = std::exp2(exponent(draw));
    const double unit = std::nextafter(energy, 2.0 * energy) - energy;
    double parts[4];
    for (double& part : parts) {
      part = one_in_four(draw) == 0 ? 0.0 : std::exp2(std::uniform_real_distribution<double>(-2.0, 42.0)(draw)) * unit;
    }
    if (k % 100 == 0) parts[1] = -parts[1];  // a negative part now and then: the energy rises
    const std::int64_t instants = std::uniform_int_distribution<std::int64_t>(16, 3000)(draw);
    expect_as_in_turn(energy, table_of(parts[0], parts[1], parts[2], parts[3]), instants);
  }
}

TEST(Energy, ANodeIsDeadFromZeroDownAndNeverWithNaN) {
  configure_for_test({});
  const std::pair<double, bool> cases[] = {
      {0.0, true}, {-0.0, true}, {-1e-300, true}, {1e-300, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& [energy, dies] : cases) {
    node n(0, {0.0, 0.0});
    n.energy = energy;
    auto dead = kernel::new_signal_without_pre();
    bool emitted = false;
    auto watch = [&]() -> kernel::process<> {
      co_await kernel::par(check_energy(n, dead), [&]() -> kernel::process<> {
        emitted = status(dead);
        co_return;
      }());
    };
    auto react = kernel::make_machine(watch());
    react();
    EXPECT_EQ(emitted, dies) << energy;
  }
}

// The instants that surely leave a node some energy, whatever its radio
// state: the same in every state, fewer than the charges that spend it in the
// costliest (Idle, by default), and not far fewer; a spent node has none, a
// NaN energy is never spent.
TEST(Energy, TheInstantsSurelySurvivedAreFewerThanTheCostliestChargesThatSpendTheEnergyAndNotMuchFewer) {
  const int spending = charges_until_spent(radio_state::Idle);  // configures the run
  for (const radio_state s : {radio_state::Veille, radio_state::Idle, radio_state::Recoit_a_Transmet}) {
    node n(0, {0.0, 0.0});
    auto energy_process = consume_energy(n);  // makes the run's table
    n.etat = s;
    const std::int64_t sure = instants_surely_survived(n);
    EXPECT_LT(sure, spending) << radio_state_name(s);
    EXPECT_GT(sure, spending - 10) << radio_state_name(s);
  }
  node n(0, {0.0, 0.0});
  for (const double energy : {0.0, -1.0}) {
    n.energy = energy;
    EXPECT_EQ(instants_surely_survived(n), 0) << energy;
  }
  n.energy = std::numeric_limits<double>::quiet_NaN();
  EXPECT_GT(instants_surely_survived(n), std::int64_t{1} << 30);
}

// A node that dies in instant 150 (its energy set so that the charge of that
// instant spends it) still runs to the end of that instant, and nothing of
// it runs afterwards.
TEST(Energy, ADyingNodeRunsToTheEndOfItsLastInstantAndThenStops) {
  struct counting : network_fixture {
    using network_fixture::network_fixture;
    std::vector<std::int64_t> charged;
    void charge(const node& n) override {
      if (n.node_id == 0) charged.push_back(kernel::instant());
    }
  };
  counting net({{0.0, 0.0}, {500.0, 500.0}});
  net.at(149, [&] { net[0].energy = 0.0005; });  // one more charge spends it
  net.run(400);
  ASSERT_EQ(net.events("death").size(), 1u);
  EXPECT_EQ(net.events("death")[0].instant, 150);
  EXPECT_EQ(net.charged.back(), 150);  // the last charge still happened
  EXPECT_EQ(net.charged.size(), 151u);
  EXPECT_LT(net[0].energy, 0.0);
  // Alive, it would have woken in instant 101 and cycled since; dead, its
  // duty cycle stops with it.
  EXPECT_TRUE(net.events("state", 0).empty() || net.events("state", 0).back().instant <= 150);
  EXPECT_GT(net.events("state", 1).back().instant, 300);  // the other node goes on
}

}  // namespace
}  // namespace quorvel
