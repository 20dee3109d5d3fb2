#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "buffered_file.hpp"
#include "sim/init.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// The event trace: a CSV file with the header
/// `instant,event,node,peer,frame,packet,info` and one line per event, in
/// the order in which the events happen (docs/trace.md describes every
/// event). The file is created when the trace is made and complete once the
/// run ends; on a fatal error it ends with the last whole instant and is
/// left incomplete. With a limit, the text (header included) never grows
/// past it: the trace ends with the last whole instant that fits, followed
/// by the line `I,cut,,,,,` where I is the first instant left out, and it
/// then takes no more events. Costs one formatted line per event, one
/// comparison per instant, and a test per charge when `energy` lines are
/// asked for.
class trace final : public observer {
 public:
  /// `run` gives the parameters and the seed written at the head of the
  /// trace; `mac` is the name of the nodes' MAC, written there too unless
  /// it is the model's (whose traces stay as they always were); `streams`
  /// says whether the run draws from separate streams. With `energy_every`
  /// k, every live node's energy is written in every k-th instant. `limit`
  /// is the most bytes of text, if any (at least `smallest_limit`);
  /// `stop_events` is called with the trace when it is cut, to stop sending
  /// it events.
  trace(const std::string& path, const configuration& run, std::string_view mac, bool streams = false,
        std::optional<std::int64_t> energy_every = std::nullopt, std::optional<std::int64_t> limit = std::nullopt,
        std::function<void(const observer&)> stop_events = [](const observer&) {});

  /// The value of an empty field.
  static constexpr std::int64_t none = -1;
  /// The header and the cut line of instant 0.
  static constexpr std::int64_t smallest_limit = 53;

  void set_up(const node_array& nodes) override;
  void between_instants() override { end_instant(); }
  void end_of_run(int) override;
  void fatal_error(const std::string&) override { file_.close_incomplete(); }

  void state(const node& n, radio_state from, radio_state to) override;
  void enqueue(const node& n, const frame& f, std::size_t queue_length) override;
  void backoff(const node& n, const frame& f, std::int64_t instants) override;
  void busy(const node& n, const frame& f) override;
  void preamble(const node& n, const frame& f) override;
  void frame_sent(const node& n, const frame& f) override;
  void rx_fail(const node& n, rx_failure why) override;
  void rx_timeout(const node& n) override;
  void deliver(const node& n, const frame& f) override;
  void route(const node& n, const interest_entry& e, const packet3& request) override;
  void alert(const node& n, const packet3& response) override;
  void forward(const node& n, const packet3& incoming, const packet3& outgoing) override;
  void consume(const node& n, const packet3& incoming) override;
  void death(const node& n) override;
  void cloud(double x, double y) override;
  void charge(const node& n) override;
  bool wants_charges() const override { return energy_every_ != 0; }

 private:
  /// Writes the fields before `info`, up to and including its comma; `none`
  /// leaves a field empty.
  void start(std::string_view event, std::int64_t node = none, std::int64_t peer = none, std::int64_t frame = none,
             std::int64_t packet = none);
  void parameter(std::string_view name, double value);
  void parameter(std::string_view name, std::int64_t value);
  /// The parameters beyond the nine that every trace gives whose values are
  /// not their defaults.
  void changed_parameters();
  /// The instant's lines are whole: they stay, or the trace is cut before them.
  void end_instant();

  buffered_file file_;
  configuration run_;
  std::string_view mac_;
  bool streams_;
  std::int64_t energy_every_;  // 0: no energy lines
  std::optional<std::int64_t> limit_;
  std::function<void(const observer&)> stop_events_;
  bool cut_ = false;
  /// The number of the instant of the last line, written out.
  std::int64_t instant_written_ = -1;
  std::array<char, 24> instant_text_{};
  std::size_t instant_length_ = 0;
  /// The info of each change of radio state ("Veille>Reveil\n"), by the
  /// states' values, padded: a state line copies a block of constant size.
  struct state_change_text {
    static constexpr std::size_t room = 40;
    std::array<char, room> text{};
    std::size_t length = 0;
  };
  std::array<state_change_text, radio_state_count * radio_state_count> state_changes_{};
};

}  // namespace quorvel::lab
