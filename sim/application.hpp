#pragma once

#include <vector>

#include "definitions.hpp"
#include "kernel/process.hpp"
#include "world.hpp"

namespace quorvel {

/// The cloud alert application: the sink's one interest, and one alert per
/// covering from every concerned node.

/// `make_interest`: the sink's interest request for the listed nodes, handed
/// to its routing layer; records the sink's own table entry.
void make_interest(node& sink, std::vector<const node*> nodes);

/// `application_interest`: once per instant, a concerned node checks whether
/// the cloud (centre of the previous instant) covers it. The test is not due
/// again before the cloud can come over the node, when the world bounds its
/// moves (`world::cloud_step`).
kernel::process<> application_interest(node& n, const world& w);

/// `send_alerte`: alerts once when the cloud comes over the node; re-arms
/// when it has left.
void send_alerte(node& n, position c, const interest_entry& e);

/// `present_nuage`: whether the cloud centred on c covers the node (strictly
/// within its radius).
bool present_nuage(const node& n, position c);

}  // namespace quorvel
