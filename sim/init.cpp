#include "init.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fatal.hpp"
#include "random.hpp"

namespace quorvel {

namespace {

parameter_set frozen{};

/// The optional command-line cells, filled by `option_set`.
struct option_cells {
  std::optional<std::int64_t> nb_instants;
  std::optional<std::int64_t> nb_nodes;
  std::string nb_nodes_word;
  std::optional<double> size;
  std::optional<double> range;
  std::optional<double> density;
  std::optional<std::int64_t> seed;
  std::optional<double> cloud_density;
};

template <class T>
void option_set(std::optional<T>& cell, T v) {
  cell = v;
}

template <class T, class U>
void set_option(T& parameter, const std::optional<U>& value) {
  if (value) parameter = *value;
}

void set_size(parameter_set& p, const std::optional<double>& length) {
  if (length) p.size_x = p.size_y = *length;
}

/// The range at which, on average, `d` nodes lie within reach of a node.
double mean_count_range(const parameter_set& p, double d) {
  double area = p.size_x * p.size_y;
  area = area * d;
  const double spread = 3.14 * static_cast<double>(p.nb_nodes);
  return std::sqrt(area / spread);
}

void set_density(parameter_set& p, double d) { p.range = mean_count_range(p, d); }

void set_cloud_range(parameter_set& p, double d) { p.cloud_range = mean_count_range(p, d); }

enum class argument { none, integer, floating };

struct option {
  const char* name;
  argument kind;
  const char* help;
};

// The simulator's options, in the order of the usage text.
constexpr option simulator_options[] = {
    {"-N", argument::integer, "<nb> nombre d'instant de smulation"},
    {"-n", argument::integer, "<nb> nombre de noeuds dans la topologie"},
    {"-t", argument::floating, "<longueur> longueur d'un cote"},
    {"-range", argument::floating, "<r> rayon de couverture"},
    {"-D", argument::floating, "<density> nb moyen de voisins"},
    {"-nox", argument::none, " sans mode graphique"},
    {"-noc", argument::none, " sans nuage"},
    {"-seed", argument::integer, ""},
    {"-cloud_d", argument::floating, "<density> nb moyen de noeud sous le nuage"},
};
constexpr const char* help_text = " Display this list of options";

std::string usage(std::span<const extra_option> extra) {
  std::string text = "Options are:\n";
  auto line = [&](const std::string& name, const std::string& help) { text += "  " + name + " " + help + "\n"; };
  for (const option& o : simulator_options) line(o.name, o.help);
  for (const extra_option& o : extra) line(o.name, o.help);
  line("-help", help_text);
  line("--help", help_text);
  return text;
}

/// A decimal integer with an optional minus sign that fits in 64 bits.
std::optional<std::int64_t> parse_integer(const std::string& word) {
  const char* first = word.data();
  const char* last = first + word.size();
  const char* digits = (first != last && *first == '-') ? first + 1 : first;
  if (digits == last) return std::nullopt;
  for (const char* c = digits; c != last; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

/// A finite decimal floating-point number: an optional minus sign, digits
/// with an optional fraction (or a fraction alone), an optional exponent.
std::optional<double> parse_float(const std::string& word) {
  std::size_t i = 0;
  const std::size_t n = word.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && word[i] >= '0' && word[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && word[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < n && word[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  const double value = std::strtod(word.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string quoted(const std::string& word) { return "`" + word + "'"; }

}  // namespace

const parameter_set& parameters = frozen;

parameter_set default_parameters() {
  parameter_set p{};
  p.power_veille = 0.0 * 2.7;
  p.power_idle = 0.037 * 2.7;
  p.power_transmet = 0.037 * 2.7;
  p.power_idle_a_transmet = p.power_idle;
  p.power_veille_a_transmet = p.power_transmet;
  p.power_idle_a_recoit = p.power_idle;
  p.power_transmet_a_recoit = p.power_transmet;
  p.power_reveil = p.power_idle;
  p.power_recoit = p.power_idle;
  p.power_recoit_a_transmet = p.power_transmet;
  p.power_aux1_0 = 0.0;
  p.power_aux1_1 = 1.1 * 0.014;
  p.power_aux1_2 = 2.2 * 0.014;
  p.power_aux1_3 = 3.3 * 0.014;
  const double nano = std::pow(10.0, -9.0);
  p.power_aux2_even = 3.57 * nano;
  p.power_aux2_1 = 0.83 * nano;
  p.power_aux2_3 = 0.32 * nano;
  p.power_aux2_5 = 0.005 * nano;
  p.power_aux2_7 = 0.0;
  p.power_aux3_0 = 0.0;
  p.power_aux3_2 = 0.2;
  p.power_aux3_1 = 0.2;
  p.power_aux3_3 = 0.2;
  p.time_step = 0.01;

  p.wakeup_jitter = 3;
  p.period = 100;
  p.listen_window = 2;
  p.wakeup_duration = 3;
  p.delay_idle_a_transmet = 1;
  p.delay_idle_a_recoit = 1;
  p.delay_veille_a_transmet = 4;
  p.delay_recoit_a_transmet = 1;
  p.delay_transmet_a_recoit = 1;
  p.preamble_length = p.period + 2 * p.listen_window;
  p.ack_timeout = 20;
  p.receive_timeout = p.preamble_length + 5;
  p.backoff_max = 100;

  p.nb_nodes = 500;
  p.size_x = 900.0;
  p.size_y = 600.0;
  p.range = 0.0;        // derived by `configure`
  p.cloud_range = 0.0;  // derived by `configure`
  p.initial_energy = 5.0;
  p.sink_energy = 5e+50;
  p.nb_instants = -1;
  p.graphics = true;
  p.cloud = true;
  return p;
}

std::variant<configuration, command_line_stop> read_command_line(std::span<const std::string> words,
                                                                 std::span<const extra_option> extra) {
  const std::string name = words.empty() ? "(?)" : words[0];
  auto stop = [&](const std::string& line) {
    return command_line_stop{name + ": " + line + ".\n" + usage(extra), false, 2};
  };

  parameter_set p = default_parameters();
  option_cells cells;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-help" || word == "--help") return command_line_stop{usage(extra), true, 0};
    if (word.empty() || word[0] != '-') throw std::invalid_argument(word);

    const option* known = nullptr;
    for (const option& o : simulator_options) {
      if (word == o.name) known = &o;
    }
    const extra_option* added = nullptr;
    for (const extra_option& o : extra) {
      if (word == o.name) added = &o;
    }
    if (!known && !added) return stop("unknown option " + quoted(word));

    const bool takes_argument =
        known ? known->kind != argument::none : added->kind != extra_option::argument::none;
    std::string argument_word;
    if (takes_argument) {
      if (i + 1 == words.size()) return stop("option " + quoted(word) + " needs an argument");
      argument_word = words[++i];
    }
    const bool integer = known ? known->kind == argument::integer : added->kind == extra_option::argument::integer;
    const bool floating = known ? known->kind == argument::floating : added->kind == extra_option::argument::floating;
    std::int64_t int_value = 0;
    double float_value = 0.0;
    if (integer || floating) {
      const auto as_integer = integer ? parse_integer(argument_word) : std::nullopt;
      const auto as_float = floating ? parse_float(argument_word) : std::nullopt;
      if (!as_integer && !as_float) {
        return stop("wrong argument " + quoted(argument_word) + "; option " + quoted(word) + " expects " +
                    (integer ? "an integer" : "a float"));
      }
      int_value = as_integer.value_or(0);
      float_value = as_float.value_or(0.0);
    }

    if (added) {
      added->apply(argument_word);
    } else if (word == "-N") {
      option_set(cells.nb_instants, int_value);
    } else if (word == "-n") {
      option_set(cells.nb_nodes, int_value);
      cells.nb_nodes_word = argument_word;
    } else if (word == "-t") {
      option_set(cells.size, float_value);
    } else if (word == "-range") {
      option_set(cells.range, float_value);
    } else if (word == "-D") {
      option_set(cells.density, float_value);
    } else if (word == "-nox") {
      p.graphics = false;
    } else if (word == "-noc") {
      p.cloud = false;
    } else if (word == "-seed") {
      option_set(cells.seed, int_value);
    } else if (word == "-cloud_d") {
      option_set(cells.cloud_density, float_value);
    }
  }

  if (cells.density && cells.range) throw failure("-D and -range are not compatible");
  set_option(p.nb_instants, cells.nb_instants);
  set_option(p.nb_nodes, cells.nb_nodes);
  if (p.nb_nodes < 2) {
    return stop("wrong argument " + quoted(cells.nb_nodes_word) + "; option `-n' expects at least 2 nodes (node 1 is the sink)");
  }
  set_size(p, cells.size);
  const double density = cells.density.value_or(10.0);
  if (cells.range) {
    p.range = *cells.range;
  } else {
    set_density(p, density);
  }
  if (cells.cloud_density) {
    set_cloud_range(p, *cells.cloud_density);
  } else {
    p.cloud_range = 2.0 * p.range;
  }
  p.range2 = p.range * p.range;
  p.cloud_range2 = p.cloud_range * p.cloud_range;
  return configuration{p, cells.seed.value_or(4), density, cells.cloud_density};
}

void configure(std::span<const std::string> words, std::span<const extra_option> extra) {
  auto outcome = read_command_line(words, extra);
  if (auto* halt = std::get_if<command_line_stop>(&outcome)) {
    std::fputs(halt->text.c_str(), halt->to_standard_output ? stdout : stderr);
    end_program(halt->exit_status);
  }
  const auto& c = std::get<configuration>(outcome);
  seed_random(c.seed);
  frozen = c.values;
}

}  // namespace quorvel
