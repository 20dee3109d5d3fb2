// The picture-file back-end against the live window: the same picture of
// the same instant, pixel for pixel but for the text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/graphic.hpp"
#include "display/image.hpp"
#include "display/palette.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"
#include "x_support.hpp"

namespace quorvel::testing {
namespace {

void configure_with(std::vector<std::string> words) {
  words.insert(words.begin(), "quorvel");
  configure(words);
}

/// Every radio state in turn, and every fifth node dead.
void vary(node_array& nodes) {
  compute_neighbors(nodes);
  for (node& n : nodes) {
    n.etat = static_cast<radio_state>(n.node_id * 7 % radio_state_count);
    if (n.node_id % 5 == 2) n.energy = -0.5;
  }
}

/// Whether the pixel (x, y) may hold a label's text: a generous box over
/// every live node's number, whatever the font.
std::vector<bool> text_mask(const node_array& nodes, int width, int height) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
  for (const node& n : nodes) {
    if (!(n.energy > 0.0)) continue;
    const int x0 = to_pixel(n.pos.x), y0 = to_pixel(n.pos.y);
    const int length = static_cast<int>(std::to_string(n.node_id).size());
    for (int y = y0 - 2; y < y0 + 17; ++y) {
      for (int x = x0 - 2; x < x0 + 8 * length + 3; ++x) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
          mask[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
              true;
        }
      }
    }
  }
  return mask;
}

struct scene {
  const char* name;
  std::vector<std::string> options;
  position cloud;
};

TEST(image_test, the_png_picture_is_the_window_picture_but_for_the_text) {
  shared_display();
  const scene scenes[] = {
      {"cloud over the field", {"-t", "300", "-n", "120", "-D", "9", "-seed", "3"}, {140.6, 90.2}},
      {"cloud off the corner", {"-t", "250", "-n", "60", "-seed", "8", "-cloud_d", "20"}, {-20.7, 260.3}},
      {"cloud past X's coordinates", {"-t", "300", "-n", "25", "-range", "50000"}, {-99900.0, 100.0}},
      {"no cloud", {"-t", "400", "-n", "200", "-D", "14", "-noc"}, {100.0, 100.0}},
  };
  for (const scene& s : scenes) {
    SCOPED_TRACE(s.name);
    configure_with(s.options);
    node_array nodes(parameters.nb_nodes);
    vary(nodes);
    draw_init();
    draw_all(nodes, s.cloud);
    const picture shown = main_window().capture();
    image file(shown.width, shown.height, image_format::png);
    draw_network(file, nodes, s.cloud);
    const picture drawn = file.pixels();

    ASSERT_EQ(drawn.width, shown.width);
    ASSERT_EQ(drawn.height, shown.height);
    const std::vector<bool> text = text_mask(nodes, shown.width, shown.height);
    std::size_t compared = 0, differing = 0;
    std::set<rgb> colours;
    for (std::size_t i = 0; i < shown.rows.size(); ++i) {
      if (text[i]) continue;
      ++compared;
      differing += drawn.rows[i] != shown.rows[i];
      colours.insert(shown.rows[i]);
    }
    EXPECT_EQ(differing, 0u) << "of " << compared << " pixels";
    // The comparison covered the background, the links and the discs.
    EXPECT_TRUE(colours.count(palette::background) && colours.count(palette::link) && colours.count(palette::dead_node));
    EXPECT_EQ(colours.count(palette::cloud), parameters.cloud ? 1u : 0u);
  }
}

TEST(image_test, a_label_stands_on_its_node_in_the_colour_of_its_state) {
  configure_with({"-t", "300", "-n", "10", "-noc"});
  node_array nodes(10);
  for (node& n : nodes) {
    n.pos = {20.0 + 60.0 * static_cast<double>(n.node_id % 5), 40.0 + 100.0 * static_cast<double>(n.node_id / 5)};
    n.etat = static_cast<radio_state>(n.node_id);
    n.neighbors.clear();
  }
  image file(350, 350, image_format::png);
  draw_network(file, nodes, {0.0, 0.0});
  const picture p = file.pixels();
  for (const node& n : nodes) {
    const int x0 = to_pixel(n.pos.x), y0 = to_pixel(n.pos.y);
    std::set<rgb> ink;
    for (int y = y0 - 10; y < y0 + 30; ++y) {
      for (int x = x0 - 10; x < x0 + 30; ++x) {
        if (p.at(x, y) != palette::background) ink.insert(p.at(x, y));
      }
    }
    EXPECT_EQ(ink, std::set<rgb>{color_of_node(n)}) << "node " << n.node_id;
    // Rising from the node's point: nothing below it or to its left.
    for (int x = x0 - 10; x < x0 + 30; ++x) EXPECT_EQ(p.at(x, y0 - 1), palette::background) << x;
    for (int y = y0; y < y0 + 20; ++y) EXPECT_EQ(p.at(x0 - 1, y), palette::background) << y;
  }
}

TEST(image_test, an_svg_picture_has_the_window_size_in_pixels_and_the_same_colours) {
  configure_with({"-t", "200", "-n", "30", "-D", "8"});
  node_array nodes(30);
  vary(nodes);
  image file(250, 250, image_format::svg);
  draw_network(file, nodes, {100.0, 100.0});
  const std::string svg = file.encoded();
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"250px\" height=\"250px\""), std::string::npos) << svg.substr(0, 300);
  for (const char* colour : {"stroke:rgb(33.333333%,33.333333%,33.333333%)", "fill:rgb(100%,0%,0%)"}) {
    EXPECT_NE(svg.find(colour), std::string::npos) << colour;
  }
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(image_test, a_size_no_picture_can_have_is_refused) {
  for (const auto& [width, height] : {std::pair{0LL, 10LL}, std::pair{10LL, -3LL}, std::pair{40000LL, 10LL}}) {
    EXPECT_THROW(image(width, height, image_format::png), failure) << width << "x" << height;
  }
  EXPECT_EQ(image_format_of("run.PNG"), image_format::png);
  EXPECT_EQ(image_format_of("a.b/run.svg"), image_format::svg);
  EXPECT_EQ(image_format_of("run.jpg"), std::nullopt);
  EXPECT_EQ(image_format_of("png"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::testing
