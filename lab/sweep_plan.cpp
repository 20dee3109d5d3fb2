/*
 * Describes a sweep as axes, a seed range and leftover options, and derives from them each run's
 * name, command line and shell line. Text from the command line goes through read_axis and
 * read_seed_range, then check_plan tries each point's command line with the ordinary option reader
 * before any run is made. The plan is stored as JSON and read back through the same axis reader,
 * so both ways in give values in one written form. Run names depend on that form: they are
 * directory names, and must come out equal when the sweep is repeated.
 */
#include "sweep_plan.hpp"

#include <algorithm>
#include <optional>

#include "json_reader.hpp"
#include "json_writer.hpp"
#include "options.hpp"
#include "sim/fatal.hpp"
#include "sim/parameters_table.hpp"
#include "sim/text.hpp"
#include "whole_file.hpp"

namespace quorvel::lab {

namespace {

constexpr const char* plan_file = "sweep.json";

/// Why `option` cannot be among a sweep's options, or nothing when it can.
std::optional<std::string> refusal(const std::string& option) {
  if (option == "-metrics" || option == "-seed") return "the sweep gives each run its own -metrics file and -seed";
  if (option == "-replay" || option == "-list-params") return "it makes no new run; give it on its own";
  return std::nullopt;
}

/// Splits "a,b,c" at its commas, keeping empty pieces.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    // When no separator is left, `at` is npos and the length is larger than the text, which substr
    // cuts to its end. Empty text gives one empty piece, so the result is never empty; "a,,b"
    // gives a, nothing and b.
    pieces.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return pieces;
    from = at + 1;
  }
}

std::int64_t read_seed(const std::string& word, const std::string& text) {
  const auto seed = read_integer(word);
  if (!seed) throw failure("-seeds " + text + ": `" + word + "' is not an integer (expected A:B, seeds A to B)");
  return *seed;
}

/// The parameter that `-set NAME=...` sets, or nothing.
std::string set_name(const std::string& setting) { return setting.substr(0, setting.find('=')); }

}  // namespace

// Grows the list by one axis at a time, so the last axis varies fastest: a=1,2 and b=3,4 give
// (1,3), (1,4), (2,3), (2,4). Without axes there is one empty point, which makes a sweep over
// seeds alone possible.
std::vector<std::vector<std::string>> sweep_plan::points() const {
  std::vector<std::vector<std::string>> all{{}};
  for (const sweep_axis& axis : axes) {
    std::vector<std::vector<std::string>> longer;
    for (const auto& point : all) {
      for (const std::string& value : axis.values) {
        longer.push_back(point);
        longer.back().push_back(value);
      }
    }
    all = std::move(longer);
  }
  return all;
}

std::vector<std::int64_t> sweep_plan::seeds() const {
  // Counted from the first, so that a range ending at the largest integer ends.
  std::vector<std::int64_t> all;
  // Needs first_seed <= last_seed and a range that check_size has accepted. Unsigned arithmetic
  // keeps the difference from overflowing: -2 to 1 gives 3, hence four seeds.
  const std::uint64_t span = static_cast<std::uint64_t>(last_seed) - static_cast<std::uint64_t>(first_seed);
  for (std::uint64_t k = 0; k <= span; ++k) all.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(first_seed) + k));
  return all;
}

std::vector<sweep_run> sweep_plan::runs() const {
  std::vector<sweep_run> all;
  const auto every_point = points();
  for (const std::int64_t seed : seeds()) {
    for (const auto& point : every_point) all.push_back(sweep_run{point, seed});
  }
  return all;
}

void check_size(const sweep_plan& plan) {
  const std::uint64_t span = static_cast<std::uint64_t>(plan.last_seed) - static_cast<std::uint64_t>(plan.first_seed);
  // Compares before adding 1, since a range over all 64-bit integers would make the sum wrap to 0.
  // Too large a count is held at one past the limit.
  std::uint64_t runs = span < max_sweep_runs ? span + 1 : max_sweep_runs + 1;
  for (const sweep_axis& axis : plan.axes) {
    // Divides instead of multiplying first, so that the product cannot overflow. With a limit of
    // 100, 30 runs and 4 values: 30 exceeds 25, so the count becomes 101 and stays there for later
    // axes. An axis must have a value, which read_axis sees to.
    runs = runs > max_sweep_runs / axis.values.size() ? max_sweep_runs + 1 : runs * axis.values.size();
  }
  if (runs > max_sweep_runs) {
    throw failure("the sweep would make more than " + std::to_string(max_sweep_runs) +
                  " runs (the points times the seeds from " + std::to_string(plan.first_seed) + " to " +
                  std::to_string(plan.last_seed) + ")");
  }
}

