/*
 * Builds JSON text in a buffer, placing commas and line breaks from a little state: the depth,
 * whether the container is still empty, and whether a key came just before. Each value first
 * passes through begin_value, keys included, since they are written as strings. With a file, the
 * buffer is handed over before each line break and at the end of the document.
 */
#include "json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "buffered_file.hpp"

namespace quorvel::lab {

void json_writer::spill() {
  if (!out_) return;
  out_->put(text_);
  out_->end_record();
  text_.clear();
}

void json_writer::new_line() {
  if (one_line_depth_ != 0) {
    text_ += ' ';
    return;
  }
  // Spilling before the break makes each later record begin with its newline.
  spill();
  text_ += '\n';
  text_.append(static_cast<std::size_t>(2 * depth_), ' ');
}

void json_writer::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_in_container_) text_ += ',';
  first_in_container_ = false;
  new_line();
}

void json_writer::open(char bracket, bool on_one_line) {
  begin_value();
  text_ += bracket;
  ++depth_;
  // Only the outermost one-line container is noted; those inside it inherit the mode, and close()
  // ends it when the depth matches again.
  if (on_one_line && one_line_depth_ == 0) one_line_depth_ = depth_;
  first_in_container_ = true;
}

void json_writer::close(char bracket) {
  --depth_;
  // An empty container gets no break, giving {} or [].
  if (!first_in_container_) {
    if (one_line_depth_ != 0) {
      text_ += ' ';
    } else {
      text_ += '\n';
      text_.append(static_cast<std::size_t>(2 * depth_), ' ');
    }
  }
  if (one_line_depth_ == depth_ + 1) one_line_depth_ = 0;
  text_ += bracket;
  // The closed container is itself a member of its parent, so a comma must precede the next one.
  first_in_container_ = false;
  if (depth_ == 0) {
    text_ += '\n';
    spill();
  }
}

void json_writer::key(std::string_view name) {
  string(name);
  text_ += ": ";
  // Set after the string is written, or the key itself would go without its comma.
  after_key_ = true;
}

void json_writer::integer(std::int64_t value) {
  begin_value();
  char digits[24];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void json_writer::number(double value) {
  // Must come before begin_value, which null() calls itself; a second call could add another
  // comma.
  if (!std::isfinite(value)) return null();
  begin_value();
  char digits[32];
  text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void json_writer::boolean(bool value) {
  begin_value();
  text_ += value ? "true" : "false";
}

void json_writer::null() {
  begin_value();
  text_ += "null";
}

void json_writer::string(std::string_view text) {
  begin_value();
  text_ += '"';
  // Keys and names need no escapes: their characters go in as runs.
  const auto plain = [](unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; };
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = from;
    while (to < text.size() && plain(static_cast<unsigned char>(text[to]))) ++to;
    text_.append(text, from, to - from);
    if (to == text.size()) break;
    const auto c = static_cast<unsigned char>(text[to]);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text_ += escape;
    }
    from = to + 1;
  }
  text_ += '"';
}

void json_writer::integer_member(std::string_view name, std::optional<std::int64_t> value) {
  key(name);
  if (value) {
    integer(*value);
  } else {
    null();
  }
}

void json_writer::number_member(std::string_view name, std::optional<double> value) {
  key(name);
  if (value) {
    number(*value);
  } else {
    null();
  }
}

}  // namespace quorvel::lab
