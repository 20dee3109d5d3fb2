/*
 * Writes the settings of a run into its metrics as JSON and rebuilds the run from them. Parameters
 * go through the same table in both directions, so their names and kinds agree; the lab's own
 * options are written and read key by key. Reading restores the parameters first, then the ranges
 * derived from them, then the options, and last the positions, whose number is checked against the
 * restored number of nodes.
 */
#include "run_record.hpp"

#include <cmath>
#include <limits>

#include "json_reader.hpp"
#include "sim/fatal.hpp"
#include "sim/parameters_table.hpp"
#include "version.hpp"

namespace quorvel::lab {

namespace {

/// A recorded value of a row; a real written as null (a NaN or infinite
/// range, which JSON cannot hold) reads as NaN, and is derived again.
parameter_value value_of(const parameter_row& row, const json_value& v) {
  switch (row.kind) {
    case parameter_kind::integer: return v.integer();
    case parameter_kind::real:
      if (v.is_null()) {
        // Null in a row that may be absent is taken as absent; only in the other real rows does it
        // stand for a number that was not finite.
        if (row.may_be_absent) return std::monostate{};
        return std::numeric_limits<double>::quiet_NaN();
      }
      return v.number();
    case parameter_kind::boolean: return v.boolean();
  }
  return std::monostate{};
}

/// A recorded count, at least `least` as the option that set it requires;
/// `name` is its path in the file.
std::int64_t count(const json_value& v, const std::string& name, std::int64_t least) {
  // The bound itself is accepted: with `least` 1, a recorded 1 passes and 0 is a failure.
  const std::int64_t k = v.integer();
  if (k < least) throw failure(name + " must be at least " + std::to_string(least) + ", not " + std::to_string(k));
  return k;
}

/// The same for a count of the `run` section that may be null.
std::optional<std::int64_t> optional_count(const json_value& run, const std::string& key, std::int64_t least) {
  const json_value& v = run[key];
  if (v.is_null()) return std::nullopt;
  return count(v, "run." + key, least);
}

}  // namespace

// The type the variant holds decides, not the number: a double of 2.0 is still written through
// `number`. What matches none of the three types is an absent value.
void write_value(json_writer& json, const parameter_value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return json.integer(*i);
  if (const auto* x = std::get_if<double>(&v)) return json.number(*x);
  if (const auto* b = std::get_if<bool>(&v)) return json.boolean(*b);
  json.null();
}

void write_parameters(json_writer& json, const configuration& run) {
  json.key("parameters");
  json.begin_object();
  for (const parameter_row& row : parameter_table()) {
    json.key(row.name);
    write_value(json, row.get(run));
  }
  json.end_object();
}

// The keys written here are looked up by name in read_recorded_run, so a change of name or type
// must be made in both. The command line, the wall-clock time and `replay_of` are not read back
// there.
void write_run_record(json_writer& json, const lab_options& options, double wall_clock_seconds) {
  json.key("run");
  json.begin_object();
  json.key("version");
  json.string(program_version());
  json.key("command_line");
  json.begin_array(true);
  for (const std::string& word : options.command_line) json.string(word);
  json.end_array();
  json.key("wall_clock_seconds");
  json.number(wall_clock_seconds);
  json.key("replay_of");
  if (options.replay_path.empty()) {
    json.null();
  } else {
    json.string(options.replay_path);
  }
  json.key("streams");
  json.boolean(options.streams);
  json.key("mac");
  json.string(options.mac);
  json.key("until_dead");
  json.boolean(options.until_dead);
  json.integer_member("until_alerts", options.until_alerts);
  json.integer_member("energy_every", options.energy_every);
  json.integer_member("stop_after", options.stop_after);
  json.key("positions");
  if (options.positions_path.empty()) {
    json.null();
  } else {
    json.begin_array();
    // Node ids are not written: element i is node i's position, so the order must be kept.
    for (const position& p : options.positions) {
      json.begin_array(true);
      json.number(p.x);
      json.number(p.y);
      json.end_array();
    }
    json.end_array();
  }
  json.end_object();
}

recorded_run read_recorded_run(const std::string& path, lab_options& options) {
  const json_value document = read_json(path);
  // From here on a failure is caught below and thrown again with the file's name in front. The
  // options are set as the reading goes, so after a failure they may already hold some recorded
  // values.
  try {
    recorded_run recorded{};
    configuration& c = recorded.run;
    const json_value& recorded_parameters = document["parameters"];
    for (const parameter_row& row : parameter_table()) {
      const std::string name(row.name);
      const json_value* v = recorded_parameters.find(name);
      if (!v) throw failure("parameter " + name + " is not recorded");
      const parameter_value value = value_of(row, *v);
      // A file can be edited: what was checked when it was set is checked
      // again. The model's options are taken unchecked, as they were (but
      // for -n), and a derived value that was not finite is derived again.
      const bool unchecked_option = !row.option.empty() && row.name != "nb_nodes";
      // A null in a row with a rule gives no number to check; a NaN left in either of the two
      // ranges is replaced after the loop.
      const bool derived_again = v->is_null() && !row.rule.empty();
      if (!unchecked_option && !derived_again) check_value(row, value, "parameter " + name);
      row.put(c, value);
    }
    parameter_set& p = c.values;
    // Done after the loop, because the computation takes the whole parameter set and the density.
    // `range` comes first, since the cloud range may be derived from it.
    if (std::isnan(p.range)) p.range = mean_count_range(p, c.density);
    if (std::isnan(p.cloud_range)) {
      p.cloud_range = c.cloud_density ? mean_count_range(p, *c.cloud_density) : 2.0 * p.range;
    }
    // The squares are computed again once both ranges are final, so that they cannot disagree with
    // them: ranges 10 and 20 give 100 and 400.
    p.range2 = p.range * p.range;
    p.cloud_range2 = p.cloud_range * p.cloud_range;

    const json_value& run = document["run"];
    recorded.version = run["version"].text();
    options.streams = run["streams"].boolean();
    const std::string mac = run["mac"].text();
    // An empty result means that no such MAC is registered; otherwise the registered name is kept,
    // not the recorded text.
    options.mac = registered_mac_name(mac);
    if (options.mac.empty()) throw failure("no MAC is named " + mac);
    options.until_dead = run["until_dead"].boolean();
    options.until_alerts = optional_count(run, "until_alerts", 1);
    options.energy_every = optional_count(run, "energy_every", 1);
    // A run that a signal stopped is replayed up to the same instant.
    options.stop_after = optional_count(run, "stop_after", 0);
    // A recorded `stop_after` takes precedence. Without one, any exit status other than 0 counts
    // as a stopped run: status 130 after 5000 instants sets 5000.
    if (!options.stop_after && document["exit_status"].integer() != 0) {
      options.stop_after = document["instants"].integer();
    }
    options.every = count(document["time_series"]["every"], "time_series.every", 1);
    const json_value& positions = run["positions"];
    if (!positions.is_null()) {
      // A path that is not empty makes write_run_record write the positions, so the metrics of a
      // replay can be replayed in turn.
      options.positions_path = path;
      options.positions.clear();
      for (const json_value& pair : positions.items()) {
        const auto& xy = pair.items();
        // The size is tested first, so that both elements exist when they are read. The number of
        // positions stored so far is the id of the current node: a bad third pair is reported as
        // node 2.
        if (xy.size() != 2 || !std::isfinite(xy[0].number()) || !std::isfinite(xy[1].number())) {
          throw failure("run.positions: node " + std::to_string(options.positions.size()) +
                        " must be at [x, y], two finite numbers");
        }
        options.positions.push_back(position{xy[0].number(), xy[1].number()});
      }
      if (static_cast<std::int64_t>(options.positions.size()) != p.nb_nodes) {
        throw failure(std::to_string(options.positions.size()) + " positions for " + std::to_string(p.nb_nodes) +
                      " nodes");
      }
    }
    return recorded;
  } catch (const std::exception& e) {
    throw failure(path + " does not record a run of quorvel-lab: " + message_of(e));
  }
}

}  // namespace quorvel::lab
