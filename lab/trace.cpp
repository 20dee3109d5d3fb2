/*
 * Turns the events of a run into lines of CSV text. `set_up` writes the head of the trace; after
 * that each event method calls `start` for the fields up to the last comma, then adds its own info
 * and the newline. Lines gather in `file_` as an unfinished record until the instant is over, when
 * `end_instant` either ends the record or, if the text would pass the limit, puts a cut line in
 * its place. `end_of_run` makes a like choice for the last lines and closes the file.
 */
#include "trace.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "kernel/runtime.hpp"
#include "sim/parameters_table.hpp"
#include "sim/stack.hpp"

namespace quorvel::lab {

namespace {

std::int64_t packet_id(const packet2& f) {
  const packet3* p = data_packet(f);
  return p ? p->packet_id3 : trace::none;
}

const node* response_next_node(const packet2& f) {
  const packet3* p = data_packet(f);
  if (!p) return nullptr;
  const auto* r = std::get_if<Interest_response>(&p->header3);
  return r ? r->next_node : nullptr;
}

// The packet must hold an `Interest_response` with its `next_node` set: `std::get` throws on
// another kind of header, and the pointer is followed untested.
std::int64_t next_node_of(const packet3& response) {
  return std::get<Interest_response>(response.header3).next_node->node_id;
}

/// The line that ends a trace cut before `instant`: `instant,cut,,,,,`.
constexpr std::string_view cut_event = ",cut,,,,,\n";

void put_cut_line(buffered_file& file, std::int64_t instant) {
  file.put_integer(instant);
  file.put(cut_event);
}

// Counts the bytes that `put_cut_line` would write: instant 120 takes 3 digits and the 10 bytes of
// `cut_event`, 13 in all.
std::size_t cut_line_size(std::int64_t instant) {
  char digits[24];
  return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, instant).ptr - digits) +
         cut_event.size();
}

/// Whether "from>to\n" fits in `room` for every two radio states.
constexpr bool every_state_change_fits(std::size_t room) {
  for (const radio_state_info& from : radio_states) {
    for (const radio_state_info& to : radio_states) {
      if (from.name.size() + to.name.size() + 2 > room) return false;
    }
  }
  return true;
}

}  // namespace

trace::trace(const std::string& path, const configuration& run, std::string_view mac, bool streams,
             std::optional<std::int64_t> energy_every, std::optional<std::int64_t> limit,
             std::function<void(const observer&)> stop_events)
    : file_("-trace", path),
      run_(run),
      mac_(mac),
      streams_(streams),
      energy_every_(energy_every.value_or(0)),
      limit_(limit),
      stop_events_(std::move(stop_events)) {
  file_.put("instant,event,node,peer,frame,packet,info\n");
  // Ending the record here keeps the header out of reach of `drop_unfinished`, which a cut in the
  // first instant calls.
  file_.end_record();
  // The copies below do not check bounds, so a state name too long for the buffer has to stop the
  // build.
  static_assert(every_state_change_fits(state_change_text::room));
  for (const radio_state_info& from : radio_states) {
    for (const radio_state_info& to : radio_states) {
      state_change_text& change = state_changes_[static_cast<std::size_t>(from.state) * radio_state_count +
                                                 static_cast<std::size_t>(to.state)];
      char* out = std::copy(from.name.begin(), from.name.end(), change.text.begin());
      *out++ = '>';
      out = std::copy(to.name.begin(), to.name.end(), out);
      *out++ = '\n';
      change.length = static_cast<std::size_t>(out - change.text.data());
    }
  }
}

void trace::end_instant() {
  if (cut_) return;
  if (limit_) {
    // Room for the cut line of the next instant, unless no instant follows.
    const std::int64_t next = kernel::instant();
    const bool last = next == run_.values.nb_instants;
    // Counting the next cut line now means that, should the next instant not fit, its cut line
    // still does. With a limit of 100, 60 bytes ended and `next` = 8, whose cut line takes 11, an
    // instant of 25 bytes stays (96) and one of 30 is cut (101).
    const std::uint64_t size = file_.ended_size() + file_.unfinished_size() + (last ? 0 : cut_line_size(next));
    if (size > static_cast<std::uint64_t>(*limit_)) {
      file_.drop_unfinished();
      // The kernel already counts the next instant here, so the one dropped is `next - 1`. The
      // drop comes first, or it would take the cut line with it.
      put_cut_line(file_, next - 1);
      // From here on `end_instant` returns at once and `end_of_run` only closes the file; the
      // `end_record` below still keeps the cut line.
      cut_ = true;
      stop_events_(*this);
    }
  }
  file_.end_record();
}

