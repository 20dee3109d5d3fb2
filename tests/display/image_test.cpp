// The picture-file back-end against the live window: the same picture of
// the same instant, pixel for pixel but for the text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/graphic.hpp"
#include "display/image.hpp"
#include "display/palette.hpp"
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

}  // namespace
}  // namespace quorvel::testing