sweep_axis read_axis(const std::string& text) {
  const std::string where = "-sweep " + text;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) throw failure(where + ": expected NAME=v1,v2,... (a parameter and its values)");
  sweep_axis axis{text.substr(0, equals), {}};
  if (axis.name == "seed") throw failure(where + ": the seeds are swept with -seeds A:B");
  const parameter_row* row = find_parameter(axis.name);
  if (!row) throw failure(where + ": there is no parameter named " + axis.name + " (-list-params lists them)");
  const std::string list = text.substr(equals + 1);
  if (list.empty()) throw failure(where + ": no values for " + axis.name);
  for (const std::string& word : split(list, ',')) {
    if (word.empty()) throw failure(where + ": an empty value in the list of " + axis.name);
    // Kept as the program writes the value, not as it was typed, so that two spellings of one
    // value count as a repeat. Equal values would give two runs the same name and directory.
    const std::string value = value_text(read_value(*row, word, where));
    if (std::find(axis.values.begin(), axis.values.end(), value) != axis.values.end()) {
      throw failure(where + ": " + axis.name + "=" + value + " is given twice");
    }
    axis.values.push_back(value);
  }
  return axis;
}

void read_seed_range(const std::string& text, sweep_plan& plan) {
  const auto ends = split(text, ':');
  if (ends.size() > 2) throw failure("-seeds " + text + ": expected A:B, seeds A to B");
  // A single number is both the first and the last piece, so "7" means seed 7 alone.
  plan.first_seed = read_seed(ends.front(), text);
  plan.last_seed = read_seed(ends.back(), text);
  if (plan.first_seed > plan.last_seed) {
    throw failure("-seeds " + text + ": the first seed is greater than the last (expected A:B with A <= B)");
  }
}

/// The options whose argument names a file (or, for -frames, a directory)
/// that each run writes in its own directory.
namespace {

/// Whether `name`, in a run's directory, is the directory itself, its parent
/// or a file the sweep writes there.
bool is_taken_in_a_run(const std::string& name) {
  for (const char* taken : {".", "..", run_file::metrics, run_file::output, run_file::errors, run_file::status}) {
    if (name == taken) return true;
  }
  return false;
}

}  // namespace

bool names_a_run_file(const std::string& option) {
  return option == "-trace" || option == "-snapshot" || option == "-frames" || option == "-film" || option == "-player";
}

void check_plan(const sweep_plan& plan) {
  // The size comes first, because the loop over the points below builds the whole cross product.
  check_size(plan);
  const auto& options = plan.options;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    if (const auto why = refusal(option)) throw failure(option + " cannot be given to a sweep: " + *why);
    if (i + 1 == options.size()) break;
    const std::string& argument = options[i + 1];
    // The name is appended to the run's directory, and appending an absolute path would replace
    // that directory, so that all runs would write one file.
    if (names_a_run_file(option) && argument.find('/') != std::string::npos) {
      throw failure(option + " " + argument + ": in a sweep, " + option + " names a file written in each run's directory");
    }
    if (names_a_run_file(option) && is_taken_in_a_run(argument)) {
      throw failure(option + " " + argument + ": in a sweep, each run's directory has its own " + argument +
                    "; give another name");
    }
    if (option == "-set") {
      for (const sweep_axis& axis : plan.axes) {
        if (set_name(argument) == axis.name) throw failure(axis.name + " is both swept and set (-set " + argument + ")");
      }
    }
  }
  for (const auto& point : plan.points()) {
    // One seed stands for all, as the seed changes only the run's name and the value after -seed.
    // RUN below takes the place of the run's directory.
    const sweep_run run{point, plan.first_seed};
    const std::string name = run_name(plan, run);
    // Fresh for each point, since the option table writes into it and settings of one point must
    // not carry over to the next.
    lab_options lab;
    const auto words = run_command_line("quorvel-lab", plan, run, "RUN");
    try {
      const auto outcome = read_command_line(words, lab_option_table(lab), lab.settings);
      if (const auto* stop = std::get_if<command_line_stop>(&outcome)) {
        throw failure(stop->text.substr(0, stop->text.find('\n')));
      }
      check_option_pairs(lab);
      const bool ends = std::get<configuration>(outcome).values.nb_instants > 0 || lab.until_dead || lab.until_alerts;
      if (!ends) throw failure("the runs of a sweep must end: give -N, -until-dead or -until-alerts");
    } catch (const failure& e) {
      throw failure("run " + name + ": " + e.message());
    } catch (const std::invalid_argument& e) {
      throw failure("run " + name + ": " + e.what() + " is not an option");
    }
  }
}

// Values pair with axes by position: axes a and b at 1 and 2 with seed 7 give a=1,b=2,seed=7. The
// result names the directory and keys the runs that could not start, so it must be unique within a
// plan.
std::string run_name(const sweep_plan& plan, const sweep_run& run) {
  std::string name;
  for (std::size_t k = 0; k < plan.axes.size(); ++k) name += plan.axes[k].name + "=" + run.point[k] + ",";
  return name + "seed=" + std::to_string(run.seed);
}

