// The trace of whole runs, checked against the simulator's model: what the
// MAC, the routing and the application may do, and when.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "lab_support.hpp"
#include "summary_check_support.hpp"

namespace quorvel::lab::testing {
namespace {

// Model constants of the default parameters.
constexpr std::int64_t frame_to_delivery = 42;  // a frame of 40 instants, handed up two instants after its end
// Nodes are numbered from 0, so this is the second node, and each network needs at least two.
constexpr std::int64_t sink = 1;

/// What a MAC's radio may do, with the default parameters: the length of its
/// preamble, the state its radio rests in after sending or receiving, and
/// the other changes of state it may make.
struct mac_rules {
  std::string name;
  std::int64_t preamble;
  // Changes into this state are accepted from any other and therefore need no entry in changes.
  std::string rest;
  std::set<std::string> changes;
};

// The acknowledgement's turnarounds, the same for every MAC.
const std::set<std::string> acknowledgement_changes = {
    "Transmet>Transmet_a_Recoit",
    "Transmet_a_Recoit>Recoit",
    "Recoit>Recoit_a_Transmet",
    "Recoit_a_Transmet>Transmet",
};

std::set<std::string> with_acknowledgements(std::set<std::string> changes) {
  changes.insert(acknowledgement_changes.begin(), acknowledgement_changes.end());
  return changes;
}

// Built at start-up from acknowledgement_changes, which is ready by then because it is defined
// earlier in the same file. Returns to Veille are missing from the list since rest covers them.
const mac_rules lpl{"lpl", 104, "Veille",
                    with_acknowledgements({
                        "Veille>Reveil",
                        "Reveil>Idle",
                        "Idle>Idle_a_Transmet",
                        "Idle_a_Transmet>Transmet",
                        "Veille>Veille_a_Transmet",
                        "Reveil>Veille_a_Transmet",
                        "Veille_a_Transmet>Transmet",
                        "Veille>Transmet",
                        "Reveil>Transmet",
                        "Idle>Transmet",
                        "Idle>Idle_a_Recoit",
                        "Idle_a_Recoit>Recoit",
                        "Idle>Recoit",
                    })};

// With a preamble of 1, a frame follows one instant after its preamble event, against 104 for lpl.
// Resting in Idle also admits Recoit>Idle without an entry.
const mac_rules always_on{"always-on", 1, "Idle",
                          with_acknowledgements({
                              "Veille>Idle",  // once, in instant 0
                              "Idle>Idle_a_Transmet",
                              "Idle_a_Transmet>Transmet",
                              "Idle>Recoit",
                          })};

// The name is both the key of the recorded run and the suffix of the test, so it has to be unique
// and made of letters and digits. mac points at one of the constants above and owns nothing.
struct network {
  const char* name;
  std::vector<std::string> arguments;
  const mac_rules* mac = &lpl;
};

/// How a failing test names its network.
void PrintTo(const network& net, std::ostream* out) { *out << net.name; }

// Isolated has range 0: no squared distance is below 0, so no link is expected, yet the sink's
// route to itself still is.
const network networks[] = {
    {"Default", {"-nox", "-N", "8000"}},
    {"Dense", {"-nox", "-n", "60", "-t", "200", "-N", "6000"}},
    {"Pair", {"-nox", "-noc", "-n", "2", "-t", "1", "-range", "10", "-N", "1500"}},
    {"Clique", {"-nox", "-noc", "-n", "6", "-t", "1", "-range", "10", "-N", "3000"}},
    {"Isolated", {"-nox", "-n", "5", "-range", "0", "-N", "800"}},
    {"DenseAlwaysOn", {"-nox", "-n", "60", "-t", "200", "-N", "3000", "-mac", "always-on"}, &always_on},
    {"CliqueAlwaysOn", {"-nox", "-noc", "-n", "6", "-t", "1", "-range", "10", "-N", "1500", "-mac", "always-on"},
     &always_on},
};

/// One recorded run per network, shared by the tests.
const recorded_run& run_of(const network& net) {
  // A network is run the first time a test asks for it and kept for the rest of the process.
  // Elements of a std::map do not move when others are added, so the fixture may keep pointers
  // into a recorded run.
  static std::map<std::string, recorded_run> runs;
  auto found = runs.find(net.name);
  if (found == runs.end()) found = runs.emplace(net.name, record(net.arguments)).first;
  return found->second;
}

// The pointers lead into the given trace, which must outlive them unchanged. They keep the trace's
// order, so front() is the earliest event of its kind.
std::vector<const trace_event*> events(const std::vector<trace_event>& trace, const std::string& name) {
  std::vector<const trace_event*> found;
  for (const trace_event& e : trace) {
    if (e.event == name) found.push_back(&e);
  }
  return found;
}

std::string parameter(const std::vector<trace_event>& trace, const std::string& name) {
  for (const trace_event* e : events(trace, "param")) {
    // rfind from position 0 tests for a prefix only, and the = ends the name: range matches
    // range=10 but not cloud_range=10.
    if (e->info.rfind(name + "=", 0) == 0) return e->info.substr(name.size() + 1);
  }
  ADD_FAILURE() << "no parameter " << name;
  return "0";
}

using link_set = std::set<std::pair<std::int64_t, std::int64_t>>;

link_set links(const std::vector<trace_event>& trace) {
  link_set found;
  for (const trace_event* e : events(trace, "link")) {
    // The trace names each link once, lower node first; both directions go in, so that a receiver
    // and a sender can be looked up either way round.
    found.insert({*e->node, *e->peer});
    found.insert({*e->peer, *e->node});
  }
  return found;
}

/// The instant in which each node that died did.
std::map<std::int64_t, std::int64_t> deaths(const std::vector<trace_event>& trace) {
  std::map<std::int64_t, std::int64_t> died_at;
  for (const trace_event* d : events(trace, "death")) died_at[*d->node] = d->instant;
  return died_at;
}

class TraceModel : public ::testing::TestWithParam<network> {
 protected:
  void SetUp() override {
    const recorded_run& run = run_of(GetParam());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both
    // pointers without a check.
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    trace_ = &run.trace;
    metrics_ = &run.metrics;
  }
  const std::vector<trace_event>& trace() const { return *trace_; }
  const mac_rules& mac() const { return *GetParam().mac; }

