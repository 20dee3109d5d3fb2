// The picture that draw_all leaves in the window, read back pixel by pixel.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "display/graphic.hpp"
#include "sim/init.hpp"
#include "x_support.hpp"

namespace quorvel::testing {
namespace {

constexpr rgb white = 0xFFFFFF, black = 0x000000, grey = 0x555555, red = 0xFF0000, orange = 0xFFA500;

void configure_with(std::vector<std::string> words) {
  words.insert(words.begin(), "quorvel");
  configure(words);
}

void place(node& n, double x, double y, radio_state s = radio_state::Veille) {
  n.pos = {x, y};
  n.etat = s;
  n.neighbors.clear();
}

void link(node& a, node& b) {
  a.neighbors.push_back(&b);
  b.neighbors.push_back(&a);
}

/// The colours other than white in the rectangle [x0, x1) x [y0, y1) (y up).
std::set<rgb> ink(const picture& p, int x0, int y0, int x1, int y1) {
  std::set<rgb> found;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (p.at(x, y) != white) found.insert(p.at(x, y));
    }
  }
  return found;
}

/// Draws one picture of `nodes` with the cloud at `c` and reads back the window.
picture draw(const node_array& nodes, position c) {
  draw_init();
  draw_all(nodes, c);
  return main_window().capture();
}

class picture_test : public ::testing::Test {
 protected:
  void SetUp() override { shared_display(); }
};

TEST_F(picture_test, background_is_white_links_grey_and_labels_stand_on_their_node_with_y_up) {
  configure_with({"-t", "200", "-n", "3", "-noc"});
  node_array nodes(3);
  place(nodes[0], 20.0, 20.0);
  place(nodes[1], 180.0, 20.0);
  place(nodes[2], 100.0, 150.0, radio_state::Idle);
  link(nodes[0], nodes[1]);
  const picture p = draw(nodes, {0.0, 0.0});

  ASSERT_EQ(p.width, 250);
  ASSERT_EQ(p.height, 250);
  EXPECT_EQ(p.at(100, 100), white);
  EXPECT_EQ(p.at(240, 240), white);  // the 50-pixel margin beyond the field
  // The link runs along y = 20, counted from the bottom of the window.
  EXPECT_EQ(p.at(100, 20), grey);
  EXPECT_EQ(p.at(100, 21), white);
  EXPECT_EQ(p.at(100, 19), white);
  EXPECT_EQ(p.rows[static_cast<std::size_t>(250 - 1 - 20) * 250 + 100], grey);
  // Node 2's label rises from its lower-left corner at (100, 150).
  EXPECT_EQ(ink(p, 100, 150, 120, 166), std::set<rgb>{orange});
  EXPECT_TRUE(ink(p, 90, 130, 130, 150).empty());
  EXPECT_TRUE(ink(p, 90, 150, 100, 166).empty());
  EXPECT_EQ(ink(p, 20, 21, 30, 36), std::set<rgb>{black});
}

TEST_F(picture_test, a_label_has_the_colour_of_its_radio_state_on_true_and_pseudo_colour_screens) {
  struct expected {
    radio_state state;
    rgb color;
  };
  const expected table[] = {
      {radio_state::Veille, 0x000000},          {radio_state::Reveil, 0xFFFF00},
      {radio_state::Idle, 0xFFA500},            {radio_state::Idle_a_Transmet, 0x800000},
      {radio_state::Veille_a_Transmet, 0x800080}, {radio_state::Idle_a_Recoit, 0x008000},
      {radio_state::Transmet, 0xFF0000},        {radio_state::Transmet_a_Recoit, 0x808000},
      {radio_state::Recoit, 0x00FF00},          {radio_state::Recoit_a_Transmet, 0x808000},
  };
  configure_with({"-t", "300", "-n", "10", "-noc"});
  node_array nodes(10);
  for (int i = 0; i < 10; ++i) place(nodes[i], 20.0 + 60.0 * (i % 5), 40.0 + 100.0 * (i / 5), table[i].state);

  virtual_display pseudo_color(8);  // colours come from a colormap there, not from the pixel's bits
  for (const std::string& display : {shared_display().name(), pseudo_color.name()}) {
    SCOPED_TRACE("display " + display);
    setenv("DISPLAY", display.c_str(), 1);
    const picture p = draw(nodes, {0.0, 0.0});
    for (int i = 0; i < 10; ++i) {
      const int x = 20 + 60 * (i % 5), y = 40 + 100 * (i / 5);
      EXPECT_EQ(ink(p, x, y, x + 20, y + 16), std::set<rgb>{table[i].color}) << "state " << i;
    }
  }
  // Back to the shared display before the 8-bit one goes away under the window.
  setenv("DISPLAY", shared_display().name().c_str(), 1);
  draw_init();
}