// The run ends within an instant (after a bounded run's last instant, on
// the quit key) or between two: the lines of the instant under way are its
// last, kept if they fit.
void trace::end_of_run(int) {
  // No later cut line needs room, so the sizes alone are compared; the instant named is the one
  // under way, not the one before.
  if (limit_ && !cut_ && file_.ended_size() + file_.unfinished_size() > static_cast<std::uint64_t>(*limit_)) {
    file_.drop_unfinished();
    put_cut_line(file_, kernel::instant());
  }
  file_.close();
}

void trace::start(std::string_view event, std::int64_t node, std::int64_t peer, std::int64_t frame,
                  std::int64_t packet) {
  // Most lines of an instant begin with its number: written out once.
  if (kernel::instant() != instant_written_) {
    instant_written_ = kernel::instant();
    instant_length_ = static_cast<std::size_t>(
        std::to_chars(instant_text_.data(), instant_text_.data() + instant_text_.size(), instant_written_).ptr -
        instant_text_.data());
  }
  constexpr std::size_t longest_integer = 20;  // with its sign
  // Room for the worst case: the whole 24-byte instant buffer, the event, a comma after each, and
  // four numbers of up to 20 characters with their commas.
  char* out = file_.room(instant_text_.size() + event.size() + 2 + 4 * (longest_integer + 1));
  std::memcpy(out, instant_text_.data(), instant_text_.size());  // of constant size: no call
  // Moves past the digits only: for instant 137 the pointer advances by 3 of the 24 bytes copied,
  // and what follows overwrites the rest.
  out += instant_length_;
  *out++ = ',';
  out = std::copy(event.begin(), event.end(), out);
  *out++ = ',';
  // An absent field still gets its comma: a state line of node 5 at instant 137 begins
  // `137,state,5,,,,`.
  for (const std::int64_t value : {node, peer, frame, packet}) {
    if (value != none) out = std::to_chars(out, out + longest_integer, value).ptr;
    *out++ = ',';
  }
  file_.wrote(out);
}

void trace::parameter(std::string_view name, double value) {
  start("param");
  file_.put(name);
  file_.put('=');
  file_.put_float(value);
  file_.put('\n');
}

void trace::parameter(std::string_view name, std::int64_t value) {
  start("param");
  file_.put(name);
  file_.put('=');
  file_.put_integer(value);
  file_.put('\n');
}

void trace::set_up(const node_array& nodes) {
  const parameter_set& p = run_.values;
  parameter("nb_nodes", p.nb_nodes);
  parameter("size_x", p.size_x);
  parameter("size_y", p.size_y);
  parameter("range", p.range);
  parameter("cloud_range", p.cloud_range);
  parameter("seed", run_.seed);
  parameter("nb_instants", p.nb_instants);
  parameter("cloud", std::int64_t{p.cloud});
  parameter("graphics", std::int64_t{p.graphics});
  changed_parameters();
  if (streams_) parameter("streams", std::int64_t{1});
  if (mac_ != model_stack().mac->name) {
    start("param");
    file_.put("mac=");
    file_.put(mac_);
    file_.put('\n');
  }
  for (const node& n : nodes) {
    start("pos", n.node_id);
    file_.put_float(n.pos.x);
    file_.put(' ');
    file_.put_float(n.pos.y);
    file_.put('\n');
  }
  // Neighbour lists are in decreasing node_id order: walk them backwards.
  for (const node& n : nodes) {
    for (auto m = n.neighbors.rbegin(); m != n.neighbors.rend(); ++m) {
      // Writes a link once, from its lower end: the link between nodes 3 and 7 appears while `n`
      // is 3 and is skipped when `n` is 7.
      if ((*m)->node_id < n.node_id) continue;
      start("link", n.node_id, (*m)->node_id);
      file_.put('\n');
    }
  }
}

void trace::changed_parameters() {
  // The nine above, and the two densities, which the range and the cloud
  // radius show, are left out.
  constexpr std::string_view always[] = {"nb_nodes",    "size_x", "size_y",   "range",   "cloud_range",  "seed",
                                         "nb_instants", "cloud",  "graphics", "density", "cloud_density"};
  for (const parameter_row& row : parameter_table()) {
    if (std::find(std::begin(always), std::end(always), row.name) != std::end(always)) continue;
    if (!differs_from_default(row, run_)) continue;
    const parameter_value v = row.get(run_);
    if (const auto* i = std::get_if<std::int64_t>(&v)) parameter(row.name, *i);
    if (const auto* x = std::get_if<double>(&v)) parameter(row.name, *x);
    if (const auto* b = std::get_if<bool>(&v)) parameter(row.name, std::int64_t{*b});
  }
}

