#pragma once

#include "definitions.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// Interest routing: the sink's interest is flooded through the network, and
/// alerts travel back hop by hop along the first sender each node heard it from.

/// `send_interest`: passes an interest request handed down by the
/// application to the MAC, at the next instant.
kernel::process<> send_interest(node& n);

/// `receive_interest`: records and re-broadcasts the first copy of a request,
/// and forwards the responses addressed to this node towards the sink.
kernel::process<> receive_interest(node& n);

/// `response`: sends an alert for the entry's interest to its next hop.
void response(node& n, const interest_entry& e);

/// `network_node`: `receive_interest` and `send_interest` in parallel.
kernel::process<> network_node(node& n);

}  // namespace quorvel
