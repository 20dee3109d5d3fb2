#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct node;

/// The sink's interest: which nodes are to report the cloud.
struct Interest_request {
  std::int64_t interest_id;
  std::shared_ptr<const std::vector<const node*>> nodes_concerned;
};

/// An alert, forwarded hop by hop towards the sink.
struct Interest_response {
  std::int64_t interest_id;
  const node* next_node;
};

struct Not_interest {};

/// What a network packet is (the type of `packet3::header3`).
using header3_t = std::variant<Not_interest, Interest_request, Interest_response>;

/// A network-layer packet. Immutable once built, shared by reference.
struct packet3 {
  header3_t header3;
  std::int64_t packet_id3;
  bool ack;
  std::int64_t len3;
  bool mac_ack;
  const node* from3;
};
using packet3_ref = std::shared_ptr<const packet3>;

/// The contents of a data frame.
struct Data {
  packet3_ref packet;
};
/// The contents of an acknowledgement: the `packet_id2` it acknowledges.
struct Ack {
  std::int64_t packet_id2;
};
using payload2 = std::variant<Data, Ack>;

/// A MAC frame. Immutable once built, shared by reference.
struct packet2 {
  std::int64_t packet_id2;
  payload2 data2;
  std::int64_t len2;  // time on air, in instants
  bool mac_ack2;
  const node* from2;
};
using frame = std::shared_ptr<const packet2>;

/// What a frame carries: a network packet of one of the header types, or an
/// acknowledgement.
enum class packet_kind : std::uint8_t { request, response, not_interest, ack };

/// One kind of packet and its name (in the trace, the metrics and the docs).
struct packet_kind_info {
  packet_kind kind;
  std::string_view name;
};

/// Every kind, in the order of their values: the one list that the lab's
/// names and keys follow.
inline constexpr std::array<packet_kind_info, 4> packet_kinds = {{
    {packet_kind::request, "request"},
    {packet_kind::response, "response"},
    {packet_kind::not_interest, "not_interest"},
    {packet_kind::ack, "ack"},
}};
static_assert(std::variant_size_v<header3_t> + 1 == packet_kinds.size(), "one kind per header type, and ack");
static_assert([] {
  for (std::size_t k = 0; k < packet_kinds.size(); ++k) {
    if (packet_kinds[k].kind != static_cast<packet_kind>(k)) return false;
  }
  return true;
}());

constexpr packet_kind kind_of_header(const Interest_request&) { return packet_kind::request; }
constexpr packet_kind kind_of_header(const Interest_response&) { return packet_kind::response; }
constexpr packet_kind kind_of_header(const Not_interest&) { return packet_kind::not_interest; }

/// The kind of a packet, by its header type (a header type without a
/// `kind_of_header` does not compile).
inline packet_kind kind_of(const packet3& p) {
  return std::visit([](const auto& h) { return kind_of_header(h); }, p.header3);
}
/// The network packet of a data frame; null for an acknowledgement.
inline const packet3* data_packet(const packet2& f) {
  const auto* data = std::get_if<Data>(&f.data2);
  return data ? data->packet.get() : nullptr;
}
/// The kind of what a frame carries.
inline packet_kind kind_of(const packet2& f) {
  const packet3* p = data_packet(f);
  return p ? kind_of(*p) : packet_kind::ack;
}
constexpr std::string_view packet_kind_name(packet_kind k) { return packet_kinds[static_cast<std::size_t>(k)].name; }

/// The frame, packet and interest counters: each new identifier is the
/// counter plus one, so the first of each kind in a run is 1.
std::int64_t next_frame_id();
std::int64_t next_packet_id();
std::int64_t next_interest_id();
/// Starts the three counters again from 0, at the start of a run.
void reset_counters();

/// `packet3_to_2` (p3, n): the data frame that node n sends for packet p3.
frame packet3_to_2(const packet3_ref& p3, const node& n);

}  // namespace quorvel
