#include "application.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "init.hpp"
#include "kernel/every_instant.hpp"
#include "observe.hpp"
#include "routing.hpp"

namespace quorvel {

namespace {

const interest_entry* first_concerned_entry(const node& n) {
  for (const interest_entry& e : n.net.interests) {
    if (e.concerned) return &e;
  }
  return nullptr;
}

}  // namespace

void make_interest(node& sink, std::vector<const node*> nodes) {
  const std::int64_t iid = next_interest_id();
  Interest_request q{iid, std::make_shared<const std::vector<const node*>>(std::move(nodes))};
  const std::int64_t pid = next_packet_id();
  auto p = std::make_shared<const packet3>(packet3{std::move(q), pid, false, parameters.packet_length, false, &sink});
  kernel::emit_expr(sink.net_send, p);
  sink.net.interests.insert(sink.net.interests.begin(), interest_entry{iid, &sink, false});
  observe(&observer::route, sink, sink.net.interests.front(), *p);
}

namespace {

/// The first instant at which the cloud, centred on c in the previous
/// instant, may cover the node, which it does not cover now. Its centre moves
/// by at most `step` along either axis in an instant, so that it needs at
/// least (distance - radius) / (step √2) instants to come in range; the
/// margins cover every rounding of the distance and of the moves (within the
/// field and its margin). In instants 0 and 1 the previous centre is still
/// being set up.
std::int64_t cloud_may_cover_at(const node& n, position c, double step) {
  constexpr double longest_wait = 0x1p40;  // instants: more than any run lasts
  const std::int64_t now = kernel::instant();
  if (now < 2 || !(step < std::numeric_limits<double>::infinity())) return now + 1;
  const parameter_set& p = parameters;
  const double d = std::sqrt(distance2(n.pos, c));
  const double radius = std::sqrt(p.cloud_range2);
  const double extent = 1.0 + d + radius + std::abs(n.pos.x) + std::abs(n.pos.y) + std::abs(c.x) + std::abs(c.y) +
                        std::abs(p.cloud_margin * p.cloud_range) + p.size_x + p.size_y;
  const double gap = d - radius - extent * 0x1p-40;
  const double per_instant = step * std::sqrt(2.0) * (1.0 + 0x1p-40) + extent * 0x1p-50;
  if (!(gap > 0.0)) return now + 1;
  const double instants = gap / per_instant;
  if (!(instants < longest_wait)) return now + static_cast<std::int64_t>(longest_wait);
  return now + std::max<std::int64_t>(1, static_cast<std::int64_t>(instants) - 1);
}

/// The cloud test of a node that holds a concerned entry, against the cloud's
/// centre at the previous instant, and when it is next due.
[[gnu::noinline]] kernel::due_at send_alerte_under(node& n, const world& w, const interest_entry& e) {
  const position c{pre_value(w.cloud_x), pre_value(w.cloud_y)};
  send_alerte(n, c, e);
  return {n.alerte ? kernel::instant() + 1 : cloud_may_cover_at(n, c, w.cloud_step)};
}

}  // namespace

kernel::process<> application_interest(node& n, const world& w) {
  // Before `next_test`, the cloud surely does not cover the node, which its
  // last test found uncovered: the test would only find it so again.
  return kernel::every_instant(n, [&w, next_test = std::int64_t{0}](node& n) mutable {
    if (kernel::instant() < next_test) return kernel::due_at{next_test};
    // A concerned entry comes only with a route that the node's routing records.
    const interest_entry* e = first_concerned_entry(n);
    if (!e) return kernel::due_at::never();
    next_test = send_alerte_under(n, w, *e).instant;
    return kernel::due_at{next_test};
  });
}

void send_alerte(node& n, position c, const interest_entry& e) {
  if (present_nuage(n, c)) {
    if (!n.alerte) {
      response(n, e);
      n.alerte = true;
    }
  } else {
    n.alerte = false;
  }
}

bool present_nuage(const node& n, position c) { return distance2(n.pos, c) < parameters.cloud_range2; }

}  // namespace quorvel
