/*
 * Lays out one example document through json_writer and compares it with fixed text, then takes
 * awkward numbers and strings through the writer and back through parse_json, and last feeds
 * parse_json input it must refuse. A writer made without a file gathers the document for text();
 * one made with a buffered_file sends it there, and that file must be closed before it is read.
 * Refusals surface as a failure whose message ends in the offset.
 */
#include "lab/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lab/buffered_file.hpp"
#include "lab_support.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {
namespace {

// Shared by both ways of writing, so its calls must stay in step with example_text below. Each key
// comes just before its value; integer_member and number_member take both at once.
void write_example(json_writer& json) {
  json.begin_object();
  json.key("n");
  json.integer(-3);
  json.key("list");
  json.begin_array();
  json.number(0.1);
  json.boolean(true);
  json.null();
  json.end_array();
  json.key("empty");
  json.begin_object();
  json.end_object();
  json.key("rows");
  json.begin_array();
  for (int i = 0; i < 2; ++i) {
    // The true keeps the object on one line, as in { "i": 0, "s": "x" }; objects begun without it
    // spread over several lines unless they are empty.
    json.begin_object(true);
    json.key("i");
    json.integer(i);
    json.key("s");
    json.string("x");
    json.end_object();
  }
  json.end_array();
  json.integer_member("count", 7);
  // A missing number is written as null; the member itself stays.
  json.number_member("mean", std::nullopt);
  json.end_object();
}

const char* const example_text =
            "{\n"
            "  \"n\": -3,\n"
            "  \"list\": [\n"
            "    0.1,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"rows\": [\n"
            "    { \"i\": 0, \"s\": \"x\" },\n"
            "    { \"i\": 1, \"s\": \"x\" }\n"
            "  ],\n"
            "  \"count\": 7,\n"
            "  \"mean\": null\n"
            "}\n";

// Into a string, or streamed into a file line by line: the same text.
TEST(JsonWriter, LaysOutNestedValuesWithCommasAndIndentation) {
  json_writer json;
  write_example(json);
  EXPECT_EQ(json.text(), example_text);

  testing::scratch_directory dir;
  buffered_file file("-test", (dir / "example.json").string());
  json_writer streamed(&file);
  write_example(streamed);
  // The writer keeps nothing back: the whole document has gone to the file.
  EXPECT_EQ(streamed.text(), "");
  file.close();
  EXPECT_EQ(testing::contents(dir / "example.json"), example_text);
}

TEST(JsonWriter, WritesWhatJsonCanHoldAndNullForWhatItCannot) {
  const double numbers[] = {58.647169120596715,
                            5e+50,
                            -1.255826718880362e-06,
                            0.015400000000000002,
                            std::numeric_limits<double>::denorm_min(),
                            -0.0};
  json_writer json;
  json.begin_array();
  for (const double x : numbers) json.number(x);
  json.number(std::nan(""));
  json.number(std::numeric_limits<double>::infinity());
  // The largest of these, 9223372036854775807, has no exact double, so the reader has to keep
  // integers apart from floating-point numbers.
  const std::int64_t integers[] = {0, -1, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t k : integers) json.integer(k);
  // Escapes first, last, side by side, alone, and none at all.
  const std::string strings[] = {"quote \" backslash \\ tab \t bell \a", "\"leading", "trailing\\", "\n\"\\\x1f", "\x01",
                                 "", "plain", "caf\xc3\xa9"};
  for (const std::string& t : strings) json.string(t);
  json.end_array();

  const auto parsed = parse_json(json.text());
  const auto& items = parsed.items();
  // Items are found by position below: six numbers, two nulls, four integers and eight strings, so
  // the integers start at index 8 and the strings at 12.
  ASSERT_EQ(items.size(), std::size(numbers) + 2 + std::size(integers) + std::size(strings));
  for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(items[i].number(), numbers[i]) << i;
  EXPECT_TRUE(items[std::size(numbers)].is_null());
  EXPECT_TRUE(items[std::size(numbers) + 1].is_null());
  for (std::size_t i = 0; i < std::size(integers); ++i) {
    EXPECT_EQ(items[std::size(numbers) + 2 + i].integer(), integers[i]) << i;
  }
  for (std::size_t i = 0; i < std::size(strings); ++i) {
    EXPECT_EQ(items[std::size(numbers) + 2 + std::size(integers) + i].text(), strings[i]) << i;
  }
}

// A file can hold anything: what cannot be read as the document it claims
// to be is refused, saying where, never read as something else.
TEST(JsonReader, RefusesWhatItCannotHoldSayingWhere) {
  // Offsets count from 0: in {"a": 1e400} the number starts at 6. Of the 100000 opening brackets
  // the sixty-fifth, at offset 64, is the first too deep.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\": 1e400}", "JSON: the number 1e400 is beyond what a double holds at offset 6"},
      {"[-1e99999]", "JSON: the number -1e99999 is beyond what a double holds at offset 1"},
      {"\"\\uzzzz\"", "JSON: a \\u escape needs four hexadecimal digits at offset 3"},
      {"\"\\u12\"", "JSON: a \\u escape needs four hexadecimal digits at offset 3"},
      {"\"\\u-123\"", "JSON: a \\u escape needs four hexadecimal digits at offset 3"},
      {std::string(100000, '[') + std::string(100000, ']'), "JSON: nested deeper than 64 levels at offset 64"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parse_json(text);
      ADD_FAILURE() << text.substr(0, 40) << " was read";
    } catch (const failure& e) {
      EXPECT_EQ(e.what(), message) << text.substr(0, 40);
    }
  }
  // Exactly 64 levels are still read; the outermost array holds one item.
  EXPECT_EQ(parse_json(std::string(64, '[') + std::string(64, ']')).items().size(), 1u);
  EXPECT_EQ(std::get<std::string>(parse_json("\"\\u0041\"").value), "A");
}

}  // namespace
}  // namespace quorvel::lab
