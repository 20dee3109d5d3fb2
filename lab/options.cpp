#include "options.hpp"

#include <algorithm>

#include "player_page.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

using argument = extra_option::argument;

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
       [&options](const std::string& word) {
         const std::int64_t k = std::stoll(word);
         if (k <= 0) throw failure("-every expects a positive number of instants, not " + word);
         options.every = k;
       }},
      {"-progress", argument::none, " progress line on standard error",
       [&options](const std::string&) { options.progress = true; }},
      {"-noprogress", argument::none, " no progress line",
       [&options](const std::string&) { options.progress = false; }},
  };
}

std::int64_t sampling_period(const lab_options& options, std::int64_t nb_instants) {
  if (options.every) return *options.every;
  if (nb_instants <= 0) return 100;
  return std::max<std::int64_t>(1, nb_instants / 100);
}

}  // namespace quorvel::lab