TEST_F(picture_test, a_dead_node_is_a_black_disc_and_its_links_are_erased_in_white) {
  for (const double energy : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    configure_with({"-t", "200", "-n", "3", "-noc"});
    node_array nodes(3);
    place(nodes[0], 50.0, 50.0, radio_state::Transmet);
    place(nodes[1], 150.0, 50.0);
    place(nodes[2], 50.0, 150.0);
    link(nodes[0], nodes[1]);
    link(nodes[0], nodes[2]);
    link(nodes[1], nodes[2]);
    nodes[0].energy = energy;
    const picture p = draw(nodes, {0.0, 0.0});

    SCOPED_TRACE("energy " + std::to_string(energy));
    const std::pair<int, int> disc[] = {{50, 50}, {59, 50}, {41, 50}, {50, 59}, {50, 41}, {56, 56}};
    for (const auto& [x, y] : disc) EXPECT_EQ(p.at(x, y), black) << x << "," << y;
    EXPECT_EQ(p.at(63, 63), white);  // outside the disc of radius 10
    EXPECT_EQ(p.at(62, 50), white);  // its links, erased
    EXPECT_EQ(p.at(100, 50), white);
    EXPECT_EQ(p.at(50, 100), white);
    EXPECT_EQ(p.at(100, 100), grey);  // the link between the two live nodes stays
    EXPECT_EQ(ink(p, 0, 0, p.width, p.height).count(red), 0u) << "the dead node's label is not drawn";
  }
}

TEST_F(picture_test, the_cloud_is_a_red_disc_of_cloud_range_over_everything_centred_by_truncation) {
  struct cloud_case {
    position centre;
    int x, y;  // where the centre must land
  };
  for (const cloud_case c : {cloud_case{{100.7, 60.9}, 100, 60}, cloud_case{{-0.7, -0.7}, 0, 0}}) {
    configure_with({"-t", "300", "-n", "2", "-range", "20"});  // the cloud's radius is twice the range: 40
    node_array nodes(2);
    place(nodes[0], 100.0, 60.0);  // under the cloud
    place(nodes[1], 250.0, 250.0);
    const picture p = draw(nodes, c.centre);

    SCOPED_TRACE("centre " + std::to_string(c.centre.x));
    EXPECT_EQ(p.at(c.x, c.y), red);
    const std::pair<int, int> inside[] = {{38, 0}, {0, 38}, {27, 27}}, outside[] = {{42, 0}, {0, 42}, {30, 30}};
    for (const auto& [dx, dy] : inside) EXPECT_EQ(p.at(c.x + dx, c.y + dy), red);
    for (const auto& [dx, dy] : outside) EXPECT_EQ(p.at(c.x + dx, c.y + dy), white);
    if (c.x >= 40) {
      EXPECT_EQ(p.at(c.x - 38, c.y), red);
      EXPECT_EQ(ink(p, c.x - 20, c.y - 20, c.x + 20, c.y + 20), std::set<rgb>{red});
    }
    EXPECT_EQ(ink(p, 250, 250, 270, 266), std::set<rgb>{black});
  }
}

TEST_F(picture_test, a_cloud_larger_than_x_coordinates_reach_is_still_a_disc) {
  // A radius of 100000: the X protocol's 16-bit coordinates cannot hold its box.
  configure_with({"-t", "300", "-n", "2", "-range", "50000"});
  node_array nodes(2);
  place(nodes[0], 250.0, 250.0);
  place(nodes[1], 260.0, 260.0);
  EXPECT_EQ(ink(draw(nodes, {100.0, 100.0}), 0, 0, 350, 350), std::set<rgb>{red});
  // Its edge crosses the window near x = 100, almost upright.
  const picture p = draw(nodes, {-99900.0, 100.0});
  EXPECT_EQ(p.at(95, 100), red);
  EXPECT_EQ(p.at(105, 100), white);
  EXPECT_EQ(p.at(95, 0), red);
  EXPECT_EQ(p.at(95, 349), red);
}

TEST_F(picture_test, without_the_cloud_there_is_no_red_disc_but_the_nodes_are_drawn) {
  configure_with({"-t", "200", "-n", "2", "-noc"});
  node_array nodes(2);
  place(nodes[0], 100.0, 100.0);
  place(nodes[1], 20.0, 20.0);
  const std::set<rgb> colours = ink(draw(nodes, {100.0, 100.0}), 0, 0, 250, 250);
  EXPECT_EQ(colours, std::set<rgb>{black});
}

