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

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  double number() const { return std::get<double>(value); }
  /// An integer written without fraction or exponent, exactly; throws `failure` otherwise.
  std::int64_t integer() const;
  const array& items() const { return std::get<array>(value); }
  /// The member `key` of an object; a missing key throws.
  const json_value& operator[](const std::string& key) const { return std::get<object>(value).at(key); }
  /// The member `key` of an object, or null.
  const json_value* find(const std::string& key) const;
};

/// Parses a whole JSON document strictly (no trailing text, no comments,
/// ASCII escapes only); anything else is a `failure` that says where.
json_value parse_json(const std::string& text);
/// The same, for a file; one that cannot be read is a `failure` naming it.
json_value read_json(const std::string& path);

}  // namespace quorvel::lab
