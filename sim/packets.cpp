/*
 * Numbers frames, packets and interests from three counters shared by the whole program, and wraps
 * network packets in data frames.
 */
#include "packets.hpp"

namespace quorvel {

namespace {

std::int64_t frame_counter = 0;
std::int64_t packet_counter = 0;
std::int64_t interest_counter = 0;

}  // namespace

std::int64_t next_frame_id() { return ++frame_counter; }
std::int64_t next_packet_id() { return ++packet_counter; }
std::int64_t next_interest_id() { return ++interest_counter; }
void reset_counters() { frame_counter = packet_counter = interest_counter = 0; }

frame packet3_to_2(const packet3_ref& p3, const node& n) {
  // The frame keeps the bare address of n, so n must outlive it.
  return std::make_shared<const packet2>(packet2{next_frame_id(), Data{p3}, p3->len3, p3->mac_ack, &n});
}

}  // namespace quorvel
