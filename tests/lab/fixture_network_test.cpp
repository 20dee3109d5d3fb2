// Tiny networks whose topology is fixed by the field and the range, traced
// event by event.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lab_support.hpp"

namespace quorvel::lab::testing {
namespace {

std::vector<trace_event> without(const std::vector<trace_event>& trace, const std::set<std::string>& left_out) {
  std::vector<trace_event> kept;
  for (const trace_event& e : trace) {
    if (!left_out.contains(e.event)) kept.push_back(e);
  }
  return kept;
}

std::string line(const trace_event& e) {
  auto field = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); };
  return std::to_string(e.instant) + "," + e.event + "," + field(e.node) + "," + field(e.peer) + "," + field(e.frame) +
         "," + field(e.packet) + "," + e.info;
}

// Two nodes a field unit apart with a range of 10, no cloud: the centre
// reads (0, 0) from instant 2 on and covers both nodes. The sink floods its
// request, node 0 records the sink as its next hop, passes the request on
// and alerts at once; the sink drops the copy and consumes the alert.
TEST(FixtureNetwork, TwoNodesFloodAlertAndConsumeAsTheModelTimesIt) {
  const recorded_run run = record({"-nox", "-noc", "-n", "2", "-t", "1", "-range", "10", "-N", "1500"});
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  const auto story = without(run.trace, {"param", "pos", "state"});
  std::vector<std::string> lines;
  for (const trace_event& e : story) lines.push_back(line(e));
  ASSERT_GE(lines.size(), 4u);

  // The sink's request: routed at 0, handed down at 1, queued at 2; the
  // turnaround from sleep starts at 3 and lasts 4 instants; the backoff is
  // drawn as the radio reaches Transmet.
  EXPECT_EQ(lines[0], "0,link,0,1,,,");
  EXPECT_EQ(lines[1], "0,route,1,1,,1,concerned=0 interest=1");
  EXPECT_EQ(lines[2], "2,enqueue,1,,1,1,1");
  EXPECT_EQ(story[3].event, "backoff");
  EXPECT_EQ(story[3].instant, 7);
  std::vector<std::string> sink_states;
  for (const trace_event& e : run.trace) {
    if (e.event == "state" && e.node == 1 && e.instant <= 7) sink_states.push_back(line(e));
  }
  EXPECT_EQ(sink_states, (std::vector<std::string>{"3,state,1,,,,Veille>Veille_a_Transmet",
                                                   "7,state,1,,,,Veille_a_Transmet>Transmet"}));

  // What follows, with the instants relative to the sink's backoff c.
  const std::int64_t c = std::stoll(story[3].info);
  const std::int64_t request_frame = 7 + c + 1 + 104;
  const std::int64_t delivered = request_frame + 42;
  std::vector<std::string> expected = {
      std::to_string(7 + c + 1) + ",preamble,1,,1,,",
      std::to_string(request_frame) + ",frame,1,,1,1,request",
      std::to_string(delivered) + ",deliver,0,1,1,1,request",
      std::to_string(delivered + 1) + ",route,0,1,,1,concerned=1 interest=1",
      std::to_string(delivered + 2) + ",alert,0,1,,2,1",
      std::to_string(delivered + 2) + ",enqueue,0,,2,1,1",
      std::to_string(delivered + 3) + ",enqueue,0,,3,2,2",
  };
  ASSERT_GE(lines.size(), 4 + expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 4 + static_cast<long>(expected.size())),
            expected);

  // Then node 0 sends both frames; the sink hears the copy of its request
  // (and drops it) and consumes the alert, which went one hop.
  std::vector<std::string> rest;
  for (std::size_t k = 4 + expected.size(); k < story.size(); ++k) {
    if (story[k].event != "backoff" && story[k].event != "preamble")
      rest.push_back(story[k].event + " " + story[k].info);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"frame request", "deliver request", "frame response", "deliver response",
                                            "consume "}));
  EXPECT_EQ(run.metrics["alerts"]["consumed"].integer(), 1);
  EXPECT_EQ(run.metrics["alerts"]["hops"]["max"].integer(), 1);
  EXPECT_EQ(run.metrics["alerts"]["delivery_ratio"].number(), 1.0);
  EXPECT_EQ(run.metrics["flood"]["nodes_reached"].integer(), 2);
}

// Without links the sink's request goes on the air and reaches no one.
TEST(FixtureNetwork, IsolatedNodesOnlyCycleTheirRadios) {
  const recorded_run run = record({"-nox", "-n", "4", "-range", "0", "-N", "600"});
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  std::map<std::string, int> seen;
  for (const trace_event& e : run.trace) ++seen[e.event];
  EXPECT_EQ(seen["link"], 0);
  EXPECT_EQ(seen["route"], 1);
  EXPECT_EQ(seen["frame"], 1);
  EXPECT_EQ(seen["deliver"] + seen["rx_fail"] + seen["rx_timeout"] + seen["alert"], 0);
  EXPECT_EQ(seen["cloud"], 600);
  for (const trace_event& e : run.trace) {
    if (e.event == "state" && e.node != 1) {
      EXPECT_TRUE(e.info == "Veille>Reveil" || e.info == "Reveil>Idle" || e.info == "Idle>Veille") << line(e);
    }
  }
  EXPECT_EQ(run.metrics["flood"]["nodes_reached"].integer(), 1);
  EXPECT_EQ(run.metrics["radio_time"]["Recoit"].integer(), 0);
}

}  // namespace
}  // namespace quorvel::lab::testing
