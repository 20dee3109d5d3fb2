#pragma once

#include <span>
#include <string>
#include <string_view>

#include "definitions.hpp"
#include "kernel/process.hpp"
#include "kernel/signal.hpp"
#include "mac_names.hpp"
#include "world.hpp"

namespace quorvel {

/// A node's stack is assembled here, from named parts: a MAC, a routing
/// layer and an application. The parts are chosen by name once, before the
/// run; every node's tree then starts the chosen processes directly, so the
/// choice costs nothing per instant. Adding a MAC or an application is one
/// unit of its own and one line in the lists of stack.cpp (and, for a MAC, its
/// name in mac_names.hpp).

/// A MAC: its processes for one node, energy accounting last (it charges
/// the state the MAC leaves in each instant).
struct mac_part {
  std::string_view name;
  kernel::process<> (*run)(node&);
};

/// A routing layer: its processes for one node.
struct routing_part {
  std::string_view name;
  kernel::process<> (*run)(node&);
};

/// An application: what it does once the neighbour lists are made (the
/// sink's interest, say), and its process for one node.
struct application_part {
  std::string_view name;
  void (*set_up)(node_array&);
  kernel::process<> (*run)(node&, world&);
};

/// The parts every node of a run is made of.
struct node_stack {
  const mac_part* mac;
  const routing_part* routing;
  const application_part* application;
};

/// The registered MACs, the model's first.
std::span<const mac_part> mac_parts();

/// The MAC registered as `name`, or null.
const mac_part* find_mac(std::string_view name);

/// The model's stack: the "lpl" MAC, "interest" routing, the "cloud-alert"
/// application.
node_stack model_stack();

/// `check_energy`: emits the node's death signal in every instant in which
/// its energy is spent (a NaN energy never is).
kernel::process<> check_energy(node& n, kernel::list_signal_without_pre<>& dead);

/// One node's processes, until its energy is spent: the stack's MAC, its
/// routing, `check_energy` and its application, in parallel in this order.
kernel::process<> node_tree(node& n, world& w, node_stack stack);

}  // namespace quorvel
