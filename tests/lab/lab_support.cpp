#include "lab_support.hpp"

#include <stdlib.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::lab::testing {

std::string read_text(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string text;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  int code = Z_OK;
  const std::string error = n < 0 ? gzerror(file, &code) : "";
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path.string() + ": " + error);
  return text;
}

namespace {

std::optional<std::int64_t> number_field(const std::string& field, const std::string& line) {
  if (field.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) {
    throw std::runtime_error("not a number: `" + field + "' in " + line);
  }
  return value;
}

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
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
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
    return json_value{number()};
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

  double number() {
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
    double v = 0.0;
    std::from_chars(text_.data() + start, text_.data() + at_, v);
    return v;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<trace_event> read_trace(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  const std::string header = "instant,event,node,peer,frame,packet,info\n";
  if (text.compare(0, header.size(), header) != 0) throw std::runtime_error("bad trace header in " + path.string());
  if (text.back() != '\n') throw std::runtime_error("trace does not end with a line break: " + path.string());
  std::vector<trace_event> events;
  std::size_t at = header.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> fields;
    std::size_t from = 0;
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

json_value parse_json(const std::string& text) { return json_parser(text).document(); }

json_value read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

scratch_directory::scratch_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-lab-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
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
  const bool failed = !run.result.exit_status || *run.result.exit_status == 2;
  if (!failed) {
    run.trace = read_trace(trace_path);
    run.metrics = read_json(metrics_path);
  }
  return run;
}

}  // namespace quorvel::lab::testing
