/*
 * Builds a network of simulated nodes for a test, runs it instant by instant and keeps what
 * happened for later questions. Building a fixture applies the options, resets the counters,
 * creates the nodes and installs the fixture as the active observer. A run then puts the driver of
 * scheduled actions and the process trees of the nodes into one machine and makes it react once
 * per instant. During a reaction the simulator's reports arrive through the observer methods and
 * become events; after it, the radio states and heard activity may be stored. Parameters, counters
 * and active observer are shared by the whole process, so fixtures that overlap affect each other.
 */
#include "network_support.hpp"

#include <stdexcept>
#include <string>

#include "kernel/await.hpp"
#include "kernel/machine.hpp"
#include "kernel/operators.hpp"
#include "kernel/sleeping.hpp"
#include "sim/init.hpp"
#include "sim/parameters_table.hpp"

namespace quorvel::testing {

void configure_for_test(const std::vector<std::string>& options) {
  std::vector<std::string> words{"quorvel"};
  parameter_settings settings;
  for (std::size_t k = 0; k < options.size(); ++k) {
    // A -set that is the last word has no setting to consume and is passed on like an ordinary
    // option.
    if (options[k] != "-set" || k + 1 == options.size()) {
      words.push_back(options[k]);
      continue;
    }
    const std::string& setting = options[++k];
    const std::size_t equals = setting.find('=');
    // Without an equals sign the whole word is looked up, which does no harm because the test
    // below then throws whatever was found.
    const parameter_row* row = find_parameter(setting.substr(0, equals));
    if (equals == std::string::npos || !row || row->kind == parameter_kind::boolean) {
      throw std::invalid_argument("configure_for_test: -set " + setting);
    }
    const std::string value = setting.substr(equals + 1);
    // The row's kind decides how the text is read: "7" becomes the integer 7 for an integer
    // parameter and 7.0 for the other kinds let through.
    settings.set(*row,
                 row->kind == parameter_kind::integer ? parameter_value{std::stoll(value)} : parameter_value{std::stod(value)},
                 parameter_settings::source::command_line, "-set");
  }
  apply_configuration(command_line_configuration(words, {}, settings));
}

namespace {

std::vector<std::string> headless(std::vector<std::string> options) {
  options.push_back("-nox");
  return options;
}

}  // namespace

// The comma expression applies the options and resets the counters before the nodes are
// constructed. Members are initialised in the order of their declaration, so world_, declared
// after nodes_, also comes after the configuration.
network_fixture::network_fixture(std::vector<position> positions, std::vector<std::string> options, first_instant how)
    : displaced_(active_observer),
      how_(how),
      record_instants_(true),
      nodes_((configure_for_test(headless(std::move(options))), reset_counters(), positions)) {
  reported_.assign(nodes_.size(), radio_state::Veille);
  active_observer = this;
}

// Here states_ and heard_ stay empty: first gives -1, spans gives an empty list, and state and
// heard throw std::out_of_range.
network_fixture::network_fixture(std::int64_t count, std::vector<std::string> options, first_instant how)
    : displaced_(active_observer),
      how_(how),
      record_instants_(false),
      nodes_((configure_for_test(headless(std::move(options))), reset_counters(), count)) {
  reported_.assign(nodes_.size(), radio_state::Veille);
  active_observer = this;
}

// Puts back the observer found at construction, so nested fixtures must be destroyed in the
// reverse order of their creation.
network_fixture::~network_fixture() { active_observer = displaced_; }

void network_fixture::state(const node& n, radio_state from, radio_state to) {
  auto& last = reported_[static_cast<std::size_t>(n.node_id)];
  // A report must start from the state where the previous one ended, or from Veille if it is the
  // node's first; a gap means a change went unannounced.
  if (from != last) ++unreported_states_;
  last = to;
  record("state", n);
}

void network_fixture::charge(const node& n) {
  // A silent change is counted again at every charge until a report brings the record up to date.
  if (n.etat != reported_[static_cast<std::size_t>(n.node_id)]) ++unreported_states_;
  ++charged_[static_cast<std::size_t>(n.etat)];
}

void network_fixture::hand_down(std::int64_t t, std::size_t i, frame f) {
  // The frame is captured by value, so it stays available until the instant comes.
  at(t, [this, i, f] { kernel::emit_expr(nodes_[i].mac_send, f); });
}

void network_fixture::record(std::string kind, const node& n, std::int64_t frame, std::int64_t value,
                             std::string what) {
  events_.push_back({kernel::instant(), std::move(kind), n.node_id, frame, value, std::move(what)});
  if (on_event) on_event(events_.back());
}

kernel::process<> network_fixture::driver() {
  for (;;) {
    auto [first, last] = actions_.equal_range(kernel::instant());
    // An action may change what a sleeping node's loops read (its energy, say).
    if (first != last) kernel::wake_sleepers();
    for (; first != last; ++first) first->second();
    co_await kernel::pause();
  }
}

kernel::process<> network_fixture::program() {
  std::vector<kernel::process<>> branches;
  // The driver goes in first, so that what its actions emit or change is in place before the
  // nodes' branches run.
  branches.push_back(driver());
  if (how_ == first_instant::whole) {
    branches.push_back(set_up_and_environment(nodes_, world_, stack));
  } else {
    compute_neighbors(nodes_);
  }
  for (node& n : nodes_) {
    // The passive list is read once, here, so make_passive has to be called before run. A passive
    // node still takes part in the neighbour lists.
    if (std::find(passive_.begin(), passive_.end(), static_cast<std::size_t>(n.node_id)) == passive_.end()) {
      branches.push_back(node_tree(n, world_, stack));
    }
  }
  co_await kernel::par_list(std::move(branches));
}

void network_fixture::run(std::int64_t instants) {
  auto react = kernel::make_machine(program());
  for (std::int64_t t = 0; t < instants; ++t) {
    react();
    // Reached only when the reaction returns normally; an error in instant 3 leaves the count at
    // 3.
    ++finished_;
    if (!record_instants_) continue;
    std::vector<radio_state> states;
    std::vector<activation_list> heard;
    for (const node& n : nodes_) {
      states.push_back(n.etat);
      heard.push_back(pre_value(n.mac.activity));  // the instant just ended
    }
    states_.push_back(std::move(states));
    heard_.push_back(std::move(heard));
  }
}

std::int64_t network_fixture::first(std::size_t i, radio_state s, std::int64_t from) const {
  for (std::int64_t t = from; t < static_cast<std::int64_t>(states_.size()); ++t) {
    if (state(i, t) == s) return t;
  }
  return -1;
}

std::vector<std::pair<std::int64_t, std::int64_t>> network_fixture::spans(std::size_t i, radio_state s) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (std::int64_t t = 0; t < static_cast<std::int64_t>(states_.size()); ++t) {
    if (state(i, t) != s) continue;
    // A span grows only when its end is the instant just before. A node in state s at instants 2,
    // 3, 4 and 7 gives {2,4} and {7,7}.
    if (!runs.empty() && runs.back().second == t - 1) {
      runs.back().second = t;
    } else {
      runs.emplace_back(t, t);
    }
  }
  return runs;
}

std::vector<recorded_event> network_fixture::events(const std::string& kind, std::int64_t node) const {
  std::vector<recorded_event> found;
  for (const auto& e : events_) {
    // A negative node number selects the events of all nodes.
    if (e.kind == kind && (node < 0 || e.node == node)) found.push_back(e);
  }
  return found;
}

// Each call draws one packet number and one frame number. Frames should be made after the fixture,
// whose construction resets both counters, and `from` must outlive them because the packet keeps
// its address.
frame data_frame(const node& from, bool mac_ack, std::int64_t length) {
  auto p = std::make_shared<const packet3>(packet3{Not_interest{}, next_packet_id(), false, length, mac_ack, &from});
  return packet3_to_2(p, from);
}

}  // namespace quorvel::testing
