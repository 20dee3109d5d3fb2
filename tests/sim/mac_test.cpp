// The MAC layer on hand-built networks: duty cycle, channel access, sending
// and receiving, checked instant by instant.
#include <gtest/gtest.h>

#include "kernel/error.hpp"
#include "kernel/kernel.hpp"
#include "kernel/signal.hpp"
#include "network_support.hpp"
#include "sim/channel_access.hpp"
#include "sim/init.hpp"
#include "sim/lpl_mac.hpp"

namespace quorvel {
namespace {

using testing::data_frame;
using testing::holds;
using testing::network_fixture;
using R = radio_state;
using A = activation;

// Two neighbours (range 10): node 0 at the origin, node 1 five units away.
const std::vector<position> pair{{0.0, 0.0}, {5.0, 0.0}};

TEST(Mac, CollisionAndDecisionRules) {
  using L = activation_list;
  const std::pair<L, bool> collisions[] = {
      {L{}, false},
      {L{A::To_send, A::To_send}, false},
      {L{A::To_send, A::Transmission_en_cours, A::To_send}, false},
      {L{A::Preambule}, true},
      {L{A::To_send, A::Preambule}, true},
      {L{A::Transmission_en_cours, A::To_send, A::Transmission_en_cours}, true},
  };
  for (const auto& [l, expected] : collisions) EXPECT_EQ(is_collision(l), expected);

  testing::configure_for_test({"-nox"});
  node n(0, {0.0, 0.0});
  struct decision_case {
    L heard;
    R etat;
    int decision;
  };
  const decision_case decisions[] = {
      {L{}, R::Idle, nothing_to_do},
      {L{A::To_send}, R::Veille, transmit},
      {L{A::To_send, A::To_send}, R::Reveil, transmit},
      {L{A::Preambule}, R::Idle, receive},
      {L{A::Transmission_en_cours}, R::Reveil, nothing_to_do},
      {L{A::To_send, A::Preambule}, R::Idle, receive},
      {L{A::To_send, A::Preambule}, R::Veille, nothing_to_do},
  };
  for (const auto& c : decisions) {
    n.etat = c.etat;
    EXPECT_EQ(choix(n, c.heard), c.decision);
  }
}

TEST(Mac, AnUndisturbedNodeCyclesThroughWakeUpListeningAndSleep) {
  network_fixture net({{0.0, 0.0}});
  net.run(720);
  EXPECT_EQ(net.first(0, R::Reveil), 101);  // one instant after the first full countdown
  const auto wakes = net.spans(0, R::Reveil);
  const auto listens = net.spans(0, R::Idle);
  ASSERT_GE(wakes.size(), 6u);
  for (std::size_t c = 0; c + 1 < wakes.size(); ++c) {
    const auto wake_length = wakes[c].second - wakes[c].first + 1;
    EXPECT_GE(wake_length, 4);
    EXPECT_LE(wake_length, 6);
    EXPECT_EQ(listens[c], std::make_pair(wakes[c].second + 1, wakes[c].second + 2));
    // The jitter lengthens the wake-up and the cycle alike; sleep lasts 95 instants.
    EXPECT_EQ(wakes[c + 1].first - wakes[c].first, wake_length + 97);
    EXPECT_EQ(net.state(0, listens[c].second + 95), R::Veille);
  }
}

// The same timeline under other duty cycles, down to the shortest that the
// parameters allow: with a jitter k drawn at the wake-up instant w, Reveil from
// w to w + k + wakeup_duration, Idle for listen_window instants, Veille for the
// rest of the period, the next wake-up at w + period + k + 1.
TEST(Mac, EveryDutyCycleKeepsItsTimeline) {
  struct duty_cycle {
    std::int64_t period, wakeup_duration, listen_window, wakeup_jitter;
  };
  const duty_cycle cycles[] = {{4, 2, 1, 1}, {4, 0, 3, 1}, {10, 0, 1, 1}, {7, 1, 5, 2}, {50, 3, 2, 40}, {12, 9, 2, 5}};
  for (const duty_cycle& d : cycles) {
    const std::string name = std::to_string(d.period) + "/" + std::to_string(d.wakeup_duration) + "/" +
                             std::to_string(d.listen_window) + "/" + std::to_string(d.wakeup_jitter);
    network_fixture net({{0.0, 0.0}});
    auto run = std::get<configuration>(read_command_line(std::vector<std::string>{"quorvel", "-nox"}));
    run.values.period = d.period;
    run.values.wakeup_duration = d.wakeup_duration;
    run.values.listen_window = d.listen_window;
    run.values.wakeup_jitter = d.wakeup_jitter;
    apply_configuration(run);
    net.run(12 * (d.period + d.wakeup_jitter + 1));
    EXPECT_EQ(net.first(0, R::Reveil), d.period + 1) << name;
    const auto wakes = net.spans(0, R::Reveil);
    const auto listens = net.spans(0, R::Idle);
    ASSERT_GE(wakes.size(), 10u) << name;
    ASSERT_GE(listens.size(), wakes.size() - 1) << name;
    for (std::size_t c = 0; c + 1 < wakes.size(); ++c) {
      const std::int64_t k = wakes[c].second - wakes[c].first - d.wakeup_duration;
      EXPECT_GE(k, 0) << name << ", cycle " << c;
      EXPECT_LT(k, d.wakeup_jitter) << name << ", cycle " << c;
      EXPECT_EQ(listens[c], std::make_pair(wakes[c].second + 1, wakes[c].second + d.listen_window)) << name;
      EXPECT_EQ(wakes[c + 1].first, wakes[c].first + d.period + k + 1) << name << ", cycle " << c;
    }
  }
}

// The duty cycle begins with a pause in the instant it starts, whenever it
// was made: the first wake-up comes `period` + 1 instants after the start.
TEST(Mac, TheDutyCyclePausesFirstInTheInstantItStarts) {
  for (const std::int64_t start : {0, 1, 7}) {
    network_fixture net({{0.0, 0.0}});
    node& n = net[0];
    auto program = [&]() -> kernel::process<> {
      auto cycle = alternance(n);  // made in instant 0
      for (std::int64_t t = 0; t < start; ++t) co_await kernel::pause();
      co_await std::move(cycle);
    };
    auto react = kernel::make_machine(program());
    std::int64_t first_wake = -1;
    for (std::int64_t t = 0; first_wake < 0 && t <= start + parameters.period + 2; ++t) {
      react();
      if (n.etat == R::Reveil) first_wake = t;
    }
    EXPECT_EQ(first_wake, start + parameters.period + 1) << "started in instant " << start;
  }
}

// `To_send` forced on node 0's activity in instant 20, its queue empty: the
// access loop decides to transmit in instant 21, and the error comes then,
// before the turnaround, even when a frame handed down in 21 reaches the
// queue during it.
TEST(Mac, ADecisionToTransmitWithAnEmptyQueueIsAnErrorInTheInstantItIsTaken) {
  for (const bool frame_during_turnaround : {false, true}) {
    network_fixture net(pair);
    net.make_passive(1);
    net.at(20, [&net] { kernel::emit_expr(net[0].mac.activity, A::To_send); });
    if (frame_during_turnaround) net.hand_down(21, 0, data_frame(net[0]));
    try {
      net.run(60);
      ADD_FAILURE() << "no error";
    } catch (const kernel::assertion_failure& e) {
      EXPECT_STREQ(e.what(), "mac_ctrl: decision to transmit with an empty queue");
    }
    EXPECT_EQ(net.finished(), 21) << "frame handed down during the turnaround: " << frame_during_turnaround;
    EXPECT_TRUE(net.events("backoff").empty());
  }
}

TEST(Mac, AFrameHandedDownToASleepingNodeFollowsTheTransmissionTimeline) {
  network_fixture net(pair);
  const frame f = data_frame(net[0]);
  net.hand_down(10, 0, f);
  net.run(400);

  const auto queued = net.events("enqueue", 0);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].instant, 11);
  EXPECT_TRUE(holds(net.heard(0, 11), A::To_send));
  EXPECT_EQ(net.spans(0, R::Veille_a_Transmet), (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 15}}));

  const std::int64_t s = 16;
  EXPECT_EQ(net.state(0, s), R::Transmet);
  const auto backoff = net.events("backoff", 0);
  ASSERT_EQ(backoff.size(), 1u);
  EXPECT_EQ(backoff[0].instant, s);
  const std::int64_t c = backoff[0].value;
  EXPECT_GE(c, 1);
  EXPECT_LE(c, 100);

  // The neighbour hears 104 instants of preamble, then 40 of frame.
  for (std::int64_t t = s; t <= s + c + 146; ++t) {
    const bool preamble = t >= s + c + 1 && t <= s + c + 104;
    const bool on_air = t >= s + c + 105 && t <= s + c + 144;
    EXPECT_EQ(holds(net.heard(1, t), A::Preambule), preamble) << "instant " << t;
    EXPECT_EQ(holds(net.heard(1, t), A::Transmission_en_cours), on_air) << "instant " << t;
  }
  const auto sent = net.events("frame", 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].instant, s + c + 105);
  EXPECT_EQ(net.state(0, s + c + 144), R::Transmet);
  EXPECT_EQ(net.state(0, s + c + 145), R::Veille);
}

