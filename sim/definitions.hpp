#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/signal.hpp"
#include "packets.hpp"
#include "radio_state.hpp"

namespace quorvel {

using kernel::list_signal;
using kernel::list_signal_without_pre;

/// Combines the float signals (cloud centre, wind): the sum of the instant's emissions.
struct float_sum {
  double operator()(double v, double accumulated) const { return v + accumulated; }
};
/// A float signal with default 0.0 whose value is the sum of its emissions.
using float_signal = kernel::signal<double, double, float_sum>;
inline float_signal new_float_signal() { return kernel::create<double>(0.0, float_sum{}); }

struct position {
  double x;
  double y;
};

/// What a node hears on its `activity` signal.
enum class activation : std::uint8_t { To_send, Preambule, Transmission_en_cours };

/// A node's port on the radio medium (medium.hpp), both signals owned by
/// the receiving node: `channel` carries the frames that neighbours start
/// to send (one emission per frame, in its first instant); `activity` one
/// emission per neighbour per instant in which it sends a preamble or a
/// frame, and the node's own `To_send` requests.
struct medium_port {
  list_signal_without_pre<frame> channel = kernel::new_signal_without_pre<frame>();
  list_signal<activation> activity = kernel::new_signal<activation>();
};

/// The MAC's share of a node: its port on the medium, and the frames waiting
/// to be sent (the head, at the front, is sent first). The queue rarely holds
/// more than a frame or two: a vector, empty without any heap, serves it
/// better than a deque, which takes 576 bytes as it is made.
struct mac_state : medium_port {
  std::vector<frame> queue;
};

/// One entry of a node's interest table.
struct interest_entry {
  std::int64_t interest_id;
  const node* next_node;
  bool concerned;
};

/// The routing layer's share of a node.
struct net_state {
  std::vector<interest_entry> interests;  // newest first (a node rarely holds more than one)
  list_signal_without_pre<packet3_ref> net_receive = kernel::new_signal_without_pre<packet3_ref>();
};

/// A sensor node. Nodes live in one array for the whole run and are never
/// copied or moved: other nodes, packets and table entries refer to them.
/// What an awake node's loops read at every instant (energy, the death
/// test's bound, states, `alerte` and where its interest table lies) fills
/// the record's first cache line; the position, which only a cloud test that
/// the cloud could pass reads, lies in the last. No process reads the
/// previous instant of its message ports (all its signals but `activity`),
/// which therefore keep none.
struct alignas(64) node {
  std::int64_t node_id;
  double energy;
  /// The death test's (`check_energy`): the instant until which the node
  /// surely has energy left, whatever its states do, and the count of changes
  /// from outside (`kernel::outside_changes`) when it was worked out.
  std::int64_t surely_alive_until = 0;
  std::uint64_t surely_alive_changes = 0;
  radio_state etat = radio_state::Veille;
  std::uint8_t aux_state_1;  // from the parameters of the same names: 3, 0, 0
  std::uint8_t aux_state_2;
  std::uint8_t aux_state_3;
  bool alerte = false;
  net_state net;
  std::vector<node*> neighbors;  // decreasing node_id order
  mac_state mac;
  list_signal_without_pre<frame> mac_send = kernel::new_signal_without_pre<frame>();
  list_signal_without_pre<packet3_ref> net_send = kernel::new_signal_without_pre<packet3_ref>();
  position pos;

  node(std::int64_t id, position p);
  node(const node&) = delete;
  node& operator=(const node&) = delete;
};

/// `make_node` (id, pos): a node with its initial values and five fresh signals.
node make_node(std::int64_t id, position pos);

/// `sink_of_node`: gives the node the sink's energy.
void sink_of_node(node& n);

/// The node array: `nb_nodes` nodes, node i at index i, made once and never
/// resized.
class node_array {
 public:
  /// Makes node i := `make_node` (i, `random_pos` ()) for i from 0 up. A
  /// count whose nodes cannot fit in the machine's memory is refused as out
  /// of memory before anything is allocated.
  explicit node_array(std::int64_t count);
  /// What one node needs for the whole run, at the least, as that check
  /// counts it: its record, and its process tree once the run starts (some
  /// 1.9 KiB without neighbours; 1.5 KiB is a floor, so that a count that
  /// could run is never refused).
  static constexpr std::size_t least_bytes_per_node = sizeof(node) + 1536;
  /// Makes node i at positions[i], for hand-built topologies.
  explicit node_array(std::span<const position> positions);
  node_array(const node_array&) = delete;
  node_array& operator=(const node_array&) = delete;
  ~node_array();

  std::size_t size() const noexcept { return size_; }
  node& operator[](std::size_t i) noexcept { return nodes_[i]; }
  const node& operator[](std::size_t i) const noexcept { return nodes_[i]; }
  node* begin() noexcept { return nodes_; }
  node* end() noexcept { return nodes_ + size_; }
  const node* begin() const noexcept { return nodes_; }
  const node* end() const noexcept { return nodes_ + size_; }

 private:
  template <class Place>
  void make(std::size_t count, Place place);
  void release() noexcept;

  node* nodes_ = nullptr;
  std::size_t size_ = 0;
};

// Topology.

/// `random_pos`: y is drawn before x.
position random_pos();
/// `distance2`: the squared Euclidean distance. Here, so that the cloud test
/// of every concerned node at every instant calls nothing (wherever it is
/// inlined, no product is fused with the sum: the build contracts none).
inline double distance2(position a, position b) { return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y); }
/// `is_neighbors`: strictly within range (false for a NaN distance or range).
bool is_neighbors(const node& a, const node& b);
/// `compute_neighbors`: fills every node's `neighbors`, in decreasing node_id
/// order, with exactly the pairs that `is_neighbors` accepts. The nodes are
/// sorted into cells of the range's side and only pairs in adjacent cells
/// are tested, in time linear in the nodes and their neighbours; a range
/// that is not finite tests every pair.
void compute_neighbors(node_array& nodes);
/// `which_nodes`: the nodes with x < `interest_x_max` (1000.0) and y >
/// `interest_y_min` (0.0), in node_id order.
std::vector<const node*> which_nodes(const node_array& nodes);

}  // namespace quorvel
