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
/// the metrics' observer hooks; costs one increment per charge and per
/// event, and 12 counters per node.
class node_accounts {
 public:
  void set_up(const node_array& nodes);
  void charge(const node& n) { ++of(n).instants[static_cast<std::size_t>(n.etat)]; }
  void frame_sent(const node& n) { ++of(n).frames_sent; }
  void deliver(const node& n) { ++of(n).frames_received; }
  void alert(const node& n) { ++of(n).alerts_raised; }
  void forward(const node& n) { ++of(n).alerts_forwarded; }
  void death(const node& n, std::int64_t instant) { of(n).death = instant; }

  /// The charges made in radio state `s`, summed over the nodes.
  std::int64_t charges_in(radio_state s) const;

  /// One object per node, in node_id order, one per line. The energy spent
  /// in a state is the instants charged in it times the state's power times
  /// `time_step`.
  void write(json_writer& json) const;

 private:
  struct account {
    std::array<std::int64_t, radio_state_count> instants{};  // charges by the radio state charged
    std::int64_t frames_sent = 0, frames_received = 0, alerts_raised = 0, alerts_forwarded = 0;
    std::optional<std::int64_t> death;
  };
  account& of(const node& n) { return accounts_[static_cast<std::size_t>(n.node_id)]; }

  const node_array* nodes_ = nullptr;
  std::vector<account> accounts_;
};

}  // namespace quorvel::lab