// The first instant of node i's first listening window, found by a dry run
// of the same network (with the same passive node, if any): nothing done
// to a node before its decision draws a random number.
std::int64_t first_listening(const std::vector<position>& positions, std::size_t i, int passive = -1) {
  network_fixture dry(positions);
  if (passive >= 0) dry.make_passive(static_cast<std::size_t>(passive));
  dry.run(200);
  return dry.first(i, R::Idle);
}

TEST(Mac, AListeningNodeTurnsAroundInOneInstant) {
  const std::int64_t idle = first_listening(pair, 0);
  network_fixture net(pair);
  net.hand_down(idle - 2, 0, data_frame(net[0]));  // decided in `idle`
  net.run(idle + 5);
  EXPECT_EQ(net.state(0, idle - 1), R::Reveil);
  EXPECT_EQ(net.state(0, idle), R::Idle_a_Transmet);
  EXPECT_EQ(net.state(0, idle + 1), R::Transmet);
  ASSERT_EQ(net.events("backoff", 0).size(), 1u);
  EXPECT_EQ(net.events("backoff", 0)[0].instant, idle + 1);
}

TEST(Mac, FramesHandedDownTogetherAreQueuedMostRecentFirst) {
  network_fixture net(pair);
  const frame f1 = data_frame(net[0]);
  const frame f2 = data_frame(net[0]);
  net.at(10, [&] {
    kernel::emit_expr(net[0].mac_send, f1);
    kernel::emit_expr(net[0].mac_send, f2);
  });
  net.run(600);
  const auto queued = net.events("enqueue", 0);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].frame, f2->packet_id2);
  EXPECT_EQ(queued[1].frame, f1->packet_id2);
  const auto sent = net.events("frame", 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].frame, f2->packet_id2);
  EXPECT_EQ(sent[1].frame, f1->packet_id2);
}

