/*
 * Replays the event trace of a simulation run and expects the figures in its metrics JSON to match
 * what the trace yields. The checks share a node count read from the trace's parameter events and
 * a table of deaths, so those passes come before the energy and radio time checks. The trace must
 * be in order of instant, because its last event is taken as the latest and the time series check
 * moves through it only forwards. A failed EXPECT lets the later checks run, while a failed ASSERT
 * leaves the function it stands in.
 */
#include "summary_check_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "lab/distribution.hpp"

namespace quorvel::lab::testing {

namespace {

// The info must match in full unless it is "*", so a test on a prefix needs its own count_if.
std::int64_t count(const std::vector<trace_event>& trace, const std::string& event, const std::string& info = "*") {
  return std::count_if(trace.begin(), trace.end(),
                       [&](const trace_event& e) { return e.event == event && (info == "*" || e.info == info); });
}

// Where summarise gives no result, the summary must be JSON null. The doubles are compared
// exactly, so the metrics must reach them by arithmetic that rounds just as summarise does. A null
// found where figures are due ends only this helper, and the caller goes on to its next check.
void expect_distribution(const json_value& summary, const std::vector<std::int64_t>& values, const char* what) {
  const auto expected = summarise(values);
  if (!expected) {
    EXPECT_TRUE(summary.is_null()) << what;
    return;
  }
  ASSERT_FALSE(summary.is_null()) << what;
  EXPECT_EQ(summary["count"].integer(), expected->count) << what;
  EXPECT_EQ(summary["min"].integer(), expected->min) << what;
  EXPECT_EQ(summary["median"].number(), expected->median) << what;
  EXPECT_EQ(summary["p95"].number(), expected->p95) << what;
  EXPECT_EQ(summary["max"].integer(), expected->max) << what;
  EXPECT_EQ(summary["mean"].number(), expected->mean) << what;
}

}  // namespace

void expect_metrics_summarise(const std::vector<trace_event>& trace, const json_value& metrics) {
  const std::int64_t instants = metrics["instants"].integer();
  ASSERT_FALSE(trace.empty());
  // Instants count from 0, so a run of 100 has its last possible event at 99.
  EXPECT_LT(trace.back().instant, instants);

  std::int64_t nodes = 0;
  std::string mac_name = "lpl";  // the model's, which the trace leaves unsaid
  for (const trace_event& e : trace) {
    // rfind from position 0 tests for a prefix only, and 9 is the length of "nb_nodes=".
    if (e.event == "param" && e.info.rfind("nb_nodes=", 0) == 0) nodes = std::stoll(e.info.substr(9));
    if (e.event == "param" && e.info.rfind("seed=", 0) == 0) {
      EXPECT_EQ(metrics["parameters"]["seed"].integer(), std::stoll(e.info.substr(5)));
    }
    if (e.event == "param" && e.info.rfind("mac=", 0) == 0) mac_name = e.info.substr(4);
  }
  EXPECT_EQ(metrics["parameters"]["nb_nodes"].integer(), nodes);
  EXPECT_EQ(std::get<std::string>(metrics["run"]["mac"].value), mac_name);

  for (const std::string kind : {"request", "response", "not_interest", "ack"}) {
    EXPECT_EQ(metrics["frames"][kind].integer(), count(trace, "frame", kind)) << kind;
  }
  const json_value& mac = metrics["mac"];
  EXPECT_EQ(mac["enqueued"].integer(), count(trace, "enqueue"));
  EXPECT_EQ(mac["backoffs"].integer(), count(trace, "backoff"));
  EXPECT_EQ(mac["busy"].integer(), count(trace, "busy"));
  EXPECT_EQ(mac["preambles"].integer(), count(trace, "preamble"));
  EXPECT_EQ(mac["rx_fail"]["collision"].integer(), count(trace, "rx_fail", "collision"));
  EXPECT_EQ(mac["rx_fail"]["two_frames"].integer(), count(trace, "rx_fail", "two_frames"));
  EXPECT_EQ(mac["rx_fail"]["sender_silent"].integer(), count(trace, "rx_fail", "sender_silent"));
  EXPECT_EQ(mac["rx_timeout"].integer(), count(trace, "rx_timeout"));
  for (const std::string kind : {"request", "response", "not_interest"}) {
    EXPECT_EQ(mac["deliveries"][kind].integer(), count(trace, "deliver", kind)) << kind;
  }

  // Stays 0 if no route was ever set, which is then the value the metrics must give.
  std::int64_t last_route = 0;
  for (const trace_event& e : trace) {
    if (e.event == "route") last_route = e.instant;
  }
  EXPECT_EQ(metrics["flood"]["nodes_reached"].integer(), count(trace, "route"));
  EXPECT_EQ(metrics["flood"]["concerned"].integer(),
            std::count_if(trace.begin(), trace.end(), [](const trace_event& e) {
              return e.event == "route" && e.info.rfind("concerned=1", 0) == 0;
            }));
  EXPECT_EQ(metrics["flood"]["last_route"].integer(), last_route);

  // Each alert, followed along its packets: raised when and carried how often.
  struct journey {
    std::int64_t raised_at, hops;
  };
  // Keyed by the packet that carries the alert now. With an alert in packet 7 at instant 10, a
  // forward of 7 as packet 9 and a consume of 9 at 25, the latency is 15 and the hops are 2.
  std::map<std::int64_t, journey> on_the_way;
  std::vector<std::int64_t> latencies, hops;
  for (const trace_event& e : trace) {
    if (e.event == "alert") on_the_way[*e.packet] = {e.instant, 1};
    if (e.event == "forward") {
      // The info names the packet that came in, while the event's own packet is the one sent on.
      const auto j = on_the_way.find(std::stoll(e.info));
      ASSERT_NE(j, on_the_way.end()) << "forward of an unknown alert at " << e.instant;
      on_the_way[*e.packet] = {j->second.raised_at, j->second.hops + 1};
      // Inserting into a std::map leaves j valid, so the old entry can go last, after its values
      // are copied. The two packet numbers must differ, or this would drop the new entry.
      on_the_way.erase(j);
    }
    if (e.event == "consume") {
      const auto j = on_the_way.find(*e.packet);
      // Also fails on a second consume of the same packet, as the first one removed its entry.
      ASSERT_NE(j, on_the_way.end()) << "consume of an unknown alert at " << e.instant;
      latencies.push_back(e.instant - j->second.raised_at);
      hops.push_back(j->second.hops);
      on_the_way.erase(j);
    }
  }
  const json_value& alerts = metrics["alerts"];
  const std::int64_t sent = count(trace, "alert");
  EXPECT_EQ(alerts["sent"].integer(), sent);
  EXPECT_EQ(alerts["consumed"].integer(), static_cast<std::int64_t>(latencies.size()));
  // With nothing sent the ratio would be 0/0, so null is expected instead.
  if (sent == 0) {
    EXPECT_TRUE(alerts["delivery_ratio"].is_null());
  } else {
    EXPECT_EQ(alerts["delivery_ratio"].number(), static_cast<double>(latencies.size()) / static_cast<double>(sent));
  }
  expect_distribution(alerts["latency"], latencies, "latency");
  expect_distribution(alerts["hops"], hops, "hops");

  // Deaths, and the charges they leave: one per instant lived.
  std::map<std::int64_t, std::int64_t> died_at;
  for (const trace_event& e : trace) {
    if (e.event == "death") died_at[*e.node] = e.instant;
  }
  const json_value& energy = metrics["energy"];
  EXPECT_EQ(energy["deaths"].integer(), static_cast<std::int64_t>(died_at.size()));
  if (died_at.empty()) {
    EXPECT_TRUE(energy["first_death"].is_null());
  } else {
    std::int64_t first = instants;
    for (const auto& [node, instant] : died_at) first = std::min(first, instant);
    EXPECT_EQ(energy["first_death"].integer(), first);
  }
  const json_value& remaining = energy["remaining"];
  // The mean of equal charges (every node of an always-on run, say) is
  // rounded: it may fall an ulp or so outside them.
  const double rounding = 1e-12 * std::abs(remaining["mean"].number());
  EXPECT_LE(remaining["min"].number(), remaining["mean"].number() + rounding);
  EXPECT_LE(remaining["mean"].number(), remaining["max"].number() + rounding);
  // With all nodes but one dead, the survivor's charge must not lift the maximum above zero.
  if (static_cast<std::int64_t>(died_at.size()) == nodes - 1) {
    EXPECT_LE(remaining["max"].number(), 0.0);
  }

  std::int64_t charges = 0;
  // A node is charged for the instant it dies in, hence the + 1. For 3 nodes over 100 instants
  // with one death at 40, that makes 41 + 100 + 100 = 241. Nodes must be numbered from 0 to nodes
  // - 1.
  for (std::int64_t n = 0; n < nodes; ++n) charges += died_at.contains(n) ? died_at[n] + 1 : instants;
  std::int64_t charged = 0;
  // Only the total over the radio states is checked, not how it is split among them.
  for (const auto& [state, node_instants] : std::get<json_value::object>(metrics["radio_time"].value)) {
    charged += node_instants.integer();
  }
  EXPECT_EQ(charged, charges);

  // The time series: a sample at 0 and after every `every` instants.
  const std::int64_t every = metrics["time_series"]["every"].integer();
  const auto& samples = metrics["time_series"]["samples"].items();
  // The division drops a last, incomplete stretch: 100 instants sampled every 30 give 4 samples,
  // at 0, 30, 60 and 90.
  ASSERT_EQ(static_cast<std::int64_t>(samples.size()), instants / every + 1);
  double previous_energy = samples.front()["mean_energy"].number();
  std::size_t line = 0;
  std::int64_t deaths_before = 0, alerts_before = 0, consumed_before = 0;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const json_value& s = samples[k];
    const std::int64_t at = s["instants"].integer();
    EXPECT_EQ(at, static_cast<std::int64_t>(k) * every);
    // The cursor carries on from the previous sample, so the counts are running totals. An event
    // at the sample's own instant waits for the next one: the sample at 30 covers instants 0 to
    // 29.
    for (; line < trace.size() && trace[line].instant < at; ++line) {
      deaths_before += trace[line].event == "death";
      alerts_before += trace[line].event == "alert";
      consumed_before += trace[line].event == "consume";
    }
    EXPECT_EQ(s["live_nodes"].integer(), nodes - deaths_before) << at;
    EXPECT_EQ(s["alerts_sent"].integer(), alerts_before) << at;
    EXPECT_EQ(s["alerts_consumed"].integer(), consumed_before) << at;
    // Mean energy may stay level but never rise; the first sample is compared with itself.
    EXPECT_LE(s["mean_energy"].number(), previous_energy) << at;
    previous_energy = s["mean_energy"].number();
  }
  EXPECT_EQ(samples.front()["mean_energy"].number(), 5.0);
}

}  // namespace quorvel::lab::testing
