#include "routing.hpp"

#include <algorithm>
#include <memory>

#include "init.hpp"
#include "kernel/await.hpp"
#include "kernel/operators.hpp"
#include "kernel/waiting_loop.hpp"
#include "observe.hpp"

namespace quorvel {

using kernel::emit_expr;
using kernel::process;

namespace {

/// A fresh response packet from node n for an interest, addressed to `next`.
packet3_ref response_packet(const node& n, std::int64_t interest_id, const node* next) {
  return std::make_shared<const packet3>(
      packet3{Interest_response{interest_id, next}, next_packet_id(), false, parameters.packet_length, false, &n});
}

bool same_node(const node* a, const node& b) { return a->node_id == b.node_id; }

/// Flooding: the first copy of a request is recorded and passed on once.
void receive_request(node& n, const packet3_ref& p, const Interest_request& q) {
  auto& table = n.net.interests;
  const bool known = std::any_of(table.begin(), table.end(),
                                 [&](const interest_entry& e) { return e.interest_id == q.interest_id; });
  if (known) return;  // a copy of a request already handled
  const auto& listed = *q.nodes_concerned;
  const bool concerned = std::any_of(listed.begin(), listed.end(), [&](const node* m) { return same_node(m, n); });
  table.insert(table.begin(), interest_entry{q.interest_id, p->from3, concerned});
  observe(&observer::route, n, table.front(), *p);
  auto passed_on = std::make_shared<packet3>(*p);
  passed_on->from3 = &n;
  emit_expr(n.mac_send, packet3_to_2(std::move(passed_on), n));
}

/// Forwarding: a response addressed to this node goes on to its own next hop,
/// unless this node is the sink of the interest.
void receive_response(node& n, const packet3_ref& p, const Interest_response& r) {
  if (!same_node(r.next_node, n)) return;  // overheard: meant for another neighbour
  const auto& table = n.net.interests;
  const auto e = std::find_if(table.begin(), table.end(),
                              [&](const interest_entry& entry) { return entry.interest_id == r.interest_id; });
  if (e == table.end()) return;  // no entry for this interest: nowhere to send it
  if (same_node(e->next_node, n)) {
    observe(&observer::consume, n, *p);
    return;
  }
  auto forwarded = response_packet(n, r.interest_id, e->next_node);
  observe(&observer::forward, n, *p, *forwarded);
  emit_expr(n.mac_send, packet3_to_2(forwarded, n));
}

}  // namespace

process<> send_interest(node& n) {
  return kernel::loop_await_one(n.net_send, [&n](const packet3_ref& p) {
    if (std::holds_alternative<Interest_request>(p->header3)) emit_expr(n.mac_send, packet3_to_2(p, n));
  });
}

process<> receive_interest(node& n) {
  return kernel::loop_await_one(n.net.net_receive, [&n](const packet3_ref& p) {
    if (const auto* q = std::get_if<Interest_request>(&p->header3)) {
      receive_request(n, p, *q);
    } else if (const auto* r = std::get_if<Interest_response>(&p->header3)) {
      receive_response(n, p, *r);
    }  // Not_interest: nothing
  });
}

void response(node& n, const interest_entry& e) {
  auto p = response_packet(n, e.interest_id, e.next_node);
  observe(&observer::alert, n, *p);
  emit_expr(n.mac_send, packet3_to_2(p, n));
}

process<> network_node(node& n) { return kernel::par(receive_interest(n), send_interest(n)); }

}  // namespace quorvel
