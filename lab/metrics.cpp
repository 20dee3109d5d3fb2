/*
 * Counts the events of a simulated run as observer hooks report them, and writes the counts out as
 * one JSON document. set_up has to come before the hooks that name a node, since it sizes the
 * per-node accounts they index. During the run the hooks add to counters, between_instants adds to
 * the time series, and alert, forward and consume hand a journey along in on_the_way_ until it
 * becomes a latency and a hop count. Whichever of end_of_run and fatal_error comes first writes
 * the document.
 */
#include "metrics.hpp"

#include <algorithm>
#include <limits>

#include "distribution.hpp"
#include "kernel/runtime.hpp"
#include "kernel/sleeping.hpp"
#include "run_record.hpp"

namespace quorvel::lab {

namespace {

// Place of the sink in the node array; its energy is left out of the means and the extremes.
constexpr std::size_t sink_index = 1;

// The key is written before the summary is tested, so the member is there, as null, even when
// summarise gives nothing.
void write_distribution(json_writer& json, std::string_view name, const std::vector<std::int64_t>& values) {
  json.key(name);
  const auto d = summarise(values);
  if (!d) return json.null();
  json.begin_object();
  json.key("count");
  json.integer(d->count);
  json.key("min");
  json.integer(d->min);
  json.key("median");
  json.number(d->median);
  json.key("p95");
  json.number(d->p95);
  json.key("max");
  json.integer(d->max);
  json.key("mean");
  json.number(d->mean);
  json.end_object();
}

}  // namespace

metrics::metrics(const std::string& path, const configuration& run, std::int64_t every, const lab_options& options)
    : file_("-metrics", path), run_(run), every_(every), options_(options), started_(std::chrono::steady_clock::now()) {
  // The accounts count the charges between changes of state, and the samples
  // and the document catch up before they read the energies.
  take_charges_late(true);
}

// Keeps a pointer to the nodes, which must therefore outlive this object's use of them. The
// accounts are sized before the first sample, because the charge hooks index into them.
void metrics::set_up(const node_array& nodes) {
  nodes_ = &nodes;
  accounts_.set_up(nodes);
  take_sample();
}

void metrics::between_instants() {
  if (kernel::instant() % every_ != 0) return;
  // With a period of 100 and samples at 0, 100, ..., 409500, the series is full at instant 409600.
  // Thinning leaves 0, 200, ..., 409400 and a period of 200, and 409600 goes in next, evenly
  // spaced.
  if (samples_.size() == most_samples) thin_time_series();
  // Tested again because thinning may just have doubled every_, and this instant may not be a
  // multiple of the new period.
  if (kernel::instant() % every_ == 0) take_sample();
}

void metrics::thin_time_series() {
  std::size_t kept = 0;
  // Compacts in place: kept never passes k, so no sample is overwritten before it is read. The
  // first sample always stays.
  for (std::size_t k = 0; k < samples_.size(); k += 2) samples_[kept++] = samples_[k];
  samples_.resize(kept);
  every_ *= 2;
}

void metrics::take_sample() {
  // Charges are taken late, so without this the energies read below would be out of date.
  kernel::catch_up();
  double energy = 0.0;
  for (std::size_t i = 0; i < nodes_->size(); ++i) {
    if (i != sink_index) energy += (*nodes_)[i].energy;
  }
  // With 10 nodes and 3 deaths, the sample has 7 live nodes, the sink being counted, while the
  // mean energy is over 9.
  const auto others = static_cast<double>(nodes_->size() - 1);
  samples_.push_back(sample{kernel::instant(), static_cast<std::int64_t>(nodes_->size()) - deaths_, energy / others,
                            alerts_sent_, consumed_});
}

void metrics::rx_fail(const node&, rx_failure why) {
  switch (why) {
    case rx_failure::collision: ++collisions_; break;
    case rx_failure::two_frames: ++two_frames_; break;
    case rx_failure::sender_silent: ++sender_silent_; break;
  }
}

void metrics::route(const node&, const interest_entry& e, const packet3&) {
  ++nodes_reached_;
  if (e.concerned) ++concerned_;
  last_route_ = kernel::instant();
}

void metrics::alert(const node& n, const packet3& response) {
  ++alerts_sent_;
  accounts_.alert(n);
  // The hop count starts at 1 for the transmission by the node that raised the alert.
  on_the_way_[response.packet_id3] = journey{kernel::instant(), 1};
}

void metrics::forward(const node& n, const packet3& incoming, const packet3& outgoing) {
  accounts_.forward(n);
  const auto j = on_the_way_.find(incoming.packet_id3);
  if (j == on_the_way_.end()) return;
  // Copied before the erase, which invalidates j. Erasing before inserting also keeps the journey
  // if both packets have the same packet_id3. An alert raised at 40, forwarded twice and consumed
  // at 55 ends with 3 hops and a latency of 15.
  const journey carried_on{j->second.raised_at, j->second.hops + 1};
  on_the_way_.erase(j);
  on_the_way_[outgoing.packet_id3] = carried_on;
}

void metrics::consume(const node&, const packet3& incoming) {
  // Counted even when the packet has no journey, so consumed_ can exceed the number of latencies.
  ++consumed_;
  const auto j = on_the_way_.find(incoming.packet_id3);
  if (j == on_the_way_.end()) return;
  latencies_.push_back(kernel::instant() - j->second.raised_at);
  hops_.push_back(j->second.hops);
  on_the_way_.erase(j);
}

void metrics::death(const node& n) {
  accounts_.death(n, kernel::instant());
  ++deaths_;
  // An optional rather than a zero, so that a death at instant 0 differs from no death.
  if (!first_death_) first_death_ = kernel::instant();
}

void metrics::end_of_run(int status) {
  if (written_) return;
  // Set before writing, so that a later call to either ending method cannot start a second
  // document.
  written_ = true;
  kernel::catch_up();
  write_document(status, nullptr);
  file_.close();
}

void metrics::fatal_error(const std::string& description) {
  if (written_) return;
  written_ = true;
  try {
    kernel::catch_up();
    write_document(2, &description);
  } catch (...) {  // the file failed: what reached it stays, marked incomplete
  }
  file_.close_incomplete();
}

std::string_view metrics::ending(int status, const std::string* error) const {
  // An error outranks the status: fatal_error passes 2 as well, which alone would read as a
  // signal.
  if (error) return "error";
  if (status != 0) return "signal";
  // Its own end (-N, or the end of its story), or else the display's quit key.
  const std::int64_t length = run_.values.nb_instants;
  // With nb_instants at 1000, stopping at 1000 is "completed" and stopping at 600 is "quit",
  // unless one of the other ending options was given. A length of 0 or less is never reached.
  const bool own_end = (length > 0 && kernel::instant() >= length) || options_.until_dead ||
                       options_.until_alerts || options_.stop_after;
  return own_end ? "completed" : "quit";
}

void metrics::write_document(int status, const std::string* error) {
  json_writer json(&file_);
  json.begin_object();
  write_parameters(json, run_);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  write_run_record(json, options_, elapsed.count());
  json.integer_member("instants", kernel::instant());
  json.integer_member("exit_status", status);
  json.key("ended");
  json.string(ending(status, error));
  if (error) {
    json.key("error");
    json.string(*error);
  }
  write_traffic(json);
  write_alerts(json);
  write_energy(json);
  write_time_series(json);
  accounts_.write(json);
  json.end_object();
}

void metrics::write_traffic(json_writer& json) const {
  json.key("flood");
  json.begin_object();
  json.integer_member("nodes_reached", nodes_reached_);
  json.integer_member("concerned", concerned_);
  json.integer_member("last_route", last_route_);
  json.end_object();

  json.key("frames");
  json.begin_object();
  for (const packet_kind_info& k : packet_kinds) json.integer_member(k.name, frames_[index(k.kind)]);
  json.end_object();

  json.key("mac");
  json.begin_object();
  json.integer_member("enqueued", enqueued_);
  json.integer_member("backoffs", backoffs_);
  json.integer_member("busy", busy_);
  json.integer_member("preambles", preambles_);
  json.key("rx_fail");
  json.begin_object();
  json.integer_member("collision", collisions_);
  json.integer_member("two_frames", two_frames_);
  json.integer_member("sender_silent", sender_silent_);
  json.end_object();
  json.integer_member("rx_timeout", rx_timeouts_);
  json.key("deliveries");
  json.begin_object();
  for (const packet_kind_info& k : packet_kinds) {
    if (k.kind != packet_kind::ack)
      json.integer_member(k.name, deliveries_[index(k.kind)]);  // acknowledgements are never handed up
  }
  json.end_object();
  json.end_object();
}

void metrics::write_alerts(json_writer& json) const {
  json.key("alerts");
  json.begin_object();
  json.integer_member("sent", alerts_sent_);
  json.integer_member("consumed", consumed_);
  json.key("delivery_ratio");
  // No alert sent gives null rather than 0/0; 3 consumed of 4 sent gives 0.75.
  if (alerts_sent_ > 0) {
    json.number(static_cast<double>(consumed_) / static_cast<double>(alerts_sent_));
  } else {
    json.null();
  }
  write_distribution(json, "latency", latencies_);
  write_distribution(json, "hops", hops_);
  json.end_object();
}

void metrics::write_energy(json_writer& json) const {
  json.key("energy");
  json.begin_object();
  json.integer_member("deaths", deaths_);
  json.key("first_death");
  if (first_death_) {
    json.integer(*first_death_);
  } else {
    json.null();
  }
  json.key("remaining");
  if (!nodes_) {
    json.null();  // the run failed before its network was made
  } else {
    write_remaining(json);
  }
  json.end_object();

  json.key("radio_time");
  json.begin_object();
  // Works before set_up too: with no accounts, every state sums to zero.
  const node_accounts::by_state charges = accounts_.charges_by_state();
  for (const radio_state_info& s : radio_states) {
    json.integer_member(s.name, charges[static_cast<std::size_t>(s.state)]);
  }
  json.end_object();
}

void metrics::write_remaining(json_writer& json) const {
  // Starting from opposite infinities lets the first node counted set both bounds.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  double sum = 0.0;
  for (std::size_t i = 0; i < nodes_->size(); ++i) {
    if (i == sink_index) continue;
    const double e = (*nodes_)[i].energy;
    lowest = std::min(lowest, e);
    highest = std::max(highest, e);
    sum += e;
  }
  json.begin_object();
  json.number_member("min", lowest);
  json.number_member("mean", sum / static_cast<double>(nodes_->size() - 1));
  json.number_member("max", highest);
  json.end_object();
}

void metrics::write_time_series(json_writer& json) const {
  json.key("time_series");
  json.begin_object();
  // The period after any doublings: a run begun at 100 and thinned once writes 200.
  json.integer_member("every", every_);
  json.key("samples");
  json.begin_array();
  for (const sample& s : samples_) {
    json.begin_object(true);
    json.integer_member("instants", s.instants);
    json.integer_member("live_nodes", s.live_nodes);
    json.number_member("mean_energy", s.mean_energy);
    json.integer_member("alerts_sent", s.alerts_sent);
    json.integer_member("alerts_consumed", s.alerts_consumed);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace quorvel::lab
