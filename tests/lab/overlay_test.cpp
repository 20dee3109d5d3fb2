// The annotations of -overlay, looked at pixel by pixel.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/palette.hpp"
#include "lab/overlay.hpp"
#include "sim/init.hpp"

namespace quorvel::lab::testing {
namespace {

bool reddish(rgb c) { return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 120 && (c >> 8 & 0xFF) < 230; }
bool bluish(rgb c) { return (c & 0xFF) > (c >> 16 & 0xFF) + 30; }
bool magentaish(rgb c) { return (c >> 16 & 0xFF) > 150 && (c & 0xFF) > 120 && (c >> 8 & 0xFF) < 120; }

/// Three nodes in a row, the sink in the middle, node 2 in Veille (a black
/// label) and the others in Idle; node 0's route goes to the sink, and
/// node 2 holds an alert addressed to it.
class overlay_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> words = {"quorvel-lab", "-t", "300", "-n", "3", "-range", "120", "-cloud_d", "1"};
    configure(words);
    const position at[] = {{60.0, 150.0}, {150.0, 150.0}, {240.0, 150.0}};
    nodes_ = std::make_unique<node_array>(at);
    compute_neighbors(*nodes_);
    for (node& n : *nodes_) n.etat = radio_state::Idle;
    (*nodes_)[2].etat = radio_state::Veille;
    notes_.route((*nodes_)[1], {1, &(*nodes_)[1], false});  // the sink's own entry: no route drawn
    notes_.route((*nodes_)[0], {1, &(*nodes_)[1], true});
    packet3 response{Interest_response{1, &(*nodes_)[1]}, 7, false, 1, true, &(*nodes_)[2]};
    notes_.alert((*nodes_)[2], response);
  }

  picture draw(position cloud) {
    const auto [width, height] = overlaid_picture_size();
    image on(width, height, image_format::png);
    draw_overlaid(on, *nodes_, cloud, notes_, 1234);
    return on.pixels();
  }

  std::unique_ptr<node_array> nodes_;
  overlay_notes notes_;
};

TEST_F(overlay_test, the_panel_holds_every_state_colour_beside_the_picture_of_the_window) {
  const picture p = draw({0.0, 0.0});
  EXPECT_EQ(p.width, 350 + 190);
  EXPECT_EQ(p.height, 350);
  std::set<rgb> panel;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 350; x < p.width; ++x) panel.insert(p.at(x, y));
  }
  for (const palette::state_color& s : palette::state_colors) EXPECT_EQ(panel.count(s.color), 1u) << std::hex << s.color;
  // The model's picture keeps its own pixels: a link and the background.
  EXPECT_EQ(p.at(170, 150), palette::link);
  EXPECT_EQ(p.at(150, 60), palette::background);
}

TEST_F(overlay_test, the_cloud_is_translucent_and_the_labels_under_it_show) {
  const int radius = to_pixel(parameters.cloud_range);
  ASSERT_GT(radius, 40);
  const picture p = draw({240.0, 150.0});
  EXPECT_TRUE(reddish(p.at(240, 150 - radius / 2))) << std::hex << p.at(240, 150 - radius / 2);
  bool label_shows = false;  // node 2's number, dark through the cloud
  for (int y = 153; y < 162; ++y) {
    for (int x = 240; x < 250; ++x) label_shows = label_shows || (p.at(x, y) >> 16 & 0xFF) < 200;
  }
  EXPECT_TRUE(label_shows);
}

TEST_F(overlay_test, the_sink_is_ringed_the_route_drawn_and_the_alert_shown_at_its_holder) {
  const picture p = draw({0.0, 0.0});
  EXPECT_TRUE(bluish(p.at(150, 150 + 9)) || bluish(p.at(150, 150 + 10))) << std::hex << p.at(150, 159);
  EXPECT_TRUE(bluish(p.at(105, 150))) << "the route from node 0 to the sink";
  EXPECT_TRUE(magentaish(p.at(240, 150))) << std::hex << p.at(240, 150);
  EXPECT_TRUE(magentaish(p.at(200, 150))) << "towards the sink";
  EXPECT_FALSE(magentaish(p.at(165, 150))) << "two thirds of the way only";
  EXPECT_EQ(p.at(170, 150), palette::link) << "no route drawn from node 2, which has none";
}

}  // namespace
}  // namespace quorvel::lab::testing