// Runs node 0 with frame f1 handed down at instant 10 and f2 during its
// backoff, and `sensed` emitted on node 0's activity in the sensed instant.
void sense(network_fixture& net, A sensed, frame f1, frame f2) {
  net.hand_down(10, 0, f1);
  bool first = true;
  net.on_event = [&net, sensed, f2, &first](const testing::recorded_event& e) {
    if (e.kind != "backoff" || !first) return;
    first = false;
    const std::int64_t sensed_instant = e.instant + e.value;
    net.hand_down(e.instant + 1, 0, f2);
    net.at(sensed_instant, [&net, sensed] { kernel::emit_expr(net[0].mac.activity, sensed); });
  };
  net.make_passive(1);
  net.run(700);
  net.on_event = nullptr;
}

TEST(Mac, ABusyChannelPutsTheFrameBackAheadOfFramesQueuedMeanwhile) {
  network_fixture net(pair);
  const frame f1 = data_frame(net[0]);
  const frame f2 = data_frame(net[0]);
  sense(net, A::Preambule, f1, f2);
  const auto backoff = net.events("backoff", 0);
  const auto busy = net.events("busy", 0);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].frame, f1->packet_id2);
  EXPECT_EQ(busy[0].instant, backoff[0].instant + backoff[0].value + 1);
  const auto sent = net.events("frame", 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].frame, f1->packet_id2);
  EXPECT_EQ(sent[1].frame, f2->packet_id2);
}

