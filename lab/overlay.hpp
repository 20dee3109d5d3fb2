#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "display/image.hpp"
#include "display/network_picture.hpp"
#include "sim/definitions.hpp"

namespace quorvel::lab {

/// What an annotated picture shows beyond the model's, gathered from the
/// run's events: each node's next hop towards the sink, the alerts on their
/// way with the node that holds each, and the count of dead nodes. Costs an
/// entry per routed node and one per alert on its way.
class overlay_notes {
 public:
  /// A node and the next node on its way to the sink.
  struct hop {
    const node* from;
    const node* to;
  };

  void route(const node& n, const interest_entry& e);
  void alert(const node& n, const packet3& response);
  void forward(const node& n, const packet3& incoming, const packet3& outgoing);
  void consume(const packet3& incoming);
  void death() { ++deaths_; }

  /// The first route of every node that recorded one, the sink's own left out.
  const std::vector<hop>& routes() const { return routes_; }
  /// Every alert on its way: held by `from`, addressed to `to`.
  const std::map<std::int64_t, hop>& alerts_on_the_way() const { return on_the_way_; }
  std::int64_t deaths() const { return deaths_; }

 private:
  std::vector<hop> routes_;
  std::vector<bool> routed_;  // by node_id
  std::map<std::int64_t, hop> on_the_way_;  // by packet id
  std::int64_t deaths_ = 0;
};

/// The annotated picture's size: the network's, with a panel on its right
/// for the legend, and at least as tall as the panel.
picture_size overlaid_picture_size();

/// The model's picture of the network after instant `instant`, annotated:
/// the routes drawn faintly over the links, the cloud translucent over the
/// nodes, the sink ringed, each alert on its way as a dot at its holder with
/// a stroke towards its next hop, and in the panel the instant, the live
/// nodes and the legend of every colour.
void draw_overlaid(image& on, const node_array& nodes, position cloud, const overlay_notes& notes,
                   std::int64_t instant);

}  // namespace quorvel::lab
