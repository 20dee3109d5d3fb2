#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "buffered_file.hpp"
#include "json_writer.hpp"
#include "node_accounts.hpp"
#include "options.hpp"
#include "sim/init.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// The summary of a run, streamed as one JSON document when the run ends,
/// or, on a fatal error, as far as the run went, saying so and left
/// incomplete (docs/metrics.md describes every field). The file is created
/// when the summary is made, so that a path that cannot be written stops
/// the program before the run. Costs a few additions per event, one entry
/// per alert on its way to the sink, one pass over the nodes per sample of
/// the time series (one sample every `every` instants), and a score of
/// counters per node. The series keeps at most `most_samples` samples:
/// memory stays the same however long the run.
class metrics final : public observer {
 public:
  /// `options` and their command line are recorded, so that the run can be replayed.
  metrics(const std::string& path, const configuration& run, std::int64_t every, const lab_options& options);

  void set_up(const node_array& nodes) override;
  void between_instants() override;
  void end_of_run(int status) override;
  void fatal_error(const std::string& description) override;

  /// When the series holds this many samples and another is due, every
  /// other one is dropped and the period doubles.
  static constexpr std::size_t most_samples = 4096;

  void state(const node& n, radio_state from, radio_state) override { accounts_.state(n, from); }
  void enqueue(const node&, const frame&, std::size_t) override { ++enqueued_; }
  void backoff(const node&, const frame&, std::int64_t) override { ++backoffs_; }
  void busy(const node&, const frame&) override { ++busy_; }
  void preamble(const node&, const frame&) override { ++preambles_; }
  void frame_sent(const node& n, const frame& f) override {
    ++frames_[index(kind_of(*f))];
    accounts_.frame_sent(n);
  }
  void rx_fail(const node&, rx_failure why) override;
  void rx_timeout(const node&) override { ++rx_timeouts_; }
  void deliver(const node& n, const frame& f) override {
    ++deliveries_[index(kind_of(*f))];
    accounts_.deliver(n);
  }
  void route(const node& n, const interest_entry& e, const packet3& request) override;
  void alert(const node& n, const packet3& response) override;
  void forward(const node& n, const packet3& incoming, const packet3& outgoing) override;
  void consume(const node& n, const packet3& incoming) override;
  void death(const node& n) override;
  bool wants_charges() const override { return true; }
  void charge(const node& n) override { accounts_.charge(n); }
  void charges(const node& n, std::int64_t count) override { accounts_.charge(n, count); }


 private:
  /// The network after some instants.
  struct sample {
    std::int64_t instants;
    std::int64_t live_nodes;
    double mean_energy;  // of the nodes other than the sink, dead ones included
    std::int64_t alerts_sent;
    std::int64_t alerts_consumed;
  };
  /// An alert on its way to the sink: when it was raised, and how many
  /// transmissions have carried it so far.
  struct journey {
    std::int64_t raised_at;
    std::int64_t hops;
  };
  using counts = std::array<std::int64_t, packet_kinds.size()>;
  static std::size_t index(packet_kind k) { return static_cast<std::size_t>(k); }

  void take_sample();
  void thin_time_series();
  /// How the run ended: "completed", "quit", "signal" or "error".
  std::string_view ending(int status, const std::string* error) const;
  void write_document(int status, const std::string* error);
  void write_traffic(json_writer& json) const;
  void write_alerts(json_writer& json) const;
  void write_energy(json_writer& json) const;
  void write_remaining(json_writer& json) const;
  void write_time_series(json_writer& json) const;

  buffered_file file_;
  configuration run_;
  std::int64_t every_;
  lab_options options_;
  std::chrono::steady_clock::time_point started_;
  const node_array* nodes_ = nullptr;

  std::int64_t enqueued_ = 0, backoffs_ = 0, busy_ = 0, preambles_ = 0;
  counts frames_{}, deliveries_{};
  std::int64_t collisions_ = 0, two_frames_ = 0, sender_silent_ = 0, rx_timeouts_ = 0;

  std::int64_t nodes_reached_ = 0, concerned_ = 0, last_route_ = 0;

  std::int64_t alerts_sent_ = 0, consumed_ = 0;
  std::unordered_map<std::int64_t, journey> on_the_way_;  // by the packet_id3 that carries it now
  std::vector<std::int64_t> latencies_, hops_;

  std::int64_t deaths_ = 0;
  std::optional<std::int64_t> first_death_;

  std::vector<sample> samples_;
  node_accounts accounts_;
  bool written_ = false;
};

}  // namespace quorvel::lab