TEST(Mac, ANodeWithFramesQueuedWaitsOutAPreambleThenTransmitsWithoutTurningAround) {
  network_fixture net(pair);
  net.make_passive(1);
  net.hand_down(120, 0, data_frame(net[0]));  // after its first listening window
  std::int64_t busy_at = -1;
  const std::int64_t preamble_for = 20;
  net.on_event = [&](const testing::recorded_event& e) {
    if (e.kind == "backoff" && busy_at < 0) {  // a phantom neighbour's preamble over the sensed instant and after
      for (std::int64_t t = e.instant + e.value; t <= e.instant + e.value + preamble_for; ++t) {
        net.at(t, [&net] { kernel::emit_expr(net[0].mac.activity, A::Preambule); });
      }
    }
    if (e.kind == "busy") busy_at = e.instant;
  };
  net.run(400);
  net.on_event = nullptr;
  ASSERT_GE(busy_at, 0);
  const std::int64_t last_heard = busy_at - 1 + preamble_for;
  // Re-deciding every instant, it stays asleep or waking (never listening here) while it hears the preamble...
  for (std::int64_t t = busy_at; t <= last_heard + 1; ++t) {
    EXPECT_TRUE(net.state(0, t) == R::Veille || net.state(0, t) == R::Reveil) << "instant " << t;
  }
  // ...and transmits at the first decision after a quiet instant, with no turnaround state.
  const auto backoffs = net.events("backoff", 0);
  ASSERT_EQ(backoffs.size(), 2u);
  EXPECT_EQ(backoffs[1].instant, last_heard + 2);
  EXPECT_EQ(net.state(0, last_heard + 2), R::Transmet);
  EXPECT_EQ(net.spans(0, R::Veille_a_Transmet).size(), 1u);  // only the first attempt turned around
}

TEST(Mac, TheNodesOwnSendRequestsDoNotMakeTheChannelBusy) {
  network_fixture net(pair);
  const frame f1 = data_frame(net[0]);
  sense(net, A::To_send, f1, data_frame(net[0]));
  EXPECT_TRUE(net.events("busy", 0).empty());
  const auto backoff = net.events("backoff", 0);
  ASSERT_FALSE(net.events("preamble", 0).empty());
  EXPECT_EQ(net.events("preamble", 0)[0].instant, backoff[0].instant + backoff[0].value + 1);
}

TEST(Mac, ANeighbourReceivesTheFrameWholeAndHandsItUpFortyTwoInstantsLater) {
  network_fixture net(pair);
  const frame f = data_frame(net[0]);
  net.hand_down(10, 0, f);
  net.run(400);
  const auto sent = net.events("frame", 0);
  ASSERT_EQ(sent.size(), 1u);
  const auto delivered = net.events("deliver", 1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].instant, sent[0].instant + 42);
  EXPECT_EQ(delivered[0].frame, f->packet_id2);
  EXPECT_EQ(delivered[0].value, 0);  // from node 0
}

// Node 0 sends one 40-instant frame to node 1, which listens to it, and dies
// in instant t + `dies_after` (never if negative), t being the frame's first
// instant: found by a dry run, the two runs being the same until the death.
struct dying_sender {
  std::int64_t t = frame_instant();
  network_fixture net{pair};

  explicit dying_sender(std::int64_t dies_after) {
    net.hand_down(10, 0, data_frame(net[0]));
    if (dies_after >= 0) net.kill(t + dies_after, 0);
    net.run(t + 60);
  }
  static std::int64_t frame_instant() {
    network_fixture dry(pair);
    dry.hand_down(10, 0, data_frame(dry[0]));
    dry.run(400);
    return dry.events("frame", 0).at(0).instant;
  }
  /// Node 1 heard the frame on the air in instants t to `last` and in none after, up to t + 45.
  void expect_heard_until(std::int64_t last) const {
    for (std::int64_t u = t; u <= t + 45; ++u) {
      EXPECT_EQ(holds(net.heard(1, u), A::Transmission_en_cours), u <= last) << "instant " << u;
    }
  }
  void expect_delivered_at(std::int64_t u) const {
    EXPECT_TRUE(net.events("rx_fail").empty());
    const auto delivered = net.events("deliver", 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].instant, u);
  }
  void expect_failed_at(std::int64_t u) const {
    EXPECT_TRUE(net.events("deliver").empty());
    const auto failed = net.events("rx_fail", 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].instant, u);
    EXPECT_EQ(failed[0].value, static_cast<std::int64_t>(rx_failure::sender_silent));
    EXPECT_EQ(net.state(1, u - 1), R::Recoit);
    EXPECT_EQ(net.state(1, u), R::Veille);
  }
};

