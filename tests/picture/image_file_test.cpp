// Picture files on their own, with no window: labels, SVG documents and the
// sizes refused.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/image.hpp"
#include "display/network_picture.hpp"
#include "display/palette.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"

namespace quorvel {
namespace {

void configure_with(std::vector<std::string> words) {
  words.insert(words.begin(), "quorvel");
  configure(words);
}

TEST(image_file_test, a_label_stands_on_its_node_in_the_colour_of_its_state) {
  configure_with({"-t", "300", "-n", "10", "-noc"});
  node_array nodes(10);
  for (node& n : nodes) {
    // Five columns 60 apart and two rows 100 apart: node 7 stands at (140, 140). The gaps keep
    // each node's 40-pixel window, scanned below, clear of the others.
    n.pos = {20.0 + 60.0 * static_cast<double>(n.node_id % 5), 40.0 + 100.0 * static_cast<double>(n.node_id / 5)};
    // The ids 0 to 9 double as the state values, a different one for each node.
    n.etat = static_cast<radio_state>(n.node_id);
    n.neighbors.clear();
  }
  image file(350, 350, image_format::png);
  draw_network(file, nodes, {0.0, 0.0});
  const picture p = file.pixels();
  for (const node& n : nodes) {
    const int x0 = to_pixel(n.pos.x), y0 = to_pixel(n.pos.y);
    // Equality with a one-colour set fails both when nothing is drawn, the set being empty, and
    // when blended edge pixels add a second colour.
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

TEST(image_file_test, an_svg_picture_has_the_window_size_in_pixels_and_the_same_colours) {
  configure_with({"-t", "200", "-n", "30", "-D", "8"});
  node_array nodes(30);
  compute_neighbors(nodes);
  image file(250, 250, image_format::svg);
  draw_network(file, nodes, {100.0, 100.0});
  const std::string svg = file.encoded();
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"250px\" height=\"250px\""), std::string::npos) << svg.substr(0, 300);
  // Matched as percentages of a channel: 85 of 255 is written 33.333333%.
  for (const char* colour : {"stroke:rgb(33.333333%,33.333333%,33.333333%)", "fill:rgb(100%,0%,0%)"}) {
    EXPECT_NE(svg.find(colour), std::string::npos) << colour;
  }
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(image_file_test, a_size_no_picture_can_have_is_refused) {
  // Each pair keeps one side at an acceptable 10, so the refusal must come from the other: zero,
  // negative or too large.
  for (const auto& [width, height] : {std::pair{0LL, 10LL}, std::pair{10LL, -3LL}, std::pair{40000LL, 10LL}}) {
    EXPECT_THROW(image(width, height, image_format::png), failure) << width << "x" << height;
  }
  EXPECT_EQ(image_format_of("run.PNG"), image_format::png);
  // The dot in the directory name must not be taken for the start of the extension.
  EXPECT_EQ(image_format_of("a.b/run.svg"), image_format::svg);
  EXPECT_EQ(image_format_of("run.jpg"), std::nullopt);
  // Without a dot, the bare word is a name with no extension.
  EXPECT_EQ(image_format_of("png"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