void trace::charge(const node& n) {
  // Testing for 0 first also keeps the remainder from dividing by zero. With 50, lines come in
  // instants 0, 50, 100 and so on.
  if (energy_every_ == 0 || kernel::instant() % energy_every_ != 0) return;
  start("energy", n.node_id);
  file_.put_float(n.energy);
  file_.put(' ');
  file_.put(radio_state_name(n.etat));
  file_.put('\n');
}

void trace::state(const node& n, radio_state from, radio_state to) {
  start("state", n.node_id);
  const state_change_text& change =
      state_changes_[static_cast<std::size_t>(from) * radio_state_count + static_cast<std::size_t>(to)];
  char* out = file_.room(change.text.size());
  std::memcpy(out, change.text.data(), change.text.size());
  // All 40 bytes are copied but only the text counts: `Veille>Reveil` and its newline advance the
  // file by 14.
  file_.wrote(out + change.length);
}

void trace::enqueue(const node& n, const frame& f, std::size_t queue_length) {
  start("enqueue", n.node_id, none, f->packet_id2, packet_id(*f));
  file_.put_integer(static_cast<std::int64_t>(queue_length));
  file_.put('\n');
}

void trace::backoff(const node& n, const frame& f, std::int64_t instants) {
  start("backoff", n.node_id, none, f->packet_id2);
  file_.put_integer(instants);
  file_.put('\n');
}

void trace::busy(const node& n, const frame& f) {
  start("busy", n.node_id, none, f->packet_id2);
  file_.put('\n');
}

void trace::preamble(const node& n, const frame& f) {
  start("preamble", n.node_id, none, f->packet_id2);
  file_.put('\n');
}

// Only a response frame names a peer, its next node; for other frames the field stays empty.
void trace::frame_sent(const node& n, const frame& f) {
  const node* next = response_next_node(*f);
  start("frame", n.node_id, next ? next->node_id : none, f->packet_id2, packet_id(*f));
  file_.put(packet_kind_name(kind_of(*f)));
  file_.put('\n');
}

void trace::rx_fail(const node& n, rx_failure why) {
  start("rx_fail", n.node_id);
  switch (why) {
    case rx_failure::collision: file_.put("collision"); break;
    case rx_failure::two_frames: file_.put("two_frames"); break;
    case rx_failure::sender_silent: file_.put("sender_silent"); break;
  }
  file_.put('\n');
}

void trace::rx_timeout(const node& n) {
  start("rx_timeout", n.node_id);
  file_.put('\n');
}

// The peer is the frame's `from2`, not a next node as in `frame_sent`; it is followed untested and
// must be set.
void trace::deliver(const node& n, const frame& f) {
  start("deliver", n.node_id, f->from2->node_id, f->packet_id2, packet_id(*f));
  file_.put(packet_kind_name(kind_of(*f)));
  file_.put('\n');
}

// For the entry that `make_interest` gives a sink, `next_node` is the sink itself, so node and
// peer are equal.
void trace::route(const node& n, const interest_entry& e, const packet3& request) {
  start("route", n.node_id, e.next_node->node_id, none, request.packet_id3);
  file_.put(e.concerned ? "concerned=1 interest=" : "concerned=0 interest=");
  file_.put_integer(e.interest_id);
  file_.put('\n');
}

void trace::alert(const node& n, const packet3& response) {
  start("alert", n.node_id, next_node_of(response), none, response.packet_id3);
  file_.put_integer(std::get<Interest_response>(response.header3).interest_id);
  file_.put('\n');
}

// The packet field holds the outgoing packet's number and the info the incoming one's, so a reader
// can follow a response from hop to hop.
void trace::forward(const node& n, const packet3& incoming, const packet3& outgoing) {
  start("forward", n.node_id, next_node_of(outgoing), none, outgoing.packet_id3);
  file_.put_integer(incoming.packet_id3);
  file_.put('\n');
}

void trace::consume(const node& n, const packet3& incoming) {
  start("consume", n.node_id, incoming.from3->node_id, none, incoming.packet_id3);
  file_.put('\n');
}

void trace::death(const node& n) {
  start("death", n.node_id);
  file_.put_float(n.energy);
  file_.put('\n');
}

void trace::cloud(double x, double y) {
  start("cloud");
  file_.put_float(x);
  file_.put(' ');
  file_.put_float(y);
  file_.put('\n');
}

}  // namespace quorvel::lab