// The frame is on the air in instants t to t + 39 while its sender lives, and
// a node's processes run to the end of the instant in which it dies. In
// instant u + 1 the receiver looks back at instant u (t + 1 to t + 39): no
// frame at all heard in it ends the reception, reported an instant later, as
// a collision would be.
TEST(Mac, AFrameCutOffByItsSendersDeathIsNotReceived) {
  {
    dying_sender d(-1);  // lives
    d.expect_heard_until(d.t + 39);
    d.expect_delivered_at(d.t + 42);
  }
  {
    dying_sender d(39);  // dies in the frame's last instant: the whole frame was on the air
    ASSERT_EQ(d.net.events("death", 0).size(), 1u);
    EXPECT_EQ(d.net.events("death", 0)[0].instant, d.t + 39);
    d.expect_heard_until(d.t + 39);
    d.expect_delivered_at(d.t + 42);
  }
  {
    dying_sender d(38);  // silent in t + 39, seen so in t + 40
    d.expect_heard_until(d.t + 38);
    d.expect_failed_at(d.t + 41);
  }
  {
    dying_sender d(0);  // dies in the frame's first instant: silent from t + 1, seen so in t + 2
    ASSERT_EQ(d.net.events("frame", 0).size(), 1u);
    EXPECT_EQ(d.net.events("frame", 0)[0].instant, d.t);
    d.expect_heard_until(d.t);
    d.expect_failed_at(d.t + 3);
  }
}

// A node made to listen: node 1 alone with a passive neighbour, to which a
// phantom neighbour sends a preamble in every instant from 50 until
// `preamble_end`. It keeps deciding not to receive until its first
// listening window: in that instant it decides on the preamble of the
// instant before, turns around, and listens from the next one.
struct listener {
  std::int64_t idle = first_listening(pair, 1, 0);
  std::int64_t listening = idle + 1;
  network_fixture net{pair};

  explicit listener(std::int64_t preamble_end = -1) {
    net.make_passive(0);
    const std::int64_t end = preamble_end < 0 ? idle : preamble_end;
    for (std::int64_t t = 50; t <= end; ++t) net.at(t, [this] { kernel::emit_expr(net[1].mac.activity, A::Preambule); });
  }
  /// A phantom neighbour's frame: on node 1's channel in instant t, and its
  /// `Transmission_en_cours` on node 1's activity in instants t to t + len2 - 1.
  void frame_at(std::int64_t t, frame f) {
    net.at(t, [this, f] { kernel::emit_expr(net[1].mac.channel, f); });
    for (std::int64_t k = 0; k < f->len2; ++k) activity_at(t + k, A::Transmission_en_cours);
  }
  void activity_at(std::int64_t t, A a) {
    net.at(t, [this, a] { kernel::emit_expr(net[1].mac.activity, a); });
  }
};

TEST(Mac, ANodeHearingAPreambleReceivesOnlyOnceItIsListening) {
  listener l;
  l.frame_at(l.listening - 1, data_frame(l.net[0]));  // starts before the reception: never seen
  l.net.run(l.listening + 120);
  for (std::int64_t t = 51; t < l.idle; ++t) {
    EXPECT_TRUE(l.net.state(1, t) == R::Veille || l.net.state(1, t) == R::Reveil) << "instant " << t;
  }
  EXPECT_EQ(l.net.state(1, l.idle), R::Idle_a_Recoit);
  EXPECT_EQ(l.net.state(1, l.listening), R::Recoit);
  const auto timeouts = l.net.events("rx_timeout", 1);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].instant, l.listening + 109);
  EXPECT_EQ(l.net.state(1, l.listening + 109), R::Recoit);
  EXPECT_EQ(l.net.state(1, l.listening + 110), R::Veille);
  EXPECT_TRUE(l.net.events("deliver").empty());
}

TEST(Mac, ReceptionsSpoiledByASecondFrameOrAPreambleHandNothingUp) {
  {
    listener l;
    const std::int64_t t = l.listening + 5;
    l.frame_at(t, data_frame(l.net[0]));
    l.frame_at(t, data_frame(l.net[0]));
    l.net.run(t + 10);
    EXPECT_EQ(l.net.state(1, t + 1), R::Recoit);
    EXPECT_EQ(l.net.state(1, t + 2), R::Veille);
    ASSERT_EQ(l.net.events("rx_fail", 1).size(), 1u);
    EXPECT_EQ(l.net.events("rx_fail", 1)[0].value, static_cast<std::int64_t>(rx_failure::two_frames));
    EXPECT_TRUE(l.net.events("deliver").empty());
  }
  {
    listener l;
    const std::int64_t t = l.listening + 5;
    l.frame_at(t, data_frame(l.net[0]));
    l.activity_at(t + 40, A::Preambule);  // the last instant the collision watch examines
    l.net.run(t + 50);
    ASSERT_EQ(l.net.events("rx_fail", 1).size(), 1u);
    EXPECT_EQ(l.net.events("rx_fail", 1)[0].value, static_cast<std::int64_t>(rx_failure::collision));
    EXPECT_TRUE(l.net.events("deliver").empty());
  }
}

