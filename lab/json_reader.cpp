/*
 * Reads JSON by recursive descent in one pass over the text. One cursor is shared by all the
 * parsing methods: the first character of a value selects the method that reads it, and objects
 * and arrays call back for their members. The first error throws with the cursor's offset, to
 * which reading from a file adds the path. The accessors then check the kind of the stored value
 * before handing it out.
 */
#include "json_reader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "sim/fatal.hpp"
#include "sim/text.hpp"
#include "whole_file.hpp"

namespace quorvel::lab {

namespace {

/// Deeper than any metrics file or plan nests; bounds the recursion, so that
/// a hostile file is refused instead of overflowing the stack.
constexpr int max_depth = 64;

// Serves for one document. Each reading method starts at the cursor and leaves it just past what
// it has read.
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
  // Skips white space even when the character does not match, so it is for use between tokens, not
  // inside strings or numbers.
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
  // Looks at no character after the word: in "nullx" the null is accepted, and the x is then
  // refused by whatever expects a comma, a bracket or the end.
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
    // Whatever starts no other kind must be a number; otherwise number() reports that a value was
    // expected.
    return number();
  }

  /// Counts the levels of objects and arrays being read.
  struct nesting {
    // Level 64 is accepted and level 65 refused before its contents are read. The destructor
    // lowers the count on every way out of a container.
    explicit nesting(json_parser& parser) : parser_(parser) {
      if (++parser_.depth_ > max_depth) parser_.fail("nested deeper than " + std::to_string(max_depth) + " levels");
    }
    ~nesting() { --parser_.depth_; }
    nesting(const nesting&) = delete;
    nesting& operator=(const nesting&) = delete;
    json_parser& parser_;
  };

  json_value object() {
    const nesting level(*this);
    expect('{');
    json_value::object members;
    // The empty object is handled before the loop, so a comma must be followed by another key:
    // {"a":1,} fails in string().
    if (take('}')) return json_value{members};
    do {
      space();
      std::string key = string();
      expect(':');
      // A map would silently keep the first of two equal keys. The second value has already been
      // read here, so the reported offset lies after it.
      if (!members.emplace(key, value()).second) fail("duplicate key " + key);
    } while (take(','));
    expect('}');
    return json_value{members};
  }

  json_value array() {
    const nesting level(*this);
    expect('[');
    json_value::array items;
    if (take(']')) return json_value{items};
    do {
      items.push_back(value());
    } while (take(','));
    expect(']');
    return json_value{items};
  }

  // Expects the cursor on the opening quote; skipping white space is left to the callers.
  std::string string() {
    if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
    ++at_;
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // The cast keeps bytes from 0x80 up from counting as negative, so UTF-8 text passes through
      // unchanged.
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
            unsigned code = 0;
            const char* hex = text_.data() + at_;
            // At most four characters are read, fewer near the end of the text. from_chars stops
            // at the first character that is no hexadecimal digit, so the pointer check is what
            // refuses an escape with only two digits.
            const auto read = std::from_chars(hex, hex + std::min<std::size_t>(4, text_.size() - at_), code, 16);
            if (read.ec != std::errc() || read.ptr != hex + 4) fail("a \\u escape needs four hexadecimal digits");
            at_ += 4;
            // The control characters that json_writer escapes all lie below this bound.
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
    // Returns how many digits it passed; zero means that a required part is missing.
    auto digits = [&] {
      const std::size_t first = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      return at_ - first;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // Nothing more is taken after a leading zero: in 012 the number ends at 0, and the caller
    // refuses the 12.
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
    // Starting with 0.0 makes double the active alternative, which gives from_chars a place to
    // write.
    json_value v{0.0, text_.substr(start, at_ - start)};
    const auto read = std::from_chars(text_.data() + start, text_.data() + at_, std::get<double>(v.value));
    if (read.ec != std::errc()) {
      // Moved back so that the reported offset is the start of the number, not its end.
      at_ = start;
      fail("the number " + v.number_text + " is beyond what a double holds");
    }
    return v;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

namespace {

// The type T decides the check; `kind` serves only the message.
template <class T>
const T& expected(const json_value& v, const std::string& kind) {
  if (const T* x = std::get_if<T>(&v.value)) return *x;
  throw failure("JSON: expected " + kind);
}

}  // namespace

double json_value::number() const { return expected<double>(*this, "a number"); }
bool json_value::boolean() const { return expected<bool>(*this, "true or false"); }
const std::string& json_value::text() const { return expected<std::string>(*this, "a string"); }
const json_value::array& json_value::items() const { return expected<array>(*this, "an array"); }

const json_value& json_value::operator[](const std::string& key) const {
  const auto& members = expected<object>(*this, "an object with a member " + key);
  const auto found = members.find(key);
  if (found == members.end()) throw failure("JSON: no member " + key);
  return found->second;
}

// Reads the written text, not the double: 9007199254740993 would come back from a double as
// 9007199254740992.
std::int64_t json_value::integer() const {
  if (const auto i = read_integer(number_text)) return *i;
  throw failure("JSON: not an integer: " + (number_text.empty() ? std::string("a value that is no number") : number_text));
}

// Gives null both for a missing key and for a value that is no object, where operator[] throws.
// The pointer leads into this value and must not outlive it.
const json_value* json_value::find(const std::string& key) const {
  const auto* members = std::get_if<object>(&value);
  if (!members) return nullptr;
  const auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

json_value parse_json(const std::string& text) { return json_parser(text).document(); }

json_value read_json(const std::string& path) {
  const std::string text = read_whole_file(path);
  try {
    return parse_json(text);
  } catch (const failure& e) {
    throw failure(path + ": " + e.message());
  }
}

}  // namespace quorvel::lab
