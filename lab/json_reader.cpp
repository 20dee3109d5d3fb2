#include "json_reader.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/fatal.hpp"
#include "sim/text.hpp"

namespace quorvel::lab {

namespace {

class json_parser {
 public:
  explicit json_parser(const std::string& text) : text_(text) {}

  json_value document() {
    json_value v = value();
    space();
    if (at_ != text_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw failure("JSON: " + what + " at offset " + std::to_string(at_));
  }
  void space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected ") + c);
  }
  bool word(const char* w) {
    const std::string_view s(w);
    if (text_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    return true;
  }

  json_value value() {
    space();
    if (at_ == text_.size()) fail("unexpected end");
    const char c = text_[at_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return json_value{string()};
    if (word("null")) return json_value{nullptr};
    if (word("true")) return json_value{true};
    if (word("false")) return json_value{false};
    return number();
  }

  json_value object() {
    expect('{');
    json_value::object members;
    if (take('}')) return json_value{members};
    do {
      space();
      std::string key = string();
      expect(':');
      if (!members.emplace(key, value()).second) fail("duplicate key " + key);
    } while (take(','));
    expect('}');
    return json_value{members};
  }

  json_value array() {
    expect('[');
    json_value::array items;
    if (take(']')) return json_value{items};
    do {
      items.push_back(value());
    } while (take(','));
    expect(']');
    return json_value{items};
  }

  std::string string() {
    if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
    ++at_;
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c == '\\') {
        if (at_ >= text_.size()) fail("unfinished escape");
        c = text_[at_++];
        switch (c) {
          case '"':
          case '\\':
          case '/': s += c; break;
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case 'b': s += '\b'; break;
          case 'f': s += '\f'; break;
          case 'u': {
            if (at_ + 4 > text_.size()) fail("short \\u escape");
            const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
            at_ += 4;
            if (code >= 0x80) fail("only ASCII escapes are expected");
            s += static_cast<char>(code);
            break;
          }
          default: fail("unknown escape");
        }
      } else {
        s += c;
      }
    }
    if (at_ >= text_.size()) fail("unfinished string");
    ++at_;
    return s;
  }

  json_value number() {
    // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t first = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      return at_ - first;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      fail("expected a value");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) fail("digits expected after the point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) fail("digits expected in the exponent");
    }
    json_value v{0.0, text_.substr(start, at_ - start)};
    std::from_chars(text_.data() + start, text_.data() + at_, std::get<double>(v.value));
    return v;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

std::int64_t json_value::integer() const {
  if (const auto i = read_integer(number_text)) return *i;
  throw failure("JSON: not an integer: " + (number_text.empty() ? std::string("a value that is no number") : number_text));
}

const json_value* json_value::find(const std::string& key) const {
  const auto* members = std::get_if<object>(&value);
  if (!members) return nullptr;
  const auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

json_value parse_json(const std::string& text) { return json_parser(text).document(); }

json_value read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw failure("cannot open " + path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  try {
    return parse_json(text.str());
  } catch (const failure& e) {
    throw failure(path + ": " + e.what());
  }
}

}  // namespace quorvel::lab
