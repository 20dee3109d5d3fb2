#include "options.hpp"

#include <algorithm>

#include "sim/fatal.hpp"
#include "trace.hpp"

namespace quorvel::lab {

using argument = extra_option::argument;

namespace {

/// Stores a file name; an empty word names no file.
auto file_name(const char* option, std::string& path) {
  return [option, &path](const std::string& word) {
    if (word.empty()) throw failure(std::string(option) + " expects a file name, not an empty word");
    path = word;
  };
}

}  // namespace

std::vector<extra_option> lab_option_table(lab_options& options) {
  return {
      {"-trace", argument::text, "<file> trace of every event (CSV; gzip-compressed if <file> ends in .gz)",
       file_name("-trace", options.trace_path)},
      {"-trace-limit", argument::integer, "<bytes> cut the trace at the last whole instant within <bytes> of text",
       [&options](const std::string& word) {
         const std::int64_t bytes = std::stoll(word);
         if (bytes < trace::smallest_limit) {
           throw failure("-trace-limit expects at least " + std::to_string(trace::smallest_limit) +
                         " bytes (the header and the cut line), not " + word);
         }
         options.trace_limit = bytes;
       }},
      {"-metrics", argument::text, "<file> summary of the run (JSON)", file_name("-metrics", options.metrics_path)},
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
