// Keys typed in the window, as the processes see them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "display/graphic.hpp"
#include "display/live_view.hpp"
#include "kernel/kernel.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"
#include "sim/observe.hpp"
#include "x_support.hpp"

namespace quorvel::testing {
namespace {

// The wind the key table expects along an axis; a diagonal key such as 9 gives it in full on both
// axes.
constexpr double P = 1000000.0;
constexpr rgb white = 0xFFFFFF, red = 0xFF0000;

void configure_with(std::vector<std::string> words) {
  words.insert(words.begin(), "quorvel");
  configure(words);
}

/// Types `keys` in the program's window; they are queued in its connection on return.
void type_in_window(const std::string& keys) {
  // A second connection plays the user, so the keys reach the window through the X server.
  x_client user(shared_display().name());
  user.type(main_window().x_id(), keys);
  settle(main_window());
}

class keys_test : public ::testing::Test {
 protected:
  void SetUp() override { shared_display(); }
};

/// What `fan` emitted in one instant.
struct effect {
  double wind_x, wind_y;
  bool stop;
  // Compares the doubles exactly, with no tolerance; -0.0 and 0.0 count as equal.
  bool operator==(const effect&) const = default;
};

// Pauses before its first reading, so reaction 0 records nothing; each later reaction records what
// the signals held in the instant before. After reaction i + 1, `seen[i]` therefore describes
// instant i.
kernel::process<> watch(float_signal& wind_x, float_signal& wind_y, kernel::pure_signal& stop,
                        std::vector<effect>& seen) {
  for (;;) {
    co_await kernel::pause();
    seen.push_back({pre_value(wind_x), pre_value(wind_y), pre_status(stop)});
  }
}

TEST_F(keys_test, keys_typed_at_once_are_handled_one_per_instant_in_order_as_a_numeric_keypad) {
  struct key_case {
    char key;
    effect expected;
  };
  // The keys a and 0 must leave the wind at zero and emit no stop, yet each still takes up an
  // instant of its own. The second d checks that a stop is emitted again, not just once.
  const key_case table[] = {
      {'6', {P, 0.0, false}},  {'5', {0.0, 0.0, false}}, {'8', {0.0, P, false}}, {'a', {0.0, 0.0, false}},
      {'4', {-P, 0.0, false}}, {'2', {0.0, -P, false}},  {'1', {-P, -P, false}}, {'3', {P, -P, false}},
      {'7', {-P, P, false}},   {'9', {P, P, false}},     {'d', {0.0, 0.0, true}}, {'0', {0.0, 0.0, false}},
      {'d', {0.0, 0.0, true}},
  };
  configure_with({"-t", "100", "-n", "2"});
  draw_init();
  std::string typed;
  for (const key_case& c : table) typed += c.key;
  type_in_window(typed);

  auto wind_x = new_float_signal(), wind_y = new_float_signal();
  auto stop = kernel::new_signal();
  std::vector<effect> seen;
  // Three instants more than there are keys, to check that an empty queue gives no wind and no
  // stop: 13 keys make 16 instants.
  const std::size_t instants = std::size(table) + 3;
  auto react = kernel::make_machine(kernel::par(fan(wind_x, wind_y, stop), watch(wind_x, wind_y, stop, seen)));
  // One reaction more than `instants`, because `watch` records an instant only in the next
  // reaction: 17 reactions for 16 records.
  for (std::size_t i = 0; i <= instants; ++i) react();

  ASSERT_EQ(seen.size(), instants);
  for (std::size_t i = 0; i < instants; ++i) {
    const effect expected = i < std::size(table) ? table[i].expected : effect{0.0, 0.0, false};
    EXPECT_EQ(seen[i], expected) << "instant " << i << (i < std::size(table) ? std::string(" key ") + table[i].key : "");
  }
}

/// Runs the whole simulator in this process for `instants` instants, typing
/// `key` just before instant `key_instant`; gives the cloud's centre in
/// every instant and, when asked, what the window showed after each instant.
struct run_record {
  std::vector<position> centres;
  std::vector<picture> pictures;
};

run_record run_simulator(const std::vector<std::string>& words, int instants, std::optional<char> key,
                         int key_instant, bool capture) {
  struct cloud_track : observer {
    std::vector<position> centres;
    void cloud(double x, double y) override { centres.push_back({x, y}); }
  } track;
  // The configuration must come before the nodes, since it sets how many are made.
  configure_with(words);
  reset_counters();
  node_array nodes(parameters.nb_nodes);
  run_record record;
  active_observer = &track;
  {
    // The inner block destroys the machine while the observer is still installed and the nodes
    // still exist.
    auto react = kernel::make_machine(quorvel::main(nodes, {model_stack(), live_view}));
    for (int i = 0; i < instants; ++i) {
      // Typed between two reactions, so reaction `key_instant` is the first that can read the key.
      if (key && i == key_instant) type_in_window(std::string(1, *key));
      react();
      if (capture) record.pictures.push_back(main_window().capture());
    }
  }
  // `track` is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  active_observer = nullptr;
  record.centres = track.centres;
  return record;
}

// Two runs that differ only by the key are compared, which cancels the cloud's ordinary movement.
// The gap must stay at 10 after instant 6: one key press pushes the cloud once and does not keep
// pushing it.
TEST_F(keys_test, key_6_moves_the_cloud_10_further_along_x_at_the_next_instant) {
  const std::vector<std::string> words = {"-n", "20"};
  const run_record plain = run_simulator(words, 9, std::nullopt, 0, false);
  const run_record pushed = run_simulator(words, 9, '6', 5, false);
  ASSERT_EQ(plain.centres.size(), 9u);
  ASSERT_EQ(pushed.centres.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const double expected = i <= 5 ? 0.0 : 10.0;  // read in instant 5, felt by the cloud in instant 6
    EXPECT_NEAR(pushed.centres[i].x - plain.centres[i].x, expected, 1e-9) << "instant " << i;
    EXPECT_EQ(pushed.centres[i].y, plain.centres[i].y) << "instant " << i;
  }
}

TEST_F(keys_test, d_stops_the_cloud_whose_disc_stays_one_instant_at_its_last_centre_then_sits_at_the_origin) {
  // Two nodes and a cloud of radius 40, typing d just before instant 5.
  const run_record run = run_simulator({"-n", "2", "-range", "20"}, 8, 'd', 5, true);
  // The key is read in instant 5, where the cloud still moves, so the centres of instants 0 to 5
  // are the six recorded.
  ASSERT_EQ(run.centres.size(), 6u) << "the cloud moves in instants 0 to 5 only";
  // Truncated to whole pixels, as the drawing does with the cloud's centre.
  const int x = static_cast<int>(run.centres[5].x), y = static_cast<int>(run.centres[5].y);

  // `pictures[i]` is taken after reaction i, so this is the first picture after the cloud's last
  // move. The radius is 40, so 38 pixels from the centre is inside the disc and 42 is outside.
  const picture& after_stop = run.pictures[6];
  EXPECT_EQ(after_stop.at(x, y), red);
  EXPECT_EQ(after_stop.at(x + 38, y), red);
  EXPECT_EQ(after_stop.at(x + 42, y), white);
  EXPECT_EQ(after_stop.at(0, 0), white);

  // The disc is now centred on the window's lower-left corner, where only a quarter of it shows.
  // The last check needs the old centre to be more than 40 pixels from that corner.
  const picture& later = run.pictures[7];
  EXPECT_EQ(later.at(0, 0), red);
  EXPECT_EQ(later.at(38, 0), red);
  EXPECT_EQ(later.at(0, 38), red);
  EXPECT_EQ(later.at(42, 0), white);
  EXPECT_EQ(later.at(x, y), white);
}

}  // namespace
}  // namespace quorvel::testing