  /// Whether something due at `instant` at `node` cannot have happened: the
  /// run or the node ended first.
  bool cut_short(std::int64_t node, std::int64_t instant) const {
    const auto died_at = deaths(trace());
    const auto d = died_at.find(node);
    // The two bounds differ. Instants count from 0, so in a run of 8000 the instant 8000 is
    // already outside, hence >=. A node still acts during the instant of its death, so after a
    // death at 500 something due at 500 must have happened and only from 501 on is it excused.
    return instant >= (*metrics_)["instants"].integer() || (d != died_at.end() && instant > d->second);
  }

  const std::vector<trace_event>* trace_ = nullptr;
  const json_value* metrics_ = nullptr;
};

TEST_P(TraceModel, OpensWithTheParametersPositionsAndExactlyTheLinksWithinRange) {
  std::vector<std::string> names = {"nb_nodes", "size_x",      "size_y", "range",   "cloud_range",
                                    "seed",     "nb_instants", "cloud",  "graphics"};
  if (mac().name != "lpl") names.push_back("mac");  // the model's MAC goes unsaid
  if (mac().name != "lpl") {
    EXPECT_EQ(parameter(trace(), "mac"), mac().name);
  }
  const std::int64_t nodes = std::stoll(parameter(trace(), "nb_nodes"));
  const double range = std::stod(parameter(trace(), "range"));
  const double range2 = range * range;
  // One index walks through the opening of the trace: the parameters in this order, then one
  // position per node, then the links. Each part must begin where the one before it ended.
  std::size_t at = 0;
  for (const std::string& name : names) {
    ASSERT_EQ(trace()[at].event, "param");
    EXPECT_EQ(trace()[at].info.substr(0, name.size() + 1), name + "=");
    ++at;
  }
  std::vector<std::pair<double, double>> positions;
  for (std::int64_t n = 0; n < nodes; ++n, ++at) {
    const trace_event& e = trace()[at];
    ASSERT_EQ(e.event, "pos");
    EXPECT_EQ(e.node, n);
    const auto space = e.info.find(' ');
    positions.emplace_back(std::stod(e.info.substr(0, space)), std::stod(e.info.substr(space + 1)));
  }
  // The positions read back bit-exact, so the neighbour test can be redone
  // as the simulator does it: strictly within range, squared.
  std::vector<std::pair<std::int64_t, std::int64_t>> expected;
  // Pairs are built with i < j in rising order and the two lists are compared as sequences, so the
  // trace must hold the same links in the same order.
  for (std::int64_t i = 0; i < nodes; ++i) {
    for (std::int64_t j = i + 1; j < nodes; ++j) {
      const auto [ax, ay] = positions[static_cast<std::size_t>(i)];
      const auto [bx, by] = positions[static_cast<std::size_t>(j)];
      if ((bx - ax) * (bx - ax) + (by - ay) * (by - ay) < range2) expected.emplace_back(i, j);
    }
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> listed;
  for (; at < trace().size() && trace()[at].event == "link"; ++at)
    listed.emplace_back(*trace()[at].node, *trace()[at].peer);
  EXPECT_EQ(listed, expected);

  for (std::size_t k = 0; k < at; ++k) EXPECT_EQ(trace()[k].instant, 0);
  for (std::size_t k = at; k < trace().size(); ++k) {
    EXPECT_TRUE(trace()[k].event != "param" && trace()[k].event != "pos" && trace()[k].event != "link");
    EXPECT_GE(trace()[k].instant, trace()[k - 1].instant) << "line " << k + 2;
  }
}

TEST_P(TraceModel, EveryFrameFollowsItsPreambleAndIsDeliveredOnlyToNeighbours) {
  std::map<std::int64_t, const trace_event*> frames;
  for (const trace_event* f : events(trace(), "frame")) frames[*f->frame] = f;
  std::map<std::int64_t, const trace_event*> preambles;
  for (const trace_event* p : events(trace(), "preamble")) {
    preambles[*p->frame] = p;
    const auto f = frames.find(*p->frame);
    // A preamble still running when the run ends or the sender dies has no frame.
    if (f == frames.end()) {
      // With lpl, a preamble at 7950 in a run of 8000 instants is due at 8054 and may lack its
      // frame; one at 7000 must have its frame at 7104 unless the sender died before.
      EXPECT_TRUE(cut_short(*p->node, p->instant + mac().preamble)) << "frame " << *p->frame;
      continue;
    }
    EXPECT_EQ(f->second->instant, p->instant + mac().preamble) << "frame " << *p->frame;
    EXPECT_EQ(f->second->node, p->node);
  }
  for (const auto& [id, f] : frames) {
    if (f->info != "ack") {
      EXPECT_TRUE(preambles.contains(id)) << "frame " << id << " without a preamble";
    }
  }

  const link_set neighbours = links(trace());
  std::set<std::pair<std::int64_t, std::int64_t>> received;  // (node, frame)
  for (const trace_event* d : events(trace(), "deliver")) {
    const auto f = frames.find(*d->frame);
    ASSERT_NE(f, frames.end()) << "delivery of an unsent frame " << *d->frame;
    // With lpl, a preamble at 896 gives the frame at 1000 and the delivery at 1042.
    EXPECT_EQ(d->instant, f->second->instant + frame_to_delivery);
    EXPECT_EQ(d->peer, f->second->node);
    EXPECT_EQ(d->packet, f->second->packet);
    EXPECT_EQ(d->info, f->second->info);
    EXPECT_TRUE(neighbours.contains({*d->node, *d->peer})) << *d->node << " heard " << *d->peer;
    EXPECT_TRUE(received.insert({*d->node, *d->frame}).second) << "frame " << *d->frame << " delivered twice";
  }
}

TEST_P(TraceModel, EachNodeRoutesOnceTowardsTheSenderOfItsFirstDeliveredRequest) {
  std::map<std::int64_t, const trace_event*> first_request;
  for (const trace_event* d : events(trace(), "deliver")) {
    // emplace leaves an existing entry alone, so later requests heard from other neighbours do not
    // replace the first.
    if (d->info == "request") first_request.emplace(*d->node, d);
  }
  std::set<std::int64_t> routed;
  const auto routes = events(trace(), "route");
  // The sink opens the routing with a route to itself in instant 0, which has to be there even
  // when no node is in range.
  ASSERT_FALSE(routes.empty());
  EXPECT_EQ(routes.front()->node, sink);
  EXPECT_EQ(routes.front()->peer, sink);
  EXPECT_EQ(routes.front()->instant, 0);
  EXPECT_EQ(routes.front()->info, "concerned=0 interest=1");
  for (const trace_event* r : routes) {
    EXPECT_TRUE(routed.insert(*r->node).second) << "node " << *r->node << " routed twice";
    EXPECT_EQ(r->packet, 1);  // the sink's request keeps its packet number
    if (*r->node == sink) continue;
    const auto d = first_request.find(*r->node);
    ASSERT_NE(d, first_request.end()) << "node " << *r->node << " routed without a request";
    EXPECT_EQ(r->peer, d->second->peer);
    EXPECT_EQ(r->instant, d->second->instant + 1);
  }
  for (const auto& [node, d] : first_request) {
    // The converse check: a node that got a request must have routed, unless the request came in
    // the last instant and the route would fall after the run.
    if (node != sink && d->instant + 1 < (*metrics_)["instants"].integer()) {
      EXPECT_TRUE(routed.contains(node)) << node;
    }
  }
}

TEST_P(TraceModel, StatesChangeOnlyAlongTheTransitionTable) {
  const std::map<std::string, std::int64_t> turnaround = {{"Idle_a_Transmet", 1},
                                                          {"Veille_a_Transmet", 4},
                                                          {"Idle_a_Recoit", 1},
                                                          {"Transmet_a_Recoit", 1},
                                                          {"Recoit_a_Transmet", 1}};
  struct current {
    std::string state = "Veille";
    std::int64_t since = 0;
  };
  std::map<std::int64_t, current> nodes;
  for (const trace_event* e : events(trace(), "state")) {
    const auto arrow = e->info.find('>');
    ASSERT_NE(arrow, std::string::npos) << e->info;
    const std::string from = e->info.substr(0, arrow);
    const std::string to = e->info.substr(arrow + 1);
    current& c = nodes[*e->node];
    EXPECT_EQ(from, c.state) << "node " << *e->node << " at " << e->instant;
    EXPECT_NE(from, to);
    EXPECT_TRUE(to == mac().rest || mac().changes.contains(e->info)) << e->info << " at " << e->instant;
    if (const auto t = turnaround.find(from); t != turnaround.end()) {
      // The length is checked when the state is left: Veille_a_Transmet entered at 10 must end at
      // 14. A turnaround still running when the run ends is not measured, and states absent from
      // the table may last any time.
      EXPECT_EQ(e->instant - c.since, t->second) << e->info << " of node " << *e->node << " at " << e->instant;
    }
    c = current{to, e->instant};
  }
}

TEST_P(TraceModel, EveryBackoffEndsInOneCarrierSenseThenABusyPutBackOrAPreamble) {
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> due;  // (node, frame) -> instant of the outcome
  for (const trace_event& e : trace()) {
    if (e.event == "backoff") {
      const std::int64_t c = std::stoll(e.info);
      EXPECT_GE(c, 1);
      EXPECT_LE(c, 100);
      // A backoff of 5 drawn at 100 has its outcome at 106: the 5 instants and one more. emplace
      // fails if the node already waits with the same frame, so a frame cannot have two backoffs
      // open at one node.
      EXPECT_TRUE(due.emplace(std::pair{*e.node, *e.frame}, e.instant + c + 1).second);
    } else if (e.event == "busy" || e.event == "preamble") {
      const auto d = due.find({*e.node, *e.frame});
      ASSERT_NE(d, due.end()) << e.event << " without a backoff at " << e.instant;
      EXPECT_EQ(e.instant, d->second) << e.event << " of frame " << *e.frame;
      // Closing the entry lets a frame put back by busy start a new backoff, and leaves only
      // unanswered ones for the check at the end.
      due.erase(d);
    }
  }
  // Only backoffs cut short by the end of the run or the sender's death are left.
  for (const auto& [key, instant] : due) EXPECT_TRUE(cut_short(key.first, instant)) << "frame " << key.second;
}

TEST_P(TraceModel, AlertsTravelAlongTheRoutesAndNothingHappensToTheDead) {
  std::map<std::int64_t, std::int64_t> next_hop;
  for (const trace_event* r : events(trace(), "route")) next_hop[*r->node] = *r->peer;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> deliveries;  // (instant, node, packet)
  for (const trace_event* d : events(trace(), "deliver")) deliveries.insert({d->instant, *d->node, *d->packet});

  for (const trace_event* a : events(trace(), "alert")) {
    EXPECT_NE(a->node, sink);
    EXPECT_EQ(a->peer, next_hop.at(*a->node));
  }
  for (const trace_event* f : events(trace(), "forward")) {
    EXPECT_EQ(f->peer, next_hop.at(*f->node));
    // info holds the number of the packet as it was delivered, and the forward has to follow that
    // delivery by exactly one instant, as consume does at the sink.
    EXPECT_TRUE(deliveries.contains({f->instant - 1, *f->node, std::stoll(f->info)})) << "forward at " << f->instant;
  }
  for (const trace_event* c : events(trace(), "consume")) {
    EXPECT_EQ(c->node, sink);
    EXPECT_TRUE(deliveries.contains({c->instant - 1, sink, *c->packet})) << "consume at " << c->instant;
  }

  std::map<std::int64_t, std::int64_t> died_at;
  for (const trace_event& e : trace()) {
    if (!e.node) continue;
    // A node's processes still run to the end of the instant in which it dies.
    if (const auto d = died_at.find(*e.node); d != died_at.end() && e.instant > d->second) {
      ADD_FAILURE() << e.event << " of node " << *e.node << " at " << e.instant << ", dead since " << d->second;
    }
    if (e.event == "death") {
      EXPECT_NE(e.node, sink);
      EXPECT_LE(std::stod(e.info), 0.0);
      died_at[*e.node] = e.instant;
    }
  }
}

TEST_P(TraceModel, MetricsSummariseTheTrace) { expect_metrics_summarise(trace(), *metrics_); }

// Names each test after its network instead of its index, so a filter can pick one network and
// only that one is run.
INSTANTIATE_TEST_SUITE_P(Networks, TraceModel, ::testing::ValuesIn(networks),
                         [](const ::testing::TestParamInfo<network>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::lab::testing
