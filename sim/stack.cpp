#include "stack.hpp"

#include "always_on_mac.hpp"
#include "application.hpp"
#include "energy.hpp"
#include "kernel/every_instant.hpp"
#include "kernel/operators.hpp"
#include "kernel/preemption.hpp"
#include "kernel/sleeping.hpp"
#include "lpl_mac.hpp"
#include "observe.hpp"
#include "routing.hpp"

namespace quorvel {

namespace {

// Where stacks are registered: one line per part.

// The MACs are listed in mac_names.hpp, so that their names can be read
// without their code.
#define QUORVEL_MAC_PART(name, process) {name, process},
constexpr mac_part macs[] = {QUORVEL_REGISTERED_MACS(QUORVEL_MAC_PART)};
#undef QUORVEL_MAC_PART

constexpr routing_part routings[] = {
    {"interest", network_node},  // the sink's interest flooded, alerts sent back hop by hop
};

constexpr application_part applications[] = {
    {"cloud-alert",  // the sink's interest in the cloud; one alert per covering
     [](node_array& nodes) { make_interest(nodes[1], which_nodes(nodes)); },
     [](node& n, world& w) { return application_interest(n, w); }},
};

}  // namespace

std::span<const mac_part> mac_parts() { return macs; }

const mac_part* find_mac(std::string_view name) {
  for (const mac_part& m : macs) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

node_stack model_stack() { return {&macs[0], &routings[0], &applications[0]}; }

kernel::process<> check_energy(node& n, kernel::list_signal_without_pre<>& dead) {
  return kernel::every_instant(n, [&dead](node& n) {
    // Until `surely_alive_until` the test surely finds energy left, unless a
    // change from outside took some.
    if (kernel::instant() < n.surely_alive_until && n.surely_alive_changes == kernel::outside_changes()) {
      return kernel::due_at{n.surely_alive_until};
    }
    if (n.energy <= 0.0) {
      if (!status(dead)) observe(&observer::death, n);
      kernel::emit_expr(dead);
      return kernel::due_at{kernel::instant() + 1};
    }
    n.surely_alive_until = kernel::instant() + 1 + instants_surely_survived(n);
    n.surely_alive_changes = kernel::outside_changes();
    return kernel::due_at{n.surely_alive_until};
  });
}

kernel::process<> node_tree(node& n, world& w, node_stack stack) {
  auto dead = kernel::new_signal_without_pre();
  // Named, so that the frame keeps one process rather than the four
  // temporaries that make it.
  auto body = kernel::par_list(stack.mac->run(n), stack.routing->run(n), check_energy(n, dead),
                               stack.application->run(n, w));
  co_await kernel::until(dead, std::move(body));
}
}  // namespace quorvel
