#pragma once

// The check that the command-line fuzzer runs on every input, and that the
// regression tests run on every file of the corpus.
//
// An input is an argument vector: its bytes split at every NUL byte, the
// first word being the program's name (no bytes at all: no words). The
// vector is read three times: with the simulator's options alone, with a
// few front-end options of every kind added, and with the lab's own
// options. Each outcome is compared with what a plain second reading of the
// same words expects: the configuration with the last value of each option
// (and, for the lab, the lab's options so read), one of the command-line
// errors with its exact text and exit status, or exactly one of the fatal
// errors (the two of the simulator, or a lab option's refusal of its
// value). Anything else (another exception, a different outcome) is a
// finding.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "lab/options.hpp"
#include "lab/picture_files.hpp"
#include "sim/fatal.hpp"
#include "sim/init.hpp"

namespace quorvel::fuzz {

inline std::vector<std::string> words_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size == 0) return words;
  words.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  return words;
}

namespace detail {

enum class kind { none, integer, floating, text };

struct option_row {
  std::string name;
  kind argument;
  std::string help;
};

inline std::vector<option_row> simulator_rows() {
  return {{"-N", kind::integer, "<nb> nombre d'instant de smulation"},
          {"-n", kind::integer, "<nb> nombre de noeuds dans la topologie"},
          {"-t", kind::floating, "<longueur> longueur d'un cote"},
          {"-range", kind::floating, "<r> rayon de couverture"},
          {"-D", kind::floating, "<density> nb moyen de voisins"},
          {"-nox", kind::none, " sans mode graphique"},
          {"-noc", kind::none, " sans nuage"},
          {"-seed", kind::integer, ""},
          {"-cloud_d", kind::floating, "<density> nb moyen de noeud sous le nuage"}};
}

/// Front-end options of every kind, one of them named like a simulator
/// option with a letter more.
inline std::vector<option_row> extra_rows() {
  return {{"-trace", kind::text, "<file> trace"},
          {"-every", kind::integer, "<k> every k instants"},
          {"-scale", kind::floating, "<s> scale"},
          {"-nox2", kind::none, " quiet"}};
}

inline std::optional<std::int64_t> integer_of(const std::string& w) {
  std::size_t i = (!w.empty() && w[0] == '-') ? 1 : 0;
  if (i == w.size()) return std::nullopt;
  for (std::size_t k = i; k < w.size(); ++k) {
    if (w[k] < '0' || w[k] > '9') return std::nullopt;
  }
  errno = 0;
  const long long v = std::strtoll(w.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

inline std::optional<double> float_of(const std::string& w) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t n = 0;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) ++n;
    return n;
  };
  if (i < w.size() && w[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < w.size() && w[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != w.size()) return std::nullopt;
  const double v = std::strtod(w.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

inline std::string usage_of(const std::vector<option_row>& extras) {
  std::string text = "Options are:\n";
  std::vector<option_row> rows = simulator_rows();
  rows.insert(rows.end(), extras.begin(), extras.end());
  rows.push_back({"-help", kind::none, " Display this list of options"});
  rows.push_back({"--help", kind::none, " Display this list of options"});
  for (const option_row& r : rows) text += "  " + r.name + " " + r.help + "\n";
  return text;
}

inline std::string q(const std::string& w) { return "`" + w + "'"; }

/// What reading `words` must give.
struct expectation {
  enum { runs, stops, incompatible, stray_word, refused } what = runs;
  command_line_stop stop{};
  std::string stray;
  std::string refusal;  // the failure's message when a front-end option refuses its value
  std::optional<std::int64_t> nb_instants, nb_nodes, seed;
  std::optional<double> size, range, density, cloud_density;
  bool graphics = true, cloud = true;
  std::vector<std::pair<std::string, std::string>> applied;  // front-end options, as typed
};

/// The message of the failure with which a front-end option refuses its
/// argument (as typed), if it does.
using refusal = std::function<std::optional<std::string>(const std::string& option, const std::string& argument)>;

inline expectation expect_of(const std::vector<std::string>& words, const std::vector<option_row>& extras,
                             const refusal& refuses = {}) {
  expectation e;
  const std::string name = words.empty() ? "(?)" : words[0];
  const std::string usage = usage_of(extras);
  auto stop = [&](const std::string& line) {
    e.what = expectation::stops;
    e.stop = {name + ": " + line + ".\n" + usage, false, 2};
    return e;
  };
  std::vector<option_row> rows = simulator_rows();
  rows.insert(rows.end(), extras.begin(), extras.end());
  std::string nodes_word;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-help" || w == "--help") {
      e.what = expectation::stops;
      e.stop = {usage, true, 0};
      return e;
    }
    if (w.empty() || w[0] != '-') {
      e.what = expectation::stray_word;
      e.stray = w;
      return e;
    }
    const option_row* row = nullptr;
    for (const option_row& r : rows) {
      if (r.name == w) row = &r;
    }
    if (!row) return stop("unknown option " + q(w));
    std::string a;
    if (row->argument != kind::none) {
      if (i + 1 == words.size()) return stop("option " + q(w) + " needs an argument");
      a = words[++i];
    }
    const auto as_integer = integer_of(a);
    const auto as_float = float_of(a);
    if (row->argument == kind::integer && !as_integer) {
      return stop("wrong argument " + q(a) + "; option " + q(w) + " expects an integer");
    }
    if (row->argument == kind::floating && !as_float) {
      return stop("wrong argument " + q(a) + "; option " + q(w) + " expects a float");
    }
    if (w == "-N") e.nb_instants = as_integer;
    else if (w == "-n") e.nb_nodes = as_integer, nodes_word = a;
    else if (w == "-t") e.size = as_float;
    else if (w == "-range") e.range = as_float;
    else if (w == "-D") e.density = as_float;
    else if (w == "-nox") e.graphics = false;
    else if (w == "-noc") e.cloud = false;
    else if (w == "-seed") e.seed = as_integer;
    else if (w == "-cloud_d") e.cloud_density = as_float;
    else if (auto message = refuses ? refuses(w, a) : std::nullopt) {
      e.what = expectation::refused;
      e.refusal = *message;
      return e;
    } else e.applied.emplace_back(w, a);
  }
  if (e.density && e.range) {
    e.what = expectation::incompatible;
    return e;
  }
  if (e.nb_nodes.value_or(500) < 2) {
    return stop("wrong argument " + q(nodes_word) + "; option `-n' expects at least 2 nodes (node 1 is the sink)");
  }
  return e;
}

inline bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline double mean_count_range(double size_x, double size_y, std::int64_t nodes, double d) {
  double p = size_x * size_y;
  p = p * d;
  return std::sqrt(p / (3.14 * static_cast<double>(nodes)));
}

inline std::optional<std::string> compare(const configuration& c, const expectation& e) {
  const parameter_set& p = c.values;
  const double size_x = e.size.value_or(900.0), size_y = e.size.value_or(600.0);
  const std::int64_t nodes = e.nb_nodes.value_or(500);
  const double density = e.density.value_or(10.0);
  const double range = e.range ? *e.range : mean_count_range(size_x, size_y, nodes, density);
  const double cloud_range =
      e.cloud_density ? mean_count_range(size_x, size_y, nodes, *e.cloud_density) : 2.0 * range;
  if (p.nb_instants != e.nb_instants.value_or(-1)) return "nb_instants";
  if (p.nb_nodes != nodes) return "nb_nodes";
  if (!same(p.size_x, size_x) || !same(p.size_y, size_y)) return "size";
  if (std::signbit(p.size_x) != std::signbit(size_x)) return "sign of the size";
  if (!same(p.range, range) || !same(p.range2, range * range)) return "range";
  if (!same(p.cloud_range, cloud_range) || !same(p.cloud_range2, cloud_range * cloud_range)) return "cloud_range";
  if (p.graphics != e.graphics || p.cloud != e.cloud) return "flags";
  if (c.seed != e.seed.value_or(4)) return "seed";
  if (!same(c.density, density)) return "density";
  if (c.cloud_density.has_value() != e.cloud_density.has_value() ||
      (c.cloud_density && !same(*c.cloud_density, *e.cloud_density))) {
    return "cloud_density";
  }
  return std::nullopt;
}

/// Reads `words` with the front-end options `extras` (described by `rows`)
/// and compares the outcome with the expectation; `check_applied` compares
/// what the front-end options did with what they were given.
inline std::optional<std::string> check_reading(
    const std::vector<std::string>& words, const std::vector<option_row>& rows,
    const std::vector<extra_option>& extras, const refusal& refuses,
    const std::function<std::optional<std::string>(const expectation&)>& check_applied) {
  const expectation e = expect_of(words, rows, refuses);
  try {
    const auto outcome = read_command_line(words, extras);
    if (const auto* s = std::get_if<command_line_stop>(&outcome)) {
      if (e.what != expectation::stops) return "a stop where none was due: " + s->text;
      if (s->exit_status != e.stop.exit_status) return "exit status " + std::to_string(s->exit_status);
      if (s->to_standard_output != e.stop.to_standard_output) return "the stop's stream";
      if (s->text != e.stop.text) return "the stop's text: " + s->text + "\nexpected: " + e.stop.text;
      return std::nullopt;
    }
    if (e.what != expectation::runs) return "a configuration where an error was due";
    if (auto finding = check_applied(e)) return finding;
    return compare(std::get<configuration>(outcome), e);
  } catch (const failure& f) {
    if (e.what == expectation::refused) {
      if (f.what() != e.refusal) return std::string("refusal: ") + f.what() + "\nexpected: " + e.refusal;
      return std::nullopt;
    }
    if (e.what != expectation::incompatible) return std::string("unexpected failure: ") + f.what();
    if (std::string(f.what()) != "-D and -range are not compatible") return std::string("failure: ") + f.what();
    return std::nullopt;
  } catch (const std::invalid_argument& a) {
    if (e.what != expectation::stray_word) return std::string("unexpected invalid argument: ") + a.what();
    if (a.what() != e.stray) return std::string("invalid argument ") + a.what() + " for the word " + e.stray;
    return std::nullopt;
  } catch (const std::exception& x) {
    return std::string("unexpected exception: ") + x.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

inline extra_option::argument argument_of(kind k) {
  switch (k) {
    case kind::none: return extra_option::argument::none;
    case kind::integer: return extra_option::argument::integer;
    case kind::floating: return extra_option::argument::floating;
    default: return extra_option::argument::text;
  }
}

inline kind kind_of(extra_option::argument a) {
  switch (a) {
    case extra_option::argument::none: return kind::none;
    case extra_option::argument::integer: return kind::integer;
    case extra_option::argument::floating: return kind::floating;
    default: return kind::text;
  }
}

/// With front-end options that only record what they are given.
inline std::optional<std::string> check_once(const std::vector<std::string>& words,
                                             const std::vector<option_row>& rows) {
  std::vector<std::pair<std::string, std::string>> applied;
  std::vector<extra_option> extras;
  for (const option_row& r : rows) {
    const std::string name = r.name;
    extras.push_back(
        {r.name, argument_of(r.argument), r.help, [&applied, name](const std::string& a) { applied.emplace_back(name, a); }});
  }
  return check_reading(words, rows, extras, {}, [&](const expectation& e) -> std::optional<std::string> {
    if (applied != e.applied) return "front-end options applied";
    return std::nullopt;
  });
}

/// How the lab's options refuse a value, read plainly.
inline std::optional<std::string> lab_refusal(const std::string& option, const std::string& a) {
  if ((option == "-trace" || option == "-metrics") && a.empty()) return option + " expects a path, not an empty word";
  for (const char* counted : {"-every", "-energy-every"}) {
    if (option == counted && *integer_of(a) <= 0) return option + " expects a positive number of instants, not " + a;
  }
  for (const char* counted : {"-frame-every"}) {
    if (option == counted && *integer_of(a) <= 0) return option + " expects a positive number of instants, not " + a;
  }
  if (option == "-until-alerts" && *integer_of(a) <= 0) return "-until-alerts expects a positive number of alerts, not " + a;
  if (option == "-fps" && *integer_of(a) <= 0) return "-fps expects a positive number of frames, not " + a;
  if (option == "-frames" && a.empty()) return "-frames expects a path, not an empty word";
  if (option == "-snapshot") {
    std::string extension = a.substr(a.rfind('.') == std::string::npos ? a.size() : a.rfind('.'));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png" && extension != ".svg") return "-snapshot writes .png or .svg files, not " + a;
  }
  if (option == "-film" && !a.ends_with(".mp4")) return "-film writes .mp4 files, not " + a;
  if (option == "-trace-limit" && *integer_of(a) < 53) {
    return "-trace-limit expects at least 53 bytes (the header and the cut line), not " + a;
  }
  return std::nullopt;
}

/// The lab's options that read a parameter setting, a file or a registry
/// (-set, -config, -positions, -replay, -mac) have parsers and tests of
/// their own, and what -player and the picture options accept depends on
/// how the program was built; the check leaves them out of the table.
inline bool reads_a_setting_or_a_file(const std::string& option) {
  static const bool pictures_built = lab::picture_files_built();
  const bool picture_option = option == "-snapshot" || option == "-frames" || option == "-frame-every" ||
                              option == "-film" || option == "-fps" || option == "-overlay";
  return option == "-set" || option == "-config" || option == "-positions" || option == "-replay" ||
         option == "-mac" || option == "-player" || (picture_option && !pictures_built);
}

/// With the lab's own options: their names and kinds from the lab's table,
/// what they must do from a plain reading.
inline std::optional<std::string> check_lab(const std::vector<std::string>& words) {
  lab::lab_options got;
  std::vector<extra_option> table = lab::lab_option_table(got);
  std::erase_if(table, [](const extra_option& o) { return reads_a_setting_or_a_file(o.name); });
  std::vector<option_row> rows;
  for (const extra_option& o : table) rows.push_back({o.name, kind_of(o.kind), o.help});
  return check_reading(words, rows, table, lab_refusal, [&](const expectation& e) -> std::optional<std::string> {
    lab::lab_options want;
    for (const auto& [option, a] : e.applied) {
      if (option == "-trace") want.trace_path = a;
      else if (option == "-metrics") want.metrics_path = a;
      else if (option == "-every") want.every = integer_of(a);
      else if (option == "-trace-limit") want.trace_limit = integer_of(a);
      else if (option == "-progress") want.progress = true;
      else if (option == "-noprogress") want.progress = false;
      else if (option == "-energy-every") want.energy_every = integer_of(a);
      else if (option == "-until-alerts") want.until_alerts = integer_of(a);
      else if (option == "-until-dead") want.until_dead = true;
      else if (option == "-streams") want.streams = true;
      else if (option == "-list-params") want.list_params = true;
      else if (option == "-snapshot") want.snapshot_path = a;
      else if (option == "-frames") want.frames_dir = a;
      else if (option == "-frame-every") want.frame_every = integer_of(a);
      else if (option == "-film") want.film_path = a;
      else if (option == "-fps") want.film_rate = integer_of(a);
      else if (option == "-overlay") want.overlay = true;
      else return "a lab option the check does not know: " + option;
    }
    if (got.trace_path != want.trace_path || got.metrics_path != want.metrics_path) return "lab file names";
    if (got.every != want.every) return "-every";
    if (got.trace_limit != want.trace_limit) return "-trace-limit";
    if (got.progress != want.progress) return "-progress";
    if (got.energy_every != want.energy_every || got.until_alerts != want.until_alerts) return "-energy-every, -until-alerts";
    if (got.until_dead != want.until_dead || got.streams != want.streams || got.list_params != want.list_params) {
      return "-until-dead, -streams, -list-params";
    }
    if (got.snapshot_path != want.snapshot_path || got.frames_dir != want.frames_dir || got.film_path != want.film_path) {
      return "picture files";
    }
    if (got.frame_every != want.frame_every || got.film_rate != want.film_rate || got.overlay != want.overlay) {
      return "-frame-every, -fps, -overlay";
    }
    return std::nullopt;
  });
}

}  // namespace detail

/// Nothing when the input is read as it must be; otherwise what went wrong.
inline std::optional<std::string> check_command_line(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = words_of(data, size);
  if (auto finding = detail::check_once(words, {})) return "simulator options: " + *finding;
  if (auto finding = detail::check_once(words, detail::extra_rows())) return "with front-end options: " + *finding;
  if (auto finding = detail::check_lab(words)) return "with the lab's options: " + *finding;
  return std::nullopt;
}

}  // namespace quorvel::fuzz
