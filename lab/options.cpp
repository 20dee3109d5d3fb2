#include "options.hpp"

#include <algorithm>

#include "config_file.hpp"
#include "display/image.hpp"
#include "player_page.hpp"
#include "positions_file.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

using argument = extra_option::argument;

namespace {

/// The value of an option that counts instants or alerts: at least 1.
std::int64_t positive(const std::string& option, const std::string& word, const char* what) {
  const std::int64_t k = std::stoll(word);
  if (k <= 0) throw failure(option + " expects a positive number of " + what + ", not " + word);
  return k;
}

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<extra_option> lab_option_table(lab_options& options) {
  return {
      {"-trace", argument::text, "<file> trace of every event (CSV; gzip-compressed if <file> ends in .gz)",
       [&options](const std::string& path) { options.trace_path = path; }},
      {"-metrics", argument::text, "<file> summary of the run (JSON)",
       [&options](const std::string& path) { options.metrics_path = path; }},
      {"-player", argument::text, "<file.html> a page that replays the run in a web browser, its trace inside",
       [&options](const std::string& path) {
         if (path.empty()) throw failure("-player expects the name of the page to write");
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
         options.mac = find_mac(name);
         if (!options.mac) throw failure("-mac expects one of " + mac_names() + ", not " + name);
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
       [&options](const std::string& path) { read_config_file(path, options.settings); }},
      {"-list-params", argument::none, " lists every parameter with its value, unit and meaning",
       [&options](const std::string&) { options.list_params = true; }},
      {"-replay", argument::text, "<run.json> reruns the run that a metrics file recorded",
       [&options](const std::string& path) { options.replay_path = path; }},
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
         options.settings.set(*find_parameter("nb_nodes"), static_cast<std::int64_t>(options.positions.size()),
                              parameter_settings::source::command_line, "-positions " + path);
       }},
      {"-streams", argument::none, " separate random streams for placement, the MAC and the wind",
       [&options](const std::string&) { options.streams = true; }},
      {"-snapshot", argument::text, "<file> picture of the network after the last instant (PNG, or SVG for a .svg <file>)",
       [&options](const std::string& path) {
         if (!image_format_of(path)) throw failure("-snapshot writes .png or .svg files, not " + path);
         options.snapshot_path = path;
       }},
      {"-frames", argument::text, "<dir> a PNG picture every -frame-every instants: <dir>/frame-000000.png, ...",
       [&options](const std::string& dir) { options.frames_dir = dir; }},
      {"-frame-every", argument::integer, "<k> instants from one frame of -frames or -film to the next (1 by default)",
       [&options](const std::string& word) { options.frame_every = positive("-frame-every", word, "instants"); }},
      {"-film", argument::text, "<file.mp4> film of the run (H.264, made by ffmpeg)",
       [&options](const std::string& path) {
         if (!ends_with(path, ".mp4")) throw failure("-film writes .mp4 files, not " + path);
         options.film_path = path;
       }},
      {"-fps", argument::integer, "<n> frames per second of -film (25 by default)",
       [&options](const std::string& word) { options.film_rate = positive("-fps", word, "frames"); }},
      {"-overlay", argument::none, " instant, live nodes, legend, sink, routes and alerts on the pictures and film",
       [&options](const std::string&) { options.overlay = true; }},
  };
}

std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants) {
  if (options.every) return *options.every;
  if (nb_instants <= 0) return 100;
  return std::max<std::int64_t>(1, nb_instants / 100);
}

node_stack stack_of(const lab_options& options) {
  node_stack stack = model_stack();
  if (options.mac) stack.mac = options.mac;
  return stack;
}

void check_option_pairs(const lab_options& options) {
  if (options.frame_every && options.frames_dir.empty() && options.film_path.empty()) {
    throw failure("-frame-every needs -frames or -film");
  }
  if (options.film_rate && options.film_path.empty()) throw failure("-fps needs -film");
  if (options.overlay && !options.any_picture()) throw failure("-overlay needs -snapshot, -frames or -film");
}

bool chooses_outputs_only(const std::string& option) {
  return option == "-trace" || option == "-metrics" || option == "-progress" || option == "-noprogress" ||
         option == "-replay" || option == "-snapshot" || option == "-frames" || option == "-frame-every" ||
         option == "-film" || option == "-fps" || option == "-overlay";
}

}  // namespace quorvel::lab
