#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

/// A parsed JSON document.
struct json_value {
  using array = std::vector<json_value>;
  using object = std::map<std::string, json_value>;
  std::variant<std::nullptr_t, bool, double, std::string, array, object> value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  double number() const { return std::get<double>(value); }
  std::int64_t integer() const { return static_cast<std::int64_t>(std::get<double>(value)); }
  const array& items() const { return std::get<array>(value); }
  /// The member `key` of an object; a missing key throws.
  const json_value& operator[](const std::string& key) const { return std::get<object>(value).at(key); }
};

/// Parses a whole JSON document strictly (no trailing text, no comments);
/// throws std::runtime_error on anything else.
json_value parse_json(const std::string& text);
json_value read_json(const std::filesystem::path& path);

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

/// The whole text of a file, decompressed if it is gzip (a plain file is
/// read as it is); a gzip stream that does not end properly throws.
std::string read_text(const std::filesystem::path& path);

/// The bytes of a file, as they are on disk.
std::string contents(const std::filesystem::path& path);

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
