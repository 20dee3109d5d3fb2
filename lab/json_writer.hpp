#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::lab {

class buffered_file;

/// Writes one JSON document, two spaces of indentation per level, and puts
/// the commas where they belong: into a string, or streamed into a file one
/// line (one record) at a time, so that a long document never sits whole
/// in memory. An object or array begun
/// `on_one_line` keeps its members on one line (for long lists of records).
/// The caller keeps objects and arrays balanced and gives keys only inside
/// objects. Floats are written in the shortest form that reads back as the
/// same double; a NaN or an infinity, which JSON cannot hold, as null.
class json_writer {
 public:
  /// Into `text()`, or into `out` when given.
  explicit json_writer(buffered_file* out = nullptr) : out_(out) {}

  void begin_object(bool on_one_line = false) { open('{', on_one_line); }
  void end_object() { close('}'); }
  void begin_array(bool on_one_line = false) { open('[', on_one_line); }
  void end_array() { close(']'); }

  /// The key of the next member; its value follows.
  void key(std::string_view name);
  void integer(std::int64_t value);
  void number(double value);
  void boolean(bool value);
  void null();
  void string(std::string_view text);
  /// A member of the current object, key and value at once; an empty value
  /// is written null.
  void integer_member(std::string_view name, std::optional<std::int64_t> value);
  void number_member(std::string_view name, std::optional<double> value);

  /// The document, ending with a newline once the outermost value is closed
  /// (written into a file: what is not yet there).
  const std::string& text() const noexcept { return text_; }

 private:
  void open(char bracket, bool on_one_line);
  void close(char bracket);
  /// Starts a value: a comma and a line break as needed, unless a key came just before.
  void begin_value();
  void new_line();
  /// Hands the finished lines to the file, if any.
  void spill();

  buffered_file* out_;
  std::string text_;
  int depth_ = 0;
  int one_line_depth_ = 0;  // depth of the outermost one-line container, 0 if none
  bool first_in_container_ = true;
  bool after_key_ = false;
};

}  // namespace quorvel::lab
