#pragma once

#include "canvas.hpp"
#include "sim/definitions.hpp"

namespace quorvel {

/// The network's picture, drawn on any canvas: the live window shows it at
/// every instant, and the lab writes it to picture files. It reads the
/// frozen `parameters` (`cloud`, `cloud_range`, the field's size).

/// The picture's size in pixels: the field, truncated, plus 50 each way.
/// Held within long long for absurd field sizes, which no canvas takes.
struct picture_size {
  long long width, height;
};
picture_size network_picture_size();

/// One complete picture: cleared, every node's links, every node by
/// `draw_node`, then the cloud centred on `c` unless the cloud is off.
void draw_network(canvas& on, const node_array& nodes, position c);

/// The links of a node to its neighbours, in grey.
void draw_neighbors(canvas& on, const node& n);
/// Every node in array order, by `draw_node`.
void draw_topologie(canvas& on, const node_array& nodes);
/// A live node as its number in the colour of its radio state; a node whose
/// energy is spent (or not a number) by `draw_clear_node`.
void draw_node(canvas& on, const node& n);
/// A dead node: its links erased in white, then a black disc of radius 10.
void draw_clear_node(canvas& on, const node& n);
/// The cloud: a red disc of radius `cloud_range` (truncated) centred on `c`.
void draw_nuage(canvas& on, position c);
/// The colour of a node's label, by its radio state.
rgb color_of_node(const node& n);

/// A field coordinate as a pixel coordinate: truncated toward zero, held
/// within int range far off the picture, and 0 for a NaN.
int to_pixel(double v);

}  // namespace quorvel
