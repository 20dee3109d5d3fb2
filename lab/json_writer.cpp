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
  if (on_one_line && one_line_depth_ == 0) one_line_depth_ = depth_;
  first_in_container_ = true;
}

void json_writer::close(char bracket) {
  --depth_;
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
  first_in_container_ = false;
  if (depth_ == 0) {
    text_ += '\n';
    spill();
  }
}

void json_writer::key(std::string_view name) {
  string(name);
  text_ += ": ";
  after_key_ = true;
}

void json_writer::integer(std::int64_t value) {
  begin_value();
  text_ += std::to_string(value);
}

void json_writer::number(double value) {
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
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text_ += escape;
    } else {
      text_ += static_cast<char>(c);
    }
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
