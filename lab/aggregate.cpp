/*
 * Sorts a sweep's runs into done, failed and not finished from the files in their directories, and
 * turns the done ones into statistics. `write_summary` walks the plan's points; for each,
 * `summarise_point` takes one outcome per seed, gathers one sample per metric, and adds to a tally
 * and a list of unfinished runs that all points share. The CSV table and the JSON report are then
 * built from the same summaries. Samples, summaries, table rows and JSON members are matched by
 * their index in `summarised_metrics`, so its order must stay the same throughout.
 */
#include "aggregate.hpp"

#include <charconv>

#include "json_writer.hpp"
#include "run_record.hpp"
#include "sample_statistics.hpp"
#include "sim/fatal.hpp"
#include "sim/parameters_table.hpp"
#include "sim/text.hpp"
#include "whole_file.hpp"

namespace quorvel::lab {

namespace {

/// How much of a failed run's standard error the report keeps: its end,
/// where the fatal error is.
constexpr std::size_t errors_kept = 2000;

/// The value at a dotted path of the metrics, when it is a number.
std::optional<double> member(const json_value& metrics, const std::string& path) {
  // For "alerts.latency.mean" the steps look up "alerts" (dot at 6), "latency" (from 7, dot at 14)
  // and "mean" (from 15, no dot). A name that is not found makes `at` null, which ends the walk.
  const json_value* at = &metrics;
  std::size_t from = 0;
  while (at) {
    const std::size_t dot = path.find('.', from);
    // Without a further dot, `dot - from` is still a huge count, which `substr` cuts at the end of
    // the path: the last name needs no case of its own.
    at = at->find(path.substr(from, dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (!at || !std::holds_alternative<double>(at->value)) return std::nullopt;
  return at->number();
}

/// The instant of the last death among the nodes, or nothing if none died.
std::optional<double> last_death(const json_value& metrics) {
  const json_value* nodes = metrics.find("nodes");
  if (!nodes) return std::nullopt;
  std::optional<double> last;
  for (const json_value& node : nodes->items()) {
    const json_value* death = node.find("death");
    // `value_or` compares the first death with itself, so no starting value has to be chosen;
    // nodes without a death, or with a null one, are passed over.
    if (death && !death->is_null()) last = std::max(last.value_or(death->number()), death->number());
  }
  return last;
}

/// A metric's value in one run; nothing when the run has none (no alert
/// consumed, so no latency).
std::optional<double> metric_value(const json_value& metrics, const std::string& name) {
  // The one metric that is not looked up by its path: it is worked out from the list of nodes.
  if (name == "energy.last_death") return last_death(metrics);
  return member(metrics, name);
}

// Trailing newlines and spaces are dropped first, so "0\n" gives 0. Text that does not read as an
// integer counts as no status at all, the same as a missing file.
std::optional<int> recorded_status(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::string text = read_whole_file(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const auto status = read_integer(text);
  if (!status) return std::nullopt;
  return static_cast<int>(*status);
}

/// The end of a file, from a line's start; empty when there is no file.
std::string end_of(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return "";
  const std::string text = read_whole_file(path);
  if (text.size() <= errors_kept) return text;
  // Skips the line that the cut falls into. Of 5000 bytes the search starts at 3000; a newline at
  // 3040 gives the text from 3041 on, 1959 bytes. With no newline there, the last 2000 bytes are
  // kept as they are.
  const std::size_t start = text.find('\n', text.size() - errors_kept);
  return start == std::string::npos ? text.substr(text.size() - errors_kept) : text.substr(start + 1);
}

// The shell's convention of 128 plus the signal's number: SIGINT (2) gives 130, SIGTERM (15) gives
// 143.
bool interrupted(int status) { return status == 130 || status == 143; }

// Without a precision, `to_chars` writes the shortest text that reads back as the same double,
// whatever the locale. That is at most 24 characters, so the buffer always suffices.
std::string number_text(double x) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, x).ptr);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A missing statistic gives an empty cell, which a reader can tell from a measured 0.
std::string csv_cell(const std::optional<double>& x) { return x ? number_text(*x) : ""; }

void write_strings(json_writer& json, std::string_view key, const std::vector<std::string>& all) {
  json.key(key);
  json.begin_array(true);
  for (const std::string& text : all) json.string(text);
  json.end_array();
}

/// A point, its runs' outcomes, and what its done runs say.
struct point_summary {
  // One value per axis, in the order of `plan.axes`.
  std::vector<std::string> values;
  std::size_t runs = 0, done = 0;
  std::vector<sample_summary> metrics;  // in the order of `summarised_metrics`
};

/// The runs that are not done, as the report lists them.
struct unfinished_runs {
  struct failed_run {
    std::string name;
    std::int64_t seed;
    int exit_status;
    std::string errors;
  };
  std::vector<failed_run> failed;
  std::vector<std::string> not_finished;
};

// Makes one run per seed of the plan and files its outcome in exactly one of three groups, both in
// `tally` and, unless it is done, in `others`. These two are added to, not reset, since they run
// on from point to point.
point_summary summarise_point(const std::filesystem::path& dir, const sweep_plan& plan,
                              const std::vector<std::string>& point,
                              const std::map<std::string, run_outcome>& not_started, sweep_tally& tally,
                              unfinished_runs& others) {
  point_summary summary{point, 0, 0, {}};
  std::vector<std::vector<double>> values(summarised_metrics().size());
  for (const std::int64_t seed : plan.seeds()) {
    const sweep_run run{point, seed};
    const std::string name = run_name(plan, run);
    const auto known = not_started.find(name);
    // An outcome known by the caller goes before the directory, which may not exist or may hold
    // nothing about this attempt.
    const run_outcome outcome = known != not_started.end() ? known->second : read_run_outcome(dir / name);
    ++summary.runs;
    ++tally.runs;
    switch (outcome.what) {
      case run_outcome::kind::done:
        ++summary.done;
        ++tally.done;
        for (std::size_t m = 0; m < values.size(); ++m) {
          // A metric that the run lacks adds nothing, rather than a zero that would pull the mean
          // down. So a sample can be smaller than `done`: of 10 done runs, 8 with a latency give 8
          // values.
          if (const auto x = metric_value(outcome.metrics, summarised_metrics()[m])) values[m].push_back(*x);
        }
        break;
      case run_outcome::kind::failed:
        ++tally.failed;
        // The status is read without a test: `read_run_outcome` calls a run failed only when it
        // has one, and a failed outcome in `not_started` must carry one too.
        others.failed.push_back({name, seed, *outcome.exit_status, outcome.errors});
        break;
      case run_outcome::kind::not_finished:
        ++tally.not_finished;
        others.not_finished.push_back(name);
        break;
    }
  }
  // Empty samples are summarised as well, so that index m still means the same metric in
  // `summary.metrics`.
  for (const auto& sample : values) summary.metrics.push_back(summarise_sample(sample));
  return summary;
}

// The swept values are built once per point and repeated before each metric: 6 points with 12
// metrics give 72 rows under the header.
std::string csv_table(const sweep_plan& plan, const std::vector<point_summary>& points) {
  std::string text;
  for (const sweep_axis& axis : plan.axes) text += axis.name + ",";
  text += "metric,n,mean,sd,ci95_low,ci95_high\n";
  for (const point_summary& point : points) {
    std::string values;
    for (const std::string& value : point.values) values += csv_field(value) + ",";
    for (std::size_t m = 0; m < point.metrics.size(); ++m) {
      const sample_summary& s = point.metrics[m];
      text += values + summarised_metrics()[m] + "," + std::to_string(s.n) + "," + csv_cell(s.mean) + "," +
              csv_cell(s.sd) + "," + csv_cell(s.ci95_low) + "," + csv_cell(s.ci95_high) + "\n";
    }
  }
  return text;
}

std::string json_report(const sweep_plan& plan, const std::vector<point_summary>& points, const sweep_tally& tally,
                        const unfinished_runs& others) {
  json_writer json;
  json.begin_object();
  json.key("plan");
  write_plan(json, plan);
  write_strings(json, "metrics", summarised_metrics());
  json.key("runs");
  json.begin_object(true);
  // Each run was counted once in `planned` and once in one of the other three, so those three add
  // up to it.
  for (const auto& [key, count] : {std::pair{"planned", tally.runs}, std::pair{"done", tally.done},
                                   std::pair{"failed", tally.failed}, std::pair{"not_finished", tally.not_finished}}) {
    json.key(key);
    json.integer(static_cast<std::int64_t>(count));
  }
  json.end_object();
  json.key("failed");
  json.begin_array();
  for (const auto& run : others.failed) {
    json.begin_object(true);
    json.key("run");
    json.string(run.name);
    json.key("seed");
    json.integer(run.seed);
    json.key("exit_status");
    json.integer(run.exit_status);
    json.key("errors");
    json.string(run.errors);
    json.end_object();
  }
  json.end_array();
  write_strings(json, "not_finished", others.not_finished);
  json.key("points");
  json.begin_array();
  for (const point_summary& point : points) {
    json.begin_object();
    json.key("point");
    json.begin_object(true);
    for (std::size_t k = 0; k < plan.axes.size(); ++k) {
      const std::string& name = plan.axes[k].name;
      json.key(name);
      // A point holds its values as text; reading them through the parameter lets the report write
      // them as values of its kind. The name of each axis must be a known parameter, as the
      // pointer is not tested.
      write_value(json, read_value(*find_parameter(name), point.values[k], name));
    }
    json.end_object();
    json.key("runs");
    json.integer(static_cast<std::int64_t>(point.runs));
    json.key("done");
    json.integer(static_cast<std::int64_t>(point.done));
    json.key("metrics");
    json.begin_object();
    for (std::size_t m = 0; m < point.metrics.size(); ++m) {
      const sample_summary& s = point.metrics[m];
      json.key(summarised_metrics()[m]);
      json.begin_object(true);
      json.key("n");
      json.integer(static_cast<std::int64_t>(s.n));
      json.number_member("mean", s.mean);
      json.number_member("sd", s.sd);
      json.number_member("ci95_low", s.ci95_low);
      json.number_member("ci95_high", s.ci95_high);
      json.end_object();
    }
    json.end_object();
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return json.text();
}

}  // namespace

// The order of the tests decides. An interrupted run is not finished, whatever its metrics say;
// complete metrics with status 0, or with none recorded, make it done; without a status it is not
// finished; all else has failed. So status 1 beside complete metrics is a failure.
run_outcome read_run_outcome(const std::filesystem::path& run_dir) {
  run_outcome outcome;
  outcome.exit_status = recorded_status(run_dir / run_file::status);
  const std::filesystem::path metrics_path = run_dir / run_file::metrics;
  bool complete = false;
  if (std::filesystem::exists(metrics_path)) {
    try {
      outcome.metrics = read_json(metrics_path.string());
      // Whole metrics of another shape are not complete either.
      for (const std::string& name : summarised_metrics()) metric_value(outcome.metrics, name);
      // The metrics must themselves say that the run ended with 0: a readable file alone is not
      // enough.
      const json_value* status = outcome.metrics.find("exit_status");
      complete = status && std::holds_alternative<double>(status->value) && status->number() == 0;
    } catch (const failure&) {
      // Half written, or not written yet: not complete.
    }
  }
  // A missing status passes for 0 here, so that complete metrics suffice; the test of
  // `exit_status` below tells the two apart again.
  const int status = outcome.exit_status.value_or(0);
  if (interrupted(status)) return outcome;
  if (status == 0 && complete) {
    outcome.what = run_outcome::kind::done;
    return outcome;
  }
  if (!outcome.exit_status) return outcome;
  outcome.what = run_outcome::kind::failed;
  // Whatever was read is dropped, so that a failed run carries no metrics.
  outcome.metrics = {};
  outcome.errors = end_of(run_dir / run_file::errors);
  if (outcome.errors.empty() && status == 0) outcome.errors = "exit status 0, but no complete metrics";
  return outcome;
}

// Built on the first call and shared after that. A name added here must be one that `metric_value`
// can find; it then appears in both summaries.
const std::vector<std::string>& summarised_metrics() {
  static const std::vector<std::string> names = {
      "alerts.sent",         "alerts.consumed",  "alerts.delivery_ratio", "alerts.latency.mean",
      "alerts.latency.median", "alerts.hops.mean", "flood.nodes_reached",   "energy.deaths",
      "energy.first_death",  "energy.last_death", "energy.remaining.mean", "instants",
  };
  return names;
}

sweep_tally write_summary(const std::filesystem::path& dir, const sweep_plan& plan,
                          const std::map<std::string, run_outcome>& not_started) {
  sweep_tally tally;
  unfinished_runs others;
  std::vector<point_summary> points;
  // Fills `tally` and `others` as it goes, so it must be through before the report is made.
  for (const auto& point : plan.points()) points.push_back(summarise_point(dir, plan, point, not_started, tally, others));
  write_whole_file(dir / "summary.csv", csv_table(plan, points));
  write_whole_file(dir / "summary.json", json_report(plan, points, tally, others));
  return tally;
}

}  // namespace quorvel::lab
