#include "options.hpp"

#include <unistd.h>

#include "instruments.hpp"
#include "metrics.hpp"
#include "progress_bar.hpp"
#include "sim/fatal.hpp"
#include "stop_on_signal.hpp"
#include "trace.hpp"

namespace quorvel::lab {

using argument = extra_option::argument;

std::vector<extra_option> lab_option_table(lab_options& options) {
  return {
      {"-trace", argument::text, "<file> trace of every event (CSV; gzip-compressed if <file> ends in .gz)",
       [&options](const std::string& path) { options.trace_path = path; }},
      {"-metrics", argument::text, "<file> summary of the run (JSON)",
       [&options](const std::string& path) { options.metrics_path = path; }},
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

std::unique_ptr<observer> make_instruments(const lab_options& options, const configuration& run) {
  auto all = std::make_unique<instruments>();
  const std::int64_t length = run.values.nb_instants;
  if (options.progress.value_or(isatty(STDERR_FILENO) == 1)) all->add(std::make_unique<progress_bar>(length));
  if (!options.trace_path.empty()) all->add(std::make_unique<trace>(options.trace_path, run));
  if (!options.metrics_path.empty()) {
    all->add(std::make_unique<metrics>(options.metrics_path, run, sampling_period(options, length)));
  }
  all->add(std::make_unique<stop_on_signal>());
  return all;
}

}  // namespace quorvel::lab
