/*
 * Turns the command line into the parameters that the rest of the program reads. The words are
 * first parsed into optional cells, then the cells that were filled are laid over the caller's
 * settings, and `derive_configuration` computes the full configuration from those. Nothing global
 * changes until `apply_configuration` seeds the generator and overwrites the one shared parameter
 * set. Some bad command lines come back as a text with an exit status, while others are thrown as
 * exceptions.
 */
#include "init.hpp"

#include <cstdio>

#include "fatal.hpp"
#include "parameters_table.hpp"
#include "random.hpp"
#include "text.hpp"

namespace quorvel {

namespace {

// The only writable copy, all zeros until `apply_configuration` fills it; other files reach it
// through the const reference `parameters`.
parameter_set frozen{};

/// The optional command-line cells, filled by `option_set`.
struct option_cells {
  // An empty cell means that the option was not given, which keeps a default or an earlier setting
  // distinct from a value typed by the user.
  std::optional<std::int64_t> nb_instants;
  std::optional<std::int64_t> nb_nodes;
  // The argument of -n as typed, kept because the check on the number of nodes comes after the
  // loop and quotes it.
  std::string nb_nodes_word;
  std::optional<double> size;
  std::optional<double> range;
  std::optional<double> density;
  std::optional<std::int64_t> seed;
  std::optional<double> cloud_density;
  bool graphics = true;
  bool cloud = true;
};

// A repeated option overwrites its cell: after "-n 5 -n 9" the cell holds 9.
template <class T>
void option_set(std::optional<T>& cell, T v) {
  cell = v;
}

/// `set_option`: what an option was given for becomes a setting of its parameter.
template <class T>
void set_option(parameter_settings& settings, std::string_view name, const std::optional<T>& value,
                const char* option) {
  // An empty cell adds no setting. The result of `find_parameter` is dereferenced directly, so
  // `name` must be in the parameter table; `option` is passed along to tell where the value came
  // from.
  if (value) settings.set_by_option(*find_parameter(name), *value, option);
}

/// `set_size`: -t sets both sides of the field.
void set_size(parameter_settings& settings, const std::optional<double>& length) {
  set_option(settings, "size_x", length, "-t");
  set_option(settings, "size_y", length, "-t");
}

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

// Each line is two spaces, the name, a space and the help, so a help text that starts with a space
// shows two: "  -nox  sans mode graphique". The extra options come after the simulator's own, and
// the two help options last.
std::string usage(std::span<const extra_option> extra) {
  std::string text = "Options are:\n";
  auto line = [&](const std::string& name, const std::string& help) { text += "  " + name + " " + help + "\n"; };
  for (const option& o : simulator_options) line(o.name, o.help);
  for (const extra_option& o : extra) line(o.name, o.help);
  line("-help", help_text);
  line("--help", help_text);
  return text;
}

std::string quoted(const std::string& word) { return "`" + word + "'"; }

}  // namespace

// Bound once to `frozen`, so code that holds this reference sees the new values as soon as they
// are assigned.
const parameter_set& parameters = frozen;

parameter_set default_parameters() { return derive_configuration({}).values; }

std::variant<configuration, command_line_stop> read_command_line(std::span<const std::string> words,
                                                                 std::span<const extra_option> extra) {
  return read_command_line(words, extra, parameter_settings{});
}

std::variant<configuration, command_line_stop> read_command_line(std::span<const std::string> words,
                                                                 std::span<const extra_option> extra,
                                                                 const parameter_settings& settings) {
  // With no words at all, the name falls back to "(?)" and the loop below, which starts at 1, does
  // not run: the result then comes from the settings alone.
  const std::string name = words.empty() ? "(?)" : words[0];
  auto stop = [&](const std::string& line) {
    return command_line_stop{name + ": " + line + ".\n" + usage(extra), false, 2};
  };

  option_cells cells;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help stops the reading at once: later words are not checked, but extra options that came
    // before it have already been applied.
    if (word == "-help" || word == "--help") return command_line_stop{usage(extra), true, 0};
    // A word that is not an option is thrown, whereas an unknown option returns a stop with the
    // usage text.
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
    // The next word is taken whatever it looks like, so "-seed -5" reads -5 as the argument and
    // not as an option. The increment also keeps the outer loop from visiting that word.
    if (takes_argument) {
      if (i + 1 == words.size()) return stop("option " + quoted(word) + " needs an argument");
      argument_word = words[++i];
    }
    const bool integer = known ? known->kind == argument::integer : added->kind == extra_option::argument::integer;
    const bool floating = known ? known->kind == argument::floating : added->kind == extra_option::argument::floating;
    std::int64_t int_value = 0;
    double float_value = 0.0;
    // Text arguments and options without argument skip this parsing. At most one of the two
    // readings is tried, so both being empty means that the word does not have the expected form.
    if (integer || floating) {
      const auto as_integer = integer ? read_integer(argument_word) : std::nullopt;
      const auto as_float = floating ? read_float(argument_word) : std::nullopt;
      if (!as_integer && !as_float) {
        return stop("wrong argument " + quoted(argument_word) + "; option " + quoted(word) + " expects " +
                    (integer ? "an integer" : "a float"));
      }
      int_value = as_integer.value_or(0);
      float_value = as_float.value_or(0.0);
    }

    if (added) {
      // The action runs during the reading, in the order of the words, while the simulator's own
      // options only take effect after the loop.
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
      cells.graphics = false;
    } else if (word == "-noc") {
      cells.cloud = false;
    } else if (word == "-seed") {
      option_set(cells.seed, int_value);
    } else if (word == "-cloud_d") {
      option_set(cells.cloud_density, float_value);
    }
  }