/// The same picture drawn with one X request per drawing call, in the order
/// in which draw_all makes them, on a connection of the test's own.
picture drawn_call_by_call(const node_array& nodes, position c) {
  Display* d = XOpenDisplay(nullptr);
  const int w = static_cast<int>(parameters.size_x) + 50, h = static_cast<int>(parameters.size_y) + 50;
  const Pixmap target = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
  const GC gc = XCreateGC(d, target, 0, nullptr);
  XFontStruct* font = XLoadQueryFont(d, "fixed");
  XSetFont(d, gc, font->fid);
  const auto row = [&](double y) { return h - 1 - static_cast<int>(y); };
  const auto lines_to = [&](const node& n, rgb color) {
    XSetForeground(d, gc, color);
    for (const node* nb : n.neighbors) {
      XDrawLine(d, target, gc, static_cast<int>(nb->pos.x), row(nb->pos.y), static_cast<int>(n.pos.x), row(n.pos.y));
    }
  };
  XSetForeground(d, gc, white);
  XFillRectangle(d, target, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  for (const node& n : nodes) lines_to(n, grey);
  for (const node& n : nodes) {
    if (n.energy > 0.0) {
      XSetForeground(d, gc, color_of_node(n));
      const std::string label = std::to_string(n.node_id);
      XDrawString(d, target, gc, static_cast<int>(n.pos.x), row(n.pos.y) + 1 - font->descent, label.c_str(),
                  static_cast<int>(label.size()));
    } else {
      lines_to(n, white);
      XSetForeground(d, gc, black);
      XFillArc(d, target, gc, static_cast<int>(n.pos.x) - 10, row(n.pos.y) - 10, 20, 20, 0, 360 * 64);
    }
  }
  const int r = static_cast<int>(parameters.cloud_range);
  XSetForeground(d, gc, red);
  XFillArc(d, target, gc, static_cast<int>(c.x) - r, row(c.y) - r, static_cast<unsigned>(2 * r),
           static_cast<unsigned>(2 * r), 0, 360 * 64);
  XImage* image = XGetImage(d, target, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  picture p{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.rows.push_back(static_cast<rgb>(XGetPixel(image, x, y) & 0xFFFFFF));
  }
  XDestroyImage(image);
  XFreeFont(d, font);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  return p;
}

/// A crowded network: overlapping labels of every colour, dead nodes whose
/// white lines cross the labels of others, and the cloud over part of it.
void crowd(node_array& nodes) {
  compute_neighbors(nodes);
  std::uint32_t random = 12345;
  for (node& n : nodes) {
    random = random * 1103515245u + 12345u;
    n.etat = static_cast<radio_state>((random >> 16) % radio_state_count);
    if (n.node_id % 7 == 3) n.energy = 0.0;
  }
}

TEST_F(picture_test, batching_gives_the_pixels_of_drawing_every_call_in_order) {
  configure_with({"-t", "200", "-n", "150", "-D", "12", "-seed", "9"});
  node_array nodes(150);
  crowd(nodes);
  const position cloud{120.0, 80.0};
  const picture batched = draw(nodes, cloud);
  const picture reference = drawn_call_by_call(nodes, cloud);
  ASSERT_EQ(batched.rows.size(), reference.rows.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < batched.rows.size(); ++i) differing += batched.rows[i] != reference.rows[i];
  EXPECT_EQ(differing, 0u);
}

TEST_F(picture_test, all_the_links_of_a_picture_cost_a_request_or_two_whatever_their_number) {
  configure_with({"-t", "400", "-n", "200", "-D", "30"});
  node_array nodes(200);
  crowd(nodes);
  for (node& n : nodes) n.energy = 1.0;  // no white lines: only the grey ones differ
  draw_init();
  window& w = main_window();
  const auto requests_for_one_picture = [&] {
    const std::uint64_t before = w.requests_sent();
    draw_all(nodes, {200.0, 200.0});
    return w.requests_sent() - before;
  };
  const std::uint64_t with_links = requests_for_one_picture();
  for (node& n : nodes) n.neighbors.clear();
  const std::uint64_t without_links = requests_for_one_picture();
  EXPECT_LE(with_links, without_links + 4);
  // One request a label, and a colour change wherever labels of different
  // colours touch; thousands of links cost nothing more.
  EXPECT_LE(with_links, nodes.size() + 60);
}

TEST_F(picture_test, the_screen_changes_only_when_the_picture_is_shown_and_exposures_are_restored) {
  configure_with({"-t", "200", "-n", "2", "-noc"});
  node_array nodes(2);
  place(nodes[0], 100.0, 100.0);
  place(nodes[1], 20.0, 20.0);
  const picture shown = draw(nodes, {0.0, 0.0});
  window& w = main_window();

  w.set_color(red);
  w.fill_arc(150, 150, 20, 20, 0, 360);
  EXPECT_EQ(w.capture().at(150, 150), white);
  w.synchronize();
  EXPECT_EQ(w.capture().at(150, 150), red);

  draw_all(nodes, {0.0, 0.0});
  x_client user(shared_display().name());
  user.spoil(w.x_id());
  settle(w);
  EXPECT_EQ(w.capture().at(100, 100), white) << "the window was painted over";
  EXPECT_FALSE(w.key_pressed());
  EXPECT_EQ(w.capture().rows, shown.rows);
}

}  // namespace
}  // namespace quorvel::testing
