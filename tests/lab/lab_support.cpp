/*
 * Runs the lab program and turns what it leaves behind into values a test can compare. A recorded
 * run gets a scratch directory, passes two file names in it on the command line, then parses the
 * trace and metrics before the directory goes away. The trace path goes from decompressed text
 * through line splitting to number parsing, and malformed input throws at whichever step finds it.
 */
#include "lab_support.hpp"

#include <stdlib.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::lab::testing {

namespace {

// The whole field has to be a number that fits 64 bits: from_chars stops at the x of "12x", so
// `end` falls short and this throws. An empty field is not an error here; the caller decides
// whether it may be missing.
std::optional<std::int64_t> number_field(const std::string& field, const std::string& line) {
  if (field.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) {
    throw std::runtime_error("not a number: `" + field + "' in " + line);
  }
  return value;
}

}  // namespace

std::string uncompressed_contents(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string text;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  int code = Z_OK;
  // The message is copied before gzclose, which frees the memory that gzerror points into.
  const std::string error = n < 0 ? gzerror(file, &code) : "";
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path.string() + ": " + error);
  return text;
}

// A file that cannot be opened reads as an empty string, where uncompressed_contents would throw.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<trace_event> read_trace(const std::filesystem::path& path) {
  const std::string text = uncompressed_contents(path);
  const std::string header = "instant,event,node,peer,frame,packet,info\n";
  if (text.compare(0, header.size(), header) != 0) throw std::runtime_error("bad trace header in " + path.string());
  // The header matched, so the text is not empty and back() is valid. The final line break also
  // guarantees that every find in the loop below succeeds.
  if (text.back() != '\n') throw std::runtime_error("trace does not end with a line break: " + path.string());
  std::vector<trace_event> events;
  std::size_t at = header.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Six commas are split off and the rest is the seventh field, so "12,cut,,,,," gives instant
    // 12, event "cut", four absent numbers and an empty info.
    for (int k = 0; k < 6; ++k) {
      const std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) throw std::runtime_error("too few fields: " + line);
      fields.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    fields.push_back(line.substr(from));
    if (fields[6].find(',') != std::string::npos) throw std::runtime_error("too many fields: " + line);
    const auto instant = number_field(fields[0], line);
    if (!instant) throw std::runtime_error("no instant: " + line);
    events.push_back(trace_event{*instant, fields[1], number_field(fields[2], line), number_field(fields[3], line),
                                 number_field(fields[4], line), number_field(fields[5], line), fields[6]});
  }
  return events;
}

scratch_directory::scratch_directory() {
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-lab-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_directory::~scratch_directory() {
  // With an error code remove_all reports failure without throwing a filesystem_error out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> statistics_fields(const std::string& out) {
  std::vector<std::string> fields;
  // Without a line break find gives npos and the whole text is taken.
  std::istringstream in(out.substr(0, out.find('\n')));
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::string without_run_record(const std::string& metrics) {
  const std::string start = "\n  \"run\": {";
  const std::size_t from = metrics.find(start);
  if (from == std::string::npos) throw std::runtime_error("no run section in the metrics");
  // The closing brace is matched by its two-space indent, so deeper ones are passed over. The 5
  // below is these four characters plus the comma.
  const std::size_t to = metrics.find("\n  }", from + 1);
  return metrics.substr(0, from) + metrics.substr(to + 5);  // and the comma after it
}

quorvel::testing::command_result run_lab(const std::vector<std::string>& arguments,
                                         const quorvel::testing::command_options& options) {
  const std::string program = quorvel::testing::lab_executable();
  if (program.empty()) throw std::runtime_error("quorvel-lab is not built");
  return quorvel::testing::run_command(program, arguments, options);
}

recorded_run record(const std::vector<std::string>& arguments, bool compressed,
                    const quorvel::testing::command_options& options) {
  scratch_directory dir;
  const auto trace_path = dir / (compressed ? "trace.csv.gz" : "trace.csv");
  const auto metrics_path = dir / "metrics.json";
  std::vector<std::string> words = arguments;
  words.insert(words.end(), {"-trace", trace_path.string(), "-metrics", metrics_path.string()});
  recorded_run run{run_lab(words, options), {}, {}};
  // Other statuses still leave files to read, such as 143 after SIGTERM. After a failure the trace
  // and metrics stay empty.
  const bool failed = !run.result.exit_status || *run.result.exit_status == 2;
  if (!failed) {
    run.trace = read_trace(trace_path);
    run.metrics = read_json(metrics_path);
  }
  return run;
}

}  // namespace quorvel::lab::testing
