/*
 * Builds the table in two passes: every cell is made first, because a column's width is known only
 * from its longest cell, then the lines are padded and joined.
 */
#include "parameter_list.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "sim/parameters_table.hpp"

namespace quorvel::lab {

std::string parameter_list(const configuration& run) {
  using line = std::array<std::string, 5>;
  std::vector<line> lines = {{"name", "value", "unit", "valid values", "meaning"}};
  for (const parameter_row& row : parameter_table()) {
    std::string meaning(row.meaning);
    if (!row.rule.empty()) meaning += " (default: " + std::string(row.rule) + ")";
    lines.push_back({std::string(row.name), value_text(row.get(run)), row.unit.empty() ? "-" : std::string(row.unit),
                     valid_values(row), meaning});
  }
  std::array<std::size_t, 5> width{};
  for (const line& l : lines) {
    for (std::size_t k = 0; k < width.size(); ++k) width[k] = std::max(width[k], l[k].size());
  }
  std::string text;
  for (const line& l : lines) {
    // In a column 12 wide, a cell of 5 gets 7 + 2 = 9 spaces. The last column is left unpadded, so
    // lines carry no trailing filler.
    for (std::size_t k = 0; k + 1 < width.size(); ++k) text += l[k] + std::string(width[k] - l[k].size() + 2, ' ');
    text += l.back() + '\n';
  }
  return text;
}

}  // namespace quorvel::lab
