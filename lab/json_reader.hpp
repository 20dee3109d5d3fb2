#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::lab {

/// A parsed JSON document. A number keeps the text it was written as, so
/// that an integer reads back exactly even beyond 2^53.
struct json_value {
  using array = std::vector<json_value>;
  using object = std::map<std::string, json_value>;
  std::variant<std::nullptr_t, bool, double, std::string, array, object> value;
  std::string number_text = {};

  // Each accessor throws `failure`, saying what was expected, when the value
  // is not of its kind.
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  double number() const;
  /// An integer written without fraction or exponent, exactly.
  std::int64_t integer() const;
  bool boolean() const;
  const std::string& text() const;
  const array& items() const;
  /// The member `key` of an object; a missing key throws.
  const json_value& operator[](const std::string& key) const;
  /// The member `key` of an object, or null.
  const json_value* find(const std::string& key) const;
};

/// Parses a whole JSON document strictly (no trailing text, no comments,
/// ASCII escapes only); anything else is a `failure` that says where.
json_value parse_json(const std::string& text);
/// The same, for a file; one that cannot be read is a `failure` naming it.
json_value read_json(const std::string& path);

}  // namespace quorvel::lab
