#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lab/json_reader.hpp"
#include "tests/support/command.hpp"

namespace quorvel::lab::testing {

/// One line of a trace, its empty fields as nothing.
struct trace_event {
  std::int64_t instant;
  std::string event;
  std::optional<std::int64_t> node, peer, frame, packet;
  std::string info;
};

/// Reads a trace (plain or gzip-compressed) and checks its form on the way:
/// the header, seven fields on every line, numbers where numbers belong, a
/// line break at the end, a gzip stream that ends properly. A malformed
/// trace fails the calling test.
std::vector<trace_event> read_trace(const std::filesystem::path& path);

/// A fresh directory for one test's files, removed with everything in it.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The bytes of a file, as they are on disk.
std::string contents(const std::filesystem::path& path);
/// The bytes of a file, decompressed if it is gzip (plain files are read as
/// they are); a gzip stream that does not end properly throws.
std::string uncompressed_contents(const std::filesystem::path& path);

/// A metrics document without its `run` section, the one part that differs
/// between two runs of the same simulation (command line, clock reading).
std::string without_run_record(const std::string& metrics);

/// The tab-separated fields of the statistics line that starts `out`.
std::vector<std::string> statistics_fields(const std::string& out);

/// Runs quorvel-lab with `arguments`.
quorvel::testing::command_result run_lab(const std::vector<std::string>& arguments,
                                         const quorvel::testing::command_options& options = {});

/// A lab run with both a trace and metrics, read back.
struct recorded_run {
  quorvel::testing::command_result result;
  std::vector<trace_event> trace;
  json_value metrics;
};

/// Runs quorvel-lab with `arguments` plus -trace and -metrics into a scratch
/// directory (the trace compressed if `compressed`), and reads both files
/// unless the program failed (killed, or exit status 2).
recorded_run record(const std::vector<std::string>& arguments, bool compressed = false,
                    const quorvel::testing::command_options& options = {});

}  // namespace quorvel::lab::testing
