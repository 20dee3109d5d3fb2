#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "options.hpp"
#include "sim/init.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// Several instruments seen by the simulator as one observer: every event
/// goes to each of them, in the order in which they were added (also the
/// end of the run, so an instrument added early finishes first). An
/// instrument that has seen enough can be muted: it then sees only how the
/// run ends. Costs one virtual call per instrument and event; the charge of
/// every node-instant goes only to those that want it.
class instruments final : public observer {
 public:
  void add(std::unique_ptr<observer> instrument) {
    all_.push_back(std::move(instrument));
    listening_.push_back(all_.back().get());
    if (listening_.back()->wants_charges()) charging_.push_back(listening_.back());
    route_charges();
  }
  /// From the end of the current instant on, `instrument` sees no events.
  void mute(const observer& instrument) { muted_.push_back(&instrument); }

  void set_up(const node_array& nodes) override { each(&observer::set_up, nodes); }
  void between_instants() override {
    each(&observer::between_instants);
    for (const observer* m : muted_) {
      std::erase(listening_, m);
      std::erase(charging_, m);
    }
    muted_.clear();
    route_charges();
  }
  void end_of_run(int status) override {
    for (const auto& instrument : all_) instrument->end_of_run(status);
  }
  void fatal_error(const std::string& description) override {
    for (const auto& instrument : all_) instrument->fatal_error(description);
  }

  void state(const node& n, radio_state from, radio_state to) override { each(&observer::state, n, from, to); }
  void enqueue(const node& n, const frame& f, std::size_t length) override { each(&observer::enqueue, n, f, length); }
  void backoff(const node& n, const frame& f, std::int64_t c) override { each(&observer::backoff, n, f, c); }
  void busy(const node& n, const frame& f) override { each(&observer::busy, n, f); }
  void preamble(const node& n, const frame& f) override { each(&observer::preamble, n, f); }
  void frame_sent(const node& n, const frame& f) override { each(&observer::frame_sent, n, f); }
  void rx_fail(const node& n, rx_failure why) override { each(&observer::rx_fail, n, why); }
  void rx_timeout(const node& n) override { each(&observer::rx_timeout, n); }
  void deliver(const node& n, const frame& f) override { each(&observer::deliver, n, f); }
  void route(const node& n, const interest_entry& e, const packet3& request) override {
    each(&observer::route, n, e, request);
  }
  void alert(const node& n, const packet3& response) override { each(&observer::alert, n, response); }
  void forward(const node& n, const packet3& incoming, const packet3& outgoing) override {
    each(&observer::forward, n, incoming, outgoing);
  }
  void consume(const node& n, const packet3& incoming) override { each(&observer::consume, n, incoming); }
  void death(const node& n) override { each(&observer::death, n); }
  void cloud(double x, double y) override { each(&observer::cloud, x, y); }
  /// Reached only while several instruments want the charges (see `route_charges`).
  void charge(const node& n) override {
    for (observer* instrument : charging_) instrument->charge(n);
  }
  void charges(const node& n, std::int64_t count) override {
    for (observer* instrument : charging_) instrument->charges(n, count);
  }
  bool wants_charges() const override { return !charging_.empty(); }

 private:
  /// The simulator sends the charges straight to the only instrument that
  /// wants them (the metrics, most often), and nowhere when none does.
  void route_charges() noexcept {
    pass_charges_to(charging_.empty() ? nullptr : charging_.size() == 1 ? charging_.front() : this);
    take_charges_late(
        std::all_of(charging_.begin(), charging_.end(), [](const observer* i) { return i->takes_late_charges(); }));
  }
  template <class Hook, class... Args>
  void each(Hook hook, const Args&... args) {
    for (observer* instrument : listening_) (instrument->*hook)(args...);
  }

  std::vector<std::unique_ptr<observer>> all_;
  std::vector<observer*> listening_;  // those not muted
  std::vector<observer*> charging_;   // those of them that want every charge
  std::vector<const observer*> muted_;  // to leave `listening_` at the end of the instant
};

/// The instruments that `options` ask for: the progress line, the trace,
/// the metrics, the pictures, the stop on SIGINT or SIGTERM, which every lab
/// run has, and the end with the story (-until-dead, -until-alerts), added
/// last so that the others have seen the last instant when it ends the run.
/// Creates the output files at once, so that one that cannot be written, or
/// that is the same file as another output or as the standard stream that
/// carries the statistics (a bounded run) or the progress line, stops the
/// program before the run.
std::unique_ptr<instruments> make_instruments(const lab_options& options, const configuration& run);

}  // namespace quorvel::lab
