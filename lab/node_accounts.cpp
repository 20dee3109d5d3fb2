/*
 * Keeps per-node counters while the run goes on and turns them into energies when the document is
 * written. Charges pile up in made, and state moves those not yet given to the radio state being
 * left. Reading adds the remainder to the state the node is in now, so totals are right between
 * changes.
 */
#include "node_accounts.hpp"

#include "sim/energy.hpp"
#include "sim/init.hpp"

namespace quorvel::lab {

// Starts every count again from zero. Hooks index by node_id and the readers by position, so a
// node's id must equal its place in the array.
void node_accounts::set_up(const node_array& nodes) {
  nodes_ = &nodes;
  accounts_.assign(nodes.size(), account{});
  charges_.assign(nodes.size(), charge_count{});
  for (std::vector<std::int64_t>& in_state : charged_in_) in_state.assign(nodes.size(), 0);
}

node_accounts::by_state node_accounts::charged_by_state(std::size_t i) const {
  by_state charged;
  for (std::size_t s = 0; s < charged.size(); ++s) charged[s] = charged_in_[s][i];
  const charge_count& c = charges_[i];
  // With 10 charges made and 7 given, the 3 left belong to the present state. Nothing is stored,
  // so reading twice gives the same result.
  charged[static_cast<std::size_t>((*nodes_)[i].etat)] += c.made - c.given;  // those since its last change
  return charged;
}

node_accounts::by_state node_accounts::charges_by_state() const {
  by_state charges{};
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    const by_state node_charges = charged_by_state(i);
    for (std::size_t s = 0; s < charges.size(); ++s) charges[s] += node_charges[s];
  }
  return charges;
}

void node_accounts::write(json_writer& json) const {
  const double step = parameters.time_step;
  json.key("nodes");
  json.begin_array();
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    const account& a = accounts_[i];
    const node& n = (*nodes_)[i];
    const by_state charged = charged_by_state(i);
    const std::int64_t charges = charges_[i].made;
    json.begin_object(true);
    json.key("node_id");
    json.integer(n.node_id);
    json.key("energy_left");
    json.number(n.energy);
    json.key("death");
    if (a.death) {
      json.integer(*a.death);
    } else {
      json.null();
    }
    json.key("charges");
    json.integer(charges);
    json.key("radio_energy");
    json.begin_object(true);
    for (const radio_state_info& s : radio_states) {
      json.key(s.name);
      json.number(static_cast<double>(charged[static_cast<std::size_t>(s.state)]) * (radio_power(s.state) * step));
    }
    json.end_object();
    json.key("aux_energy");
    json.begin_array(true);
    // Unlike the radio, auxiliary components have no count by state: all the node's charges are
    // priced at the power of the state it has when written.
    json.number(static_cast<double>(charges) * (aux1_power(n.aux_state_1) * step));
    json.number(static_cast<double>(charges) * (aux2_power(n.aux_state_2) * step));
    json.number(static_cast<double>(charges) * (aux3_power(n.aux_state_3) * step));
    json.end_array();
    json.key("frames_sent");
    json.integer(a.frames_sent);
    json.key("frames_received");
    json.integer(a.frames_received);
    json.key("alerts_raised");
    json.integer(a.alerts_raised);
    json.key("alerts_forwarded");
    json.integer(a.alerts_forwarded);
    json.end_object();
  }
  json.end_array();
}

}  // namespace quorvel::lab