std::vector<std::string> run_command_line(const std::string& program, const sweep_plan& plan, const sweep_run& run,
                                          const std::filesystem::path& run_dir) {
  std::vector<std::string> words{program};
  const auto& options = plan.options;
  if (std::find(options.begin(), options.end(), "-nox") == options.end()) words.push_back("-nox");
  words.push_back("-noprogress");
  for (std::size_t i = 0; i < options.size(); ++i) {
    words.push_back(options[i]);
    // Takes the file name along with its option, and the increment keeps it from being copied a
    // second time: -trace t becomes -trace RUN/t for a run in RUN.
    if (names_a_run_file(options[i]) && i + 1 < options.size()) words.push_back((run_dir / options[++i]).string());
  }
  for (std::size_t k = 0; k < plan.axes.size(); ++k) {
    words.push_back("-set");
    words.push_back(plan.axes[k].name + "=" + run.point[k]);
  }
  words.insert(words.end(), {"-seed", std::to_string(run.seed), "-metrics", (run_dir / run_file::metrics).string()});
  return words;
}

std::string shell_quoted(const std::string& word) {
  const bool safe = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=.,/:@%").find(c) != std::string_view::npos;
  });
  if (safe) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quotes, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'. An empty word becomes '' instead
  // of vanishing.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string run_shell_line(const std::vector<std::string>& command_line, const std::filesystem::path& run_dir) {
  const auto in_run = [&](const char* file) { return shell_quoted((run_dir / file).string()); };
  const std::string status = in_run(run_file::status);
  std::string line = "mkdir -p " + shell_quoted(run_dir.string()) + " && rm -f " + status + " &&";
  for (const std::string& word : command_line) {
    line += ' ';
    line += shell_quoted(word);
  }
  line += " > " + in_run(run_file::output) + " 2> " + in_run(run_file::errors);
  // The status is saved in s, because echo would replace it, and the last test makes the line
  // itself fail when the run did, for whatever tool runs the lines.
  return line + "; s=$?; echo $s > " + status + "; test $s = 0";
}

// The keys are those read_plan looks up, so the two must change together. Options are stored word
// by word, which keeps arguments with spaces whole.
void write_plan(json_writer& json, const sweep_plan& plan) {
  json.begin_object();
  json.key("axes");
  json.begin_array();
  for (const sweep_axis& axis : plan.axes) {
    json.begin_object(true);
    json.key("name");
    json.string(axis.name);
    json.key("values");
    json.begin_array(true);
    for (const std::string& value : axis.values) json.string(value);
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("seeds");
  json.begin_object(true);
  json.key("first");
  json.integer(plan.first_seed);
  json.key("last");
  json.integer(plan.last_seed);
  json.end_object();
  json.key("options");
  json.begin_array(true);
  for (const std::string& option : plan.options) json.string(option);
  json.end_array();
  json.end_object();
}

void write_plan(const sweep_plan& plan, const std::filesystem::path& dir) {
  json_writer json;
  write_plan(json, plan);
  write_whole_file(dir / plan_file, json.text());
}

sweep_plan read_plan(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / plan_file;
  if (!std::filesystem::exists(path)) throw failure(dir.string() + " holds no sweep (no " + plan_file + ")");
  const json_value document = read_json(path.string());
  auto strings = [&](const json_value& list) {
    std::vector<std::string> all;
    for (const json_value& item : list.items()) all.push_back(std::get<std::string>(item.value));
    return all;
  };
  try {
    sweep_plan plan;
    // A file can be edited: each axis is read back as -sweep reads one, in
    // the form the plan writes, and the seeds as -seeds reads them.
    for (const json_value& axis : document["axes"].items()) {
      const sweep_axis recorded{std::get<std::string>(axis["name"].value), strings(axis["values"])};
      std::string text = recorded.name + "=";
      for (std::size_t k = 0; k < recorded.values.size(); ++k) text += (k > 0 ? "," : "") + recorded.values[k];
      // Joining and reading again refuses values that are spelled otherwise or hold a comma.
      // Accepting them would give names that differ from the directories the sweep made.
      if (read_axis(text).values != recorded.values) throw failure("values not in their written form");
      plan.axes.push_back(recorded);
    }
    plan.first_seed = document["seeds"]["first"].integer();
    plan.last_seed = document["seeds"]["last"].integer();
    if (plan.first_seed > plan.last_seed) throw failure("the first seed is greater than the last");
    check_size(plan);
    plan.options = strings(document["options"]);
    return plan;
  } catch (const std::exception& e) {
    throw failure(path.string() + " is not the plan of a sweep: " + message_of(e));
  }
}

}  // namespace quorvel::lab
