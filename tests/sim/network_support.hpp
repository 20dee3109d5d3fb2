#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/definitions.hpp"
#include "sim/main.hpp"
#include "sim/medium.hpp"
#include "sim/stack.hpp"
#include "sim/observe.hpp"

namespace quorvel::testing {

/// Freezes the parameters of `quorvel <options>`, where `-set name=value`
/// sets a parameter as in the lab.
void configure_for_test(const std::vector<std::string>& options);

/// Something the simulator reported, in the instant it happened.
struct recorded_event {
  std::int64_t instant;
  std::string kind;  // "state", "enqueue", "backoff", "busy", "preamble", "frame", "rx_fail", "rx_timeout",
                     // "deliver", "route", "alert", "forward", "consume", "death"
  std::int64_t node;
  std::int64_t frame = 0;   // packet_id2 for frame events; packet_id3 for routing events
  std::int64_t value = 0;   // backoff count, queue length, frame length, sender, next hop...
  std::string what = {};    // for frames: "request", "response", "not_interest" or "ack"
};

/// How much of the program's first instant a fixture runs.
enum class first_instant {
  topology,  // only the neighbour lists: no interest, no cloud
  whole,     // the program's own set-up, interest and environment included
};

/// A hand-built network on the real kernel: node i is at positions[i], and
/// every node runs its whole process tree (MAC, routing, energy watch,
/// application), assembled as in the program from `stack`, unless it is
/// made passive. Actions
/// scheduled with `at` run first in their instant, before any node. The
/// fixture records each node's radio state and the activity it heard at the
/// end of every instant, and what the simulator reported.
class network_fixture : public observer {
 public:
  /// `options` as on the command line, -nox added. Give -range to decide
  /// which nodes are neighbours. The sink is node 1.
  explicit network_fixture(std::vector<position> positions, std::vector<std::string> options = {"-range", "10"},
                           first_instant how = first_instant::topology);
  /// `count` nodes at random positions, as the program places them. Records
  /// events only, not every instant's states.
  network_fixture(std::int64_t count, std::vector<std::string> options, first_instant how = first_instant::whole);
  ~network_fixture() override;

  node& operator[](std::size_t i) { return nodes_[i]; }
  node_array& nodes() { return nodes_; }
  world& signals() { return world_; }

  /// The node exists (others hear nothing from it) but runs no process.
  void make_passive(std::size_t i) { passive_.push_back(i); }
  /// Runs `action` at the start of instant t (may be called while running, for a later instant).
  void at(std::int64_t t, std::function<void()> action) { actions_.emplace(t, std::move(action)); }
  /// Hands a frame down to node i's MAC in instant t, as its routing layer would.
  void hand_down(std::int64_t t, std::size_t i, frame f);
  /// Runs the network from instant 0 for `instants` instants (the set-up of
  /// instant 0 computes the neighbours; the sink is node 1 when it exists).
  /// An error raised in an instant leaves `run`, that instant unfinished.
  void run(std::int64_t instants);
  /// How many instants `run` has finished: after an error, the instant it was raised in.
  std::int64_t finished() const { return finished_; }
  /// Spends node i's energy at the start of instant t: the node dies in t
  /// (its processes run to the end of t, and none after).
  void kill(std::int64_t t, std::size_t i) {
    at(t, [this, i] { nodes_[i].energy = 0.0; });
  }

  radio_state state(std::size_t i, std::int64_t t) const { return states_.at(t).at(i); }
  const activation_list& heard(std::size_t i, std::int64_t t) const { return heard_.at(t).at(i); }
  /// The first instant at or after `from` in which node i ended in state s (-1 if none).
  std::int64_t first(std::size_t i, radio_state s, std::int64_t from = 0) const;
  /// The maximal runs of consecutive instants [begin, end] in which node i ended in s.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans(std::size_t i, radio_state s) const;
  std::vector<recorded_event> events(const std::string& kind, std::int64_t node = -1) const;

  /// Called with every event as it is recorded (e.g. to schedule an action).
  std::function<void(const recorded_event&)> on_event;
  /// The parts of every node; the model's unless changed before `run`.
  node_stack stack = model_stack();

  /// Charges made at a radio state that no `state` report had announced: 0
  /// for a MAC that reports every change of `etat`.
  std::int64_t unreported_states() const { return unreported_states_; }
  /// Node-instants charged in each radio state.
  const std::array<std::int64_t, radio_state_count>& charged() const { return charged_; }
  /// Takes the charges late, so that idle nodes' loops sleep (see
  /// `observer::takes_late_charges`); with the charges at their instants, as
  /// by default, every node's loops run at every instant.
  void take_late_charges() { take_charges_late(true); }

 private:
  void record(std::string kind, const node& n, std::int64_t frame = 0, std::int64_t value = 0, std::string what = {});
  kernel::process<> driver();
  kernel::process<> program();

  void state(const node& n, radio_state from, radio_state to) override;
  void charge(const node& n) override;

  void enqueue(const node& n, const frame& f, std::size_t length) override {
    record("enqueue", n, f->packet_id2, static_cast<std::int64_t>(length), kind_name(*f));
  }
  void backoff(const node& n, const frame& f, std::int64_t c) override { record("backoff", n, f->packet_id2, c); }
  void busy(const node& n, const frame& f) override { record("busy", n, f->packet_id2); }
  void preamble(const node& n, const frame& f) override { record("preamble", n, f->packet_id2); }
  void frame_sent(const node& n, const frame& f) override { record("frame", n, f->packet_id2, f->len2, kind_name(*f)); }
  void rx_fail(const node& n, rx_failure why) override { record("rx_fail", n, 0, static_cast<std::int64_t>(why)); }
  void rx_timeout(const node& n) override { record("rx_timeout", n); }
  void deliver(const node& n, const frame& f) override {
    record("deliver", n, f->packet_id2, f->from2->node_id, kind_name(*f));
  }
  void death(const node& n) override { record("death", n); }
  void route(const node& n, const interest_entry& e, const packet3& request) override {
    record("route", n, request.packet_id3, e.next_node->node_id, e.concerned ? "concerned" : "not concerned");
  }
  void alert(const node& n, const packet3& p) override {
    record("alert", n, p.packet_id3, std::get<Interest_response>(p.header3).next_node->node_id);
  }
  void forward(const node& n, const packet3& in, const packet3& out) override {
    record("forward", n, out.packet_id3, std::get<Interest_response>(out.header3).next_node->node_id,
           std::to_string(in.packet_id3));
  }
  void consume(const node& n, const packet3& in) override { record("consume", n, in.packet_id3); }
  static std::string kind_name(const packet2& f) { return std::string(packet_kind_name(kind_of(f))); }

  observer* displaced_;
  first_instant how_;
  bool record_instants_;
  node_array nodes_;
  world world_;
  std::vector<std::size_t> passive_;
  std::multimap<std::int64_t, std::function<void()>> actions_;
  std::vector<std::vector<radio_state>> states_;
  std::vector<std::vector<activation_list>> heard_;
  std::vector<recorded_event> events_;
  std::int64_t finished_ = 0;
  std::vector<radio_state> reported_;  // by node: the state of the last `state` report
  std::int64_t unreported_states_ = 0;
  std::array<std::int64_t, radio_state_count> charged_{};
};

/// Whether an instant's activity holds the value a.
inline bool holds(const activation_list& l, activation a) { return std::find(l.begin(), l.end(), a) != l.end(); }

/// A data frame from node `from` carrying a packet that routing ignores.
frame data_frame(const node& from, bool mac_ack = false, std::int64_t length = 40);

}  // namespace quorvel::testing
