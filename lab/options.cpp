/*
 * Defines the lab's command-line options and checks that they fit together. Each table entry pairs
 * an option with a handler that tests its word and stores it in the shared lab_options, throwing a
 * failure that names the option when the word will not do. check_option_pairs is for after the
 * handlers have run, since it compares what several of them stored. An empty path stands for an
 * option that was not given, which is why the handlers refuse empty words.
 */
#include "options.hpp"

#include <algorithm>
#include <filesystem>

#include "config_file.hpp"
#include "display/image_format.hpp"
#include "picture_files.hpp"
#include "player_page.hpp"
#include "positions_file.hpp"
#include "output_file.hpp"
#include "sim/fatal.hpp"
#include "trace.hpp"

namespace quorvel::lab {

using argument = extra_option::argument;

namespace {

/// The value of an option that counts instants or alerts: at least 1.
std::int64_t positive(const std::string& option, const std::string& word, const char* what) {
  // std::stoll throws its own exceptions for a word that is no number or does not fit; the failure
  // below is for zero and negative values.
  const std::int64_t k = std::stoll(word);
  if (k <= 0) throw failure(option + " expects a positive number of " + what + ", not " + word);
  return k;
}

bool ends_with(const std::string& text, std::string_view end) {
  // The size test comes first, as the subtraction would wrap around for a text shorter than the
  // ending. For "a.mp4" the comparison starts at position 1.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Returns the very string it was given, so the reference lasts no longer than path does. An empty
// path would later pass for an option left out.
const std::string& named_path(const std::string& option, const std::string& path) {
  if (path.empty()) throw failure(option + " expects a path, not an empty word");
  return path;
}

// The handlers hold a reference to options, which must outlive the returned table. Giving an
// option again replaces its stored value, except that -config adds each path to a list.
std::vector<extra_option> lab_option_table(lab_options& options) {
  return {
      {"-trace", argument::text, "<file> trace of every event (CSV; gzip-compressed if <file> ends in .gz)",
       [&options](const std::string& path) { options.trace_path = named_path("-trace", path); }},
      {"-trace-limit", argument::integer, "<bytes> cut the trace at the last whole instant within <bytes> of text",
       [&options](const std::string& word) {
         const std::int64_t bytes = std::stoll(word);
         // A limit below the smallest is refused here, before it is stored; the smallest itself is
         // accepted.
         if (bytes < trace::smallest_limit) {
           throw failure("-trace-limit expects at least " + std::to_string(trace::smallest_limit) +
                         " bytes (the header and the cut line), not " + word);
         }
         options.trace_limit = bytes;
       }},
      {"-metrics", argument::text, "<file> summary of the run (JSON)",
       [&options](const std::string& path) { options.metrics_path = named_path("-metrics", path); }},
      {"-player", argument::text, "<file.html> a page that replays the run in a web browser, its trace inside",
       [&options](const std::string& path) {
         if (path.empty()) throw failure("-player expects the name of the page to write");
         // An empty page means that the build has none, so the option fails here rather than after
         // a whole run.
         if (player_page().empty()) {
           throw failure("-player: this quorvel-lab was built without the player page (Node.js and the "
                         "player's npm packages were missing at build time; see docs/player.md)");
         }
         options.player_path = path;
       }},
      {"-every", argument::integer, "<k> period of the time series in the summary, in instants",
       [&options](const std::string& word) { options.every = positive("-every", word, "instants"); }},
      {"-mac", argument::text, "<name> the MAC of every node: " + mac_names() + " (lpl, the model's, by default)",
       [&options](const std::string& name) {
         // An unknown name comes back empty, which is how it is recognised.
         options.mac = registered_mac_name(name);
         if (options.mac.empty()) throw failure("-mac expects one of " + mac_names() + ", not " + name);
       }},
      {"-progress", argument::none, " progress line on standard error",
       [&options](const std::string&) { options.progress = true; }},
      {"-noprogress", argument::none, " no progress line",
       [&options](const std::string&) { options.progress = false; }},
      {"-set", argument::text, "<name=value> sets a parameter of the model (see -list-params)",
       [&options](const std::string& text) {
         const parameter_setting s = read_setting(text, "-set " + text);
         options.settings.set(*s.row, s.value, parameter_settings::source::command_line, "-set " + text);
       }},
      {"-config", argument::text, "<file.toml> sets parameters from a TOML file (the command line wins)",
       [&options](const std::string& path) {
         // The file is read as soon as the option is met, so a bad one stops the program before
         // the run. Its path is kept for check_option_pairs, which guards it from being
         // overwritten.
         read_config_file(path, options.settings);
         options.config_paths.push_back(path);
       }},
      {"-list-params", argument::none, " lists every parameter with its value, unit and meaning",
       [&options](const std::string&) { options.list_params = true; }},
      {"-replay", argument::text, "<run.json> reruns the run that a metrics file recorded",
       [&options](const std::string& path) { options.replay_path = named_path("-replay", path); }},
      {"-energy-every", argument::integer, "<k> an energy line per live node every k instants in the trace",
       [&options](const std::string& word) { options.energy_every = positive("-energy-every", word, "instants"); }},
      {"-until-dead", argument::none, " ends the run once every node but the sink is dead",
       [&options](const std::string&) { options.until_dead = true; }},
      {"-until-alerts", argument::integer, "<k> ends the run once the sink has consumed k alerts",
       [&options](const std::string& word) { options.until_alerts = positive("-until-alerts", word, "alerts"); }},
      {"-positions", argument::text, "<file.csv> places the nodes as the file says (node_id,x,y)",
       [&options](const std::string& path) {
         options.positions_path = path;
         options.positions = read_positions_file(path);
         // The number of rows fixes the number of nodes: a file of 50 positions sets nb_nodes to
         // 50. A different value set later is caught in check_option_pairs.
         options.settings.set_by_option(*find_parameter("nb_nodes"),
                                        static_cast<std::int64_t>(options.positions.size()), "-positions " + path);
       }},
      {"-streams", argument::none, " separate random streams for placement, the MAC and the wind",
       [&options](const std::string&) { options.streams = true; }},
      {"-snapshot", argument::text, "<file> picture of the network after the last instant (PNG, or SVG for a .svg <file>)",
       [&options](const std::string& path) {
         // The name's ending chooses the format, so an ending without one is refused before asking
         // whether this build can make pictures.
         if (!image_format_of(path)) throw failure("-snapshot writes .png or .svg files, not " + path);
         require_picture_files("-snapshot");
         options.snapshot_path = path;
       }},
      {"-frames", argument::text, "<dir> a PNG picture every -frame-every instants: <dir>/frame-000000.png, ...",
       [&options](const std::string& dir) {
         options.frames_dir = named_path("-frames", dir);
         require_picture_files("-frames");
       }},
      {"-frame-every", argument::integer, "<k> instants from one frame of -frames or -film to the next (1 by default)",
       [&options](const std::string& word) { options.frame_every = positive("-frame-every", word, "instants"); }},
      {"-film", argument::text, "<file.mp4> film of the run (H.264, made by ffmpeg)",
       [&options](const std::string& path) {
         if (!ends_with(path, ".mp4")) throw failure("-film writes .mp4 files, not " + path);
         require_picture_files("-film");
         options.film_path = path;
       }},
      {"-fps", argument::integer, "<n> frames per second of -film (25 by default)",
       [&options](const std::string& word) { options.film_rate = positive("-fps", word, "frames"); }},
      {"-overlay", argument::none, " instant, live nodes, legend, sink, routes and alerts on the pictures and film",
       [&options](const std::string&) {
         require_picture_files("-overlay");
         options.overlay = true;
       }},
  };
}

// An explicit -every wins. Otherwise the period is a hundredth of the run, rounded down: 5000
// instants give 50, 250 give 2, and 40 give 0, raised to 1 because the period is used as a
// divisor. A run of 100 instants or more thus gets from 100 to just under 200 periods. Without a
// set length there is nothing to divide, and the period is 100.
std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants) {
  if (options.every) return *options.every;
  if (nb_instants <= 0) return 100;
  return std::max<std::int64_t>(1, nb_instants / 100);
}

namespace {

/// Whether two paths name one regular file (or one that does not exist yet).
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // The overloads that take an error code are used so that a missing or unreadable path gives an
  // answer instead of an exception.
  std::error_code error;
  // Writing to a device or a pipe replaces no file, so it matches nothing, not even itself.
  if (fs::exists(a, error) && !fs::is_regular_file(a, error)) return false;  // /dev/null, a pipe
  if (fs::equivalent(a, b, error)) return true;                             // hard links too
  // Equivalence needs files that exist; for the others the resolved paths are compared. If either
  // cannot be resolved, the two count as different.
  std::error_code error_a, error_b;
  const fs::path canonical_a = fs::weakly_canonical(a, error_a), canonical_b = fs::weakly_canonical(b, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

}  // namespace

void check_option_pairs(const lab_options& options) {
  // Each output a file of its own, and no input overwritten.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"-trace", &options.trace_path},       {"-metrics", &options.metrics_path}, {"-player", &options.player_path},
      {"-snapshot", &options.snapshot_path}, {"-film", &options.film_path}};
  // Each input keeps the option that named it, for the message. Every -config file is listed, not
  // just the last.
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const std::string& path : options.config_paths) inputs.emplace_back("-config", path);
  if (!options.replay_path.empty()) inputs.emplace_back("-replay", options.replay_path);
  if (!options.positions_path.empty()) inputs.emplace_back("-positions", options.positions_path);
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& [option, path] : outputs) {
    // Outputs not asked for are left out, or their empty paths would look like one file named
    // twice.
    if (!path->empty()) written.emplace_back(option, *path);
  }
  output_file::refuse_same_files(written);
  for (const auto& [option, path] : outputs) {
    if (path->empty()) continue;
    for (const auto& [input, read] : inputs) {
      // For example, -config a.toml with -metrics a.toml stops here, before the summary's file is
      // created over the settings.
      if (same_file(*path, read)) {
        throw failure(std::string(option) + " " + *path + " would overwrite the file that " + input + " reads");
      }
    }
  }
  // A -set after -positions would leave nodes without a place.
  if (!options.positions.empty()) {
    const auto rows = static_cast<std::int64_t>(options.positions.size());
    const parameter_value* nodes = options.settings.find(*find_parameter("nb_nodes"));
    // With 50 rows, nb_nodes set to 60 fails, while 50 passes because both options agree.
    if (nodes && *nodes != parameter_value{rows}) {
      throw failure("-positions " + options.positions_path + " places " + std::to_string(rows) +
                    " nodes, and nb_nodes is set to " + value_text(*nodes) + ": give one of them");
    }
  }
  // Tests whether the option was given, not its value, so even -frame-every 1, the default, is
  // refused when there is neither -frames nor -film.
  if (options.frame_every && options.frames_dir.empty() && options.film_path.empty()) {
    throw failure("-frame-every needs -frames or -film");
  }
  if (options.film_rate && options.film_path.empty()) throw failure("-fps needs -film");
  if (options.overlay && !options.any_picture()) throw failure("-overlay needs -snapshot, -frames or -film");
}

// Compares whole option names, dash included. A name that is not listed gives false, so a new
// option counts as more than a choice of outputs until it is added here.
bool chooses_outputs_only(const std::string& option) {
  return option == "-trace" || option == "-metrics" || option == "-progress" || option == "-noprogress" ||
         option == "-replay" || option == "-snapshot" || option == "-frames" || option == "-frame-every" ||
         option == "-film" || option == "-fps" || option == "-overlay";
}

}  // namespace quorvel::lab
