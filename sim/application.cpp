#include "application.hpp"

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

/// The cloud test of a node that holds a concerned entry, against the cloud's
/// centre at the previous instant. Apart, so that the loop's body, which most
/// often finds no such entry, saves and restores nothing.
[[gnu::noinline]] void send_alerte_under(node& n, const float_signal& cloud_x, const float_signal& cloud_y,
                                         const interest_entry& e) {
  const position c{pre_value(cloud_x), pre_value(cloud_y)};
  send_alerte(n, c, e);
}

}  // namespace

kernel::process<> application_interest(node& n, float_signal& cloud_x, float_signal& cloud_y) {
  return kernel::every_instant(n, [&cloud_x, &cloud_y](node& n) {
    if (const interest_entry* e = first_concerned_entry(n)) send_alerte_under(n, cloud_x, cloud_y, *e);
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
