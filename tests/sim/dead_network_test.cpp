// The death of nodes never ends a run: once every node but the sink is dead,
// the cloud still drifts and the instants are still counted until -N.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel/machine.hpp"
#include "kernel/signal.hpp"
#include "sim/definitions.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"
#include "sim/observe.hpp"
#include "tests/support/command.hpp"

namespace quorvel {
namespace {

// A small field with the default density, so that the run is short: its
// nodes spend their energy as the default network's do.
const std::vector<std::string> small_network = {"-nox", "-n", "30", "-t", "220"};
constexpr std::int64_t run_length = 12000;

struct death_watch : observer {
  std::set<std::int64_t> dead;
  std::int64_t last_death = -1;
  std::int64_t last_cloud = -1;
  void death(const node& n) override {
    dead.insert(n.node_id);
    last_death = kernel::instant();
  }
  void cloud(double, double) override { last_cloud = kernel::instant(); }
};

TEST(DeadNetwork, TheRunGoesOnOnceEveryNodeButTheSinkIsDead) {
  std::vector<std::string> words{"qv"};
  words.insert(words.end(), small_network.begin(), small_network.end());
  configure(words);
  reset_counters();
  death_watch watch;
  active_observer = &watch;
  {
    node_array nodes(parameters.nb_nodes);
    auto react = kernel::make_machine(main(nodes));
    for (std::int64_t t = 0; t < run_length; ++t) ASSERT_FALSE(react()) << "the main process ended at " << t;
  }
  active_observer = nullptr;

  std::set<std::int64_t> all_but_the_sink;
  for (std::int64_t i = 0; i < 30; ++i) {
    if (i != 1) all_but_the_sink.insert(i);
  }
  EXPECT_EQ(watch.dead, all_but_the_sink);
  EXPECT_LT(watch.last_death, run_length - 1000);
  EXPECT_EQ(watch.last_cloud, run_length - 1);

  std::vector<std::string> bounded = small_network;
  bounded.insert(bounded.end(), {"-N", std::to_string(run_length)});
  const auto r = testing::run_command(testing::quorvel_executable(), bounded);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("30\t220.\t71.6798733696\t???\t", 0), 0u) << r.out;
}

}  // namespace
}  // namespace quorvel
