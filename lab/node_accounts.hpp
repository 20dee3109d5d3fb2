#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "json_writer.hpp"
#include "sim/definitions.hpp"

namespace quorvel::lab {

/// What each node did and spent, for the metrics' `nodes` section: energy
/// left, instant of death, energy spent by radio state and by auxiliary
/// component, frames sent and received, alerts raised and forwarded. Fed by
/// the metrics' observer hooks; costs one increment per event and a score
/// of counters per node. What a charge or a change of radio state touches
/// lies in arrays of one counter per node (small enough to stay in the
/// caches, where whole accounts would not): a charge only counts the node's
/// charges, and they are given to a radio state when the node leaves it,
/// since a MAC reports every change of `etat` as it makes it.
class node_accounts {
 public:
  void set_up(const node_array& nodes);
  void charge(const node& n, std::int64_t count = 1) { charges_[index(n)].made += count; }
  /// The node leaves radio state `from`: the charges since it entered it were made in it.
  void state(const node& n, radio_state from) {
    charge_count& c = charges_[index(n)];
    charged_in_[static_cast<std::size_t>(from)][index(n)] += c.made - c.given;
    c.given = c.made;
  }
  void frame_sent(const node& n) { ++of(n).frames_sent; }
  void deliver(const node& n) { ++of(n).frames_received; }
  void alert(const node& n) { ++of(n).alerts_raised; }
  void forward(const node& n) { ++of(n).alerts_forwarded; }
  void death(const node& n, std::int64_t instant) { of(n).death = instant; }

  /// Charges by radio state (indexed by its value).
  using by_state = std::array<std::int64_t, radio_state_count>;
  /// The charges made in each radio state, summed over the nodes.
  by_state charges_by_state() const;

  /// One object per node, in node_id order, one per line. The energy spent
  /// in a state is the instants charged in it times the state's power times
  /// `time_step`.
  void write(json_writer& json) const;

 private:
  struct account {
    std::int64_t frames_sent = 0, frames_received = 0, alerts_raised = 0, alerts_forwarded = 0;
    std::optional<std::int64_t> death;
  };
  struct charge_count {
    std::int64_t made = 0;   // every charge made so far
    std::int64_t given = 0;  // those given to a radio state, up to the node's last change of state
  };
  static std::size_t index(const node& n) { return static_cast<std::size_t>(n.node_id); }
  account& of(const node& n) { return accounts_[index(n)]; }
  /// Node i's charges by the radio state they were made in, up to now.
  by_state charged_by_state(std::size_t i) const;

  const node_array* nodes_ = nullptr;
  std::vector<account> accounts_;
  std::vector<charge_count> charges_;  // by node
  /// By radio state, then node: the charges given to the state.
  std::array<std::vector<std::int64_t>, radio_state_count> charged_in_;
};

}  // namespace quorvel::lab
