#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

/// Every tunable value of the simulator. Built from the defaults and the
/// command line by `configure`, then frozen: the rest of the program reads
/// the one frozen copy, `parameters`, and never writes it.
struct parameter_set {
  // Energy accounting: powers by radio state and auxiliary component state.
  double power_veille;
  double power_idle;
  double power_transmet;
  double power_idle_a_transmet;
  double power_veille_a_transmet;
  double power_idle_a_recoit;
  double power_transmet_a_recoit;
  double power_reveil;
  double power_recoit;
  double power_recoit_a_transmet;
  double power_aux1_0;
  double power_aux1_1;
  double power_aux1_2;
  double power_aux1_3;
  double power_aux2_even;
  double power_aux2_1;
  double power_aux2_3;
  double power_aux2_5;
  double power_aux2_7;
  double power_aux3_0;
  double power_aux3_2;
  double power_aux3_1;
  double power_aux3_3;
  double time_step;
  // The states of the auxiliary components in every node (indices into the powers above).
  std::int64_t aux_state_1;
  std::int64_t aux_state_2;
  std::int64_t aux_state_3;

  // MAC layer, in instants.
  std::int64_t wakeup_jitter;
  std::int64_t period;
  std::int64_t listen_window;
  std::int64_t wakeup_duration;
  std::int64_t delay_idle_a_transmet;
  std::int64_t delay_idle_a_recoit;
  std::int64_t delay_veille_a_transmet;
  std::int64_t delay_recoit_a_transmet;
  std::int64_t delay_transmet_a_recoit;
  std::int64_t preamble_length;
  std::int64_t ack_timeout;
  std::int64_t receive_timeout;
  std::int64_t backoff_max;
  std::int64_t packet_length;  // time on air of a data frame
  std::int64_t ack_length;     // time on air of an acknowledgement

  // Field, nodes and run.
  std::int64_t nb_nodes;
  double size_x;
  double size_y;
  double range;
  double range2;
  double cloud_range;
  double cloud_range2;
  double initial_energy;
  double sink_energy;
  std::int64_t nb_instants;
  bool graphics;
  bool cloud;
  // The interest asks the nodes with x < interest_x_max and y > interest_y_min.
  double interest_x_max;
  double interest_y_min;

  // Cloud and wind.
  double cloud_start_x;
  double cloud_start_y;
  double drift_factor;
  double wind_scale;
  std::int64_t gust_bound;
  double cloud_margin;  // in cloud radii around the field
};

/// The defaults, computed in the order of the parameter table (some defaults
/// are computed from others), the range and cloud radius included.
parameter_set default_parameters();

/// The frozen parameters. Valid once `configure` has returned.
extern const parameter_set& parameters;

/// A command-line option of a front-end beyond the simulator's own, listed
/// after them in the usage text.
struct extra_option {
  enum class argument { none, integer, floating, text };
  std::string name;
  argument kind;
  std::string help;
  /// Receives the argument as typed (empty for an option without argument).
  std::function<void(const std::string&)> apply;
};

/// What a command line asks for.
struct configuration {
  parameter_set values;        // with the derived values and squares filled in
  std::int64_t seed;           // 4 unless -seed was given
  double density;              // 10.0 unless -D was given
  std::optional<double> cloud_density;
};

/// A command line that cannot be run: what to write, where, and the exit
/// status (0 for -help).
struct command_line_stop {
  std::string text;
  bool to_standard_output;
  int exit_status;
};

/// Reads an argument vector (its first word is the program's name) without
/// touching any global state: either the configuration it asks for, or what
/// the program must write before stopping. Fatal errors ("-D and -range are
/// not compatible", a word that is not an option) are raised as exceptions,
/// as everywhere else in the program.
std::variant<configuration, command_line_stop> read_command_line(std::span<const std::string> words,
                                                                 std::span<const extra_option> extra = {});

class parameter_settings;

/// The same, on top of parameters set beyond the simulator's options (the
/// lab's -set and -config): `settings` is read once the words are, so the
/// extra options' actions may add to it meanwhile. A parameter that an
/// option and a setting give different values is a fatal error.
std::variant<configuration, command_line_stop> read_command_line(std::span<const std::string> words,
                                                                 std::span<const extra_option> extra,
                                                                 const parameter_settings& settings);

/// The configuration that the words ask for. On a command-line error it
/// writes the message and the usage text and ends the program with exit
/// status 2 (0 for -help).
configuration command_line_configuration(std::span<const std::string> words, std::span<const extra_option> extra,
                                         const parameter_settings& settings);

/// Seeds the pseudo-random generator with the run's seed and freezes its parameters.
void apply_configuration(const configuration& run);

/// `configure`: reads the command line, derives the range and the cloud
/// radius, seeds the pseudo-random generator and freezes the parameters. On
/// a command-line error it writes the message and the usage text and ends
/// the program with exit status 2 (0 for -help).
void configure(std::span<const std::string> words, std::span<const extra_option> extra = {});

}  // namespace quorvel
