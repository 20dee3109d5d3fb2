/*
 * Loads node positions in two passes. The first reads the text line by line, checks its form and
 * keeps each row with its line number; the second, once the number of rows is known, checks the
 * range of the ids and stores each position at the index of its id. A fault is thrown as a
 * `failure`, so the caller gets a complete vector or none.
 */
#include "positions_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "sim/fatal.hpp"
#include "sim/text.hpp"

namespace quorvel::lab {

namespace {

struct row {
  std::int64_t node_id;
  position pos;
  std::size_t line;
};

// Starts with one field, so n commas give n + 1 fields and `3,1.5,` ends in an empty third one.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::vector<position> read_positions_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw failure("cannot open " + path + ": " + std::strerror(errno));
  auto fail = [&](std::size_t line, const std::string& what) -> failure {
    return failure(path + " line " + std::to_string(line) + ": " + what);
  };

  std::vector<row> rows;
  std::map<std::int64_t, std::size_t> line_of_id;
  std::string text;
  std::size_t line = 0;
  bool blank_seen = false;
  while (std::getline(in, text)) {
    ++line;
    // getline removes only the line feed; a carriage return left by CRLF would spoil the header
    // comparison and hide empty lines.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (line == 1) {
      if (text != "node_id,x,y") throw fail(1, "the header must be node_id,x,y, not `" + text + "'");
      continue;
    }
    if (text.empty()) {
      blank_seen = true;
      continue;
    }
    // The first non-empty line after a blank one stops here, so the line just before it is blank.
    if (blank_seen) throw fail(line - 1, "an empty line before the end of the file");
    const auto fields = fields_of(text);
    if (fields.size() != 3) throw fail(line, "expected node_id,x,y, not `" + text + "'");
    const auto id = read_integer(fields[0]);
    if (!id) throw fail(line, "node_id `" + fields[0] + "' is not an integer");
    const auto x = read_float(fields[1]);
    if (!x) throw fail(line, "x `" + fields[1] + "' is not a finite number");
    const auto y = read_float(fields[2]);
    if (!y) throw fail(line, "y `" + fields[2] + "' is not a finite number");
    // When the id is already there, emplace changes nothing and `first` points to the earlier
    // entry, whose line the message gives.
    const auto [first, fresh] = line_of_id.emplace(*id, line);
    if (!fresh) throw fail(line, "node_id " + fields[0] + " is already on line " + std::to_string(first->second));
    rows.push_back(row{*id, position{*x, *y}, line});
  }
  // Tested before the row counts, so that a read error is not reported as an empty or short file.
  if (in.bad()) throw failure("cannot read " + path + ": " + std::strerror(errno));
  if (line == 0) throw failure(path + ": empty file; expected the header node_id,x,y");
  if (rows.size() < 2) {
    throw failure(path + ": " + std::to_string(rows.size()) +
                  " node(s); a network needs at least 2 (node 1 is the sink)");
  }

  const auto n = static_cast<std::int64_t>(rows.size());
  std::vector<position> positions(rows.size());
  for (const row& r : rows) {
    // Ids 0, 1 and 3 make n = 3: 3 is refused and 2 is named as missing.
    if (r.node_id < 0 || r.node_id >= n) {
      // With n rows and no duplicate, an id out of 0 .. n - 1 means one in it is missing.
      std::int64_t missing = 0;
      while (line_of_id.count(missing)) ++missing;
      throw fail(r.line, "node_id " + std::to_string(r.node_id) + " is out of range: " + std::to_string(n) +
                             " rows give node_id 0 to " + std::to_string(n - 1) + ", and node_id " +
                             std::to_string(missing) + " is missing");
    }
    positions[static_cast<std::size_t>(r.node_id)] = r.pos;
  }
  return positions;
}

}  // namespace quorvel::lab