  // Checked once all words are read, so the order of the two options does not matter.
  if (cells.density && cells.range) throw failure("-D and -range are not compatible");
  if (cells.nb_nodes && *cells.nb_nodes < 2) {
    return stop("wrong argument " + quoted(cells.nb_nodes_word) + "; option `-n' expects at least 2 nodes (node 1 is the sink)");
  }
  // A copy, so the options are added without changing the caller's settings.
  parameter_settings given = settings;
  set_option(given, "nb_instants", cells.nb_instants, "-N");
  set_option(given, "nb_nodes", cells.nb_nodes, "-n");
  set_size(given, cells.size);
  set_option(given, "range", cells.range, "-range");
  set_option(given, "density", cells.density, "-D");
  // Only a switch that was given is recorded. Without -nox or -noc no "true" is set, which leaves
  // a value from the caller's settings in force.
  if (!cells.graphics) set_option(given, "graphics", std::optional(false), "-nox");
  if (!cells.cloud) set_option(given, "cloud", std::optional(false), "-noc");
  set_option(given, "seed", cells.seed, "-seed");
  set_option(given, "cloud_density", cells.cloud_density, "-cloud_d");
  return derive_configuration(given);
}

configuration command_line_configuration(std::span<const std::string> words, std::span<const extra_option> extra,
                                         const parameter_settings& settings) {
  auto outcome = read_command_line(words, extra, settings);
  // `end_program` does not return, so past this block the variant holds a configuration.
  if (auto* halt = std::get_if<command_line_stop>(&outcome)) {
    std::fputs(halt->text.c_str(), halt->to_standard_output ? stdout : stderr);
    end_program(halt->exit_status);
  }
  return std::get<configuration>(outcome);
}

void apply_configuration(const configuration& run) {
  seed_random(run.seed);
  frozen = run.values;
}

void configure(std::span<const std::string> words, std::span<const extra_option> extra) {
  // The command line is read and derived in full before anything is applied, so an error thrown on
  // the way leaves the generator and the parameters as they were.
  apply_configuration(command_line_configuration(words, extra, parameter_settings{}));
}

}  // namespace quorvel