TEST(Mac, OneFrameOnTheAirWithSendRequestsIsNoCollision) {
  listener l;
  const std::int64_t t = l.listening + 5;
  l.frame_at(t, data_frame(l.net[0]));
  l.activity_at(t + 10, A::To_send);
  l.activity_at(t + 20, A::To_send);
  l.net.run(t + 50);
  EXPECT_TRUE(l.net.events("rx_fail").empty());
  ASSERT_EQ(l.net.events("deliver", 1).size(), 1u);
  EXPECT_EQ(l.net.events("deliver", 1)[0].instant, t + 42);
}

TEST(Mac, AnAcknowledgementReceivedByTheAccessLoopIsNotHandedUp) {
  listener l;
  const std::int64_t t = l.listening + 5;
  l.frame_at(t, ack2(data_frame(l.net[0]), l.net[0]));
  l.net.run(t + 110);
  EXPECT_TRUE(l.net.events("deliver").empty());
  EXPECT_TRUE(l.net.events("rx_fail").empty());
  EXPECT_EQ(l.net.state(1, t + 101), R::Recoit);
  EXPECT_EQ(l.net.state(1, t + 102), R::Veille);
}

TEST(Mac, ASenderWaitsForAnAcknowledgementThatNeverComes) {
  network_fixture net(pair);
  net.make_passive(1);
  net.hand_down(10, 0, data_frame(net[0], true));
  net.run(400);
  const auto sent = net.events("frame", 0);
  ASSERT_EQ(sent.size(), 1u);
  const std::int64_t end = sent[0].instant + 40;  // the instant after the frame's last
  EXPECT_EQ(net.spans(0, R::Transmet_a_Recoit), (std::vector<std::pair<std::int64_t, std::int64_t>>{{end, end}}));
  EXPECT_EQ(net.spans(0, R::Recoit), (std::vector<std::pair<std::int64_t, std::int64_t>>{{end + 1, end + 21}}));
  EXPECT_EQ(net.state(0, end + 22), R::Veille);
}

TEST(Mac, AReceiverAcknowledgesAFrameThatAsksForIt) {
  network_fixture net(pair);
  const frame f = data_frame(net[0], true);
  net.hand_down(10, 0, f);
  net.run(500);
  const auto data = net.events("frame", 0);
  ASSERT_EQ(data.size(), 1u);
  const std::int64_t t = data[0].instant;
  ASSERT_EQ(net.events("deliver", 1).size(), 1u);
  EXPECT_EQ(net.events("deliver", 1)[0].instant, t + 42);
  EXPECT_EQ(net.spans(1, R::Recoit_a_Transmet), (std::vector<std::pair<std::int64_t, std::int64_t>>{{t + 42, t + 42}}));
  const auto acks = net.events("frame", 1);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].instant, t + 43);
  EXPECT_EQ(acks[0].value, 100);              // its length
  EXPECT_GT(acks[0].frame, f->packet_id2);    // a new identifier
  EXPECT_EQ(net.state(1, t + 142), R::Transmet);
  EXPECT_EQ(net.state(1, t + 143), R::Veille);
  // The sender listens to the acknowledgement whole, then goes to sleep.
  EXPECT_EQ(net.state(0, t + 145), R::Recoit);
  EXPECT_EQ(net.state(0, t + 146), R::Veille);
  EXPECT_TRUE(net.events("deliver", 0).empty());
}

TEST(Mac, ABusyNodeSkipsTheWakeUpsThatFallDuringItsTransmission) {
  network_fixture net(pair);
  net.make_passive(1);
  net.hand_down(90, 0, data_frame(net[0]));
  net.run(700);
  const auto sending = net.spans(0, R::Transmet);
  ASSERT_EQ(sending.size(), 1u);
  ASSERT_LE(sending[0].first, 101);  // its countdown reaches 0 in instant 101
  const std::int64_t next_wake = net.first(0, R::Reveil);
  EXPECT_GT(next_wake, sending[0].second);
  EXPECT_GE(next_wake, 101 + 2 * 101);  // not before the second countdown end after it
}

}  // namespace
}  // namespace quorvel
