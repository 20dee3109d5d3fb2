// The docs list the radio states and the packet kinds from the code's tables:
// a state or kind added, renamed or moved in sim/ and not in the docs fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/packets.hpp"
#include "sim/radio_state.hpp"

namespace quorvel {
namespace {

std::string read_doc(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_DOCS_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The first cells of the rows of the markdown table that follows `heading`.
std::vector<std::string> first_column(const std::string& doc, const std::string& heading) {
  std::istringstream lines(doc.substr(doc.find(heading)));
  std::vector<std::string> cells;
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (line.rfind("|", 0) != 0) {
      if (in_table) break;
      continue;
    }
    in_table = true;
    std::smatch cell;
    if (std::regex_search(line, cell, std::regex("^\\| `([A-Za-z_]+)` \\|"))) cells.push_back(cell[1]);
  }
  return cells;
}

std::vector<std::string> backquoted(const std::string& text) {
  std::vector<std::string> names;
  const std::regex name("`([A-Za-z_]+)`");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), name); m != std::sregex_iterator(); ++m) {
    names.push_back((*m)[1]);
  }
  return names;
}

TEST(DocsTables, ListTheRadioStatesAndPacketKindsOfTheCode) {
  std::vector<std::string> states;
  for (const radio_state_info& s : radio_states) states.emplace_back(s.name);
  std::vector<std::string> kinds;
  for (const packet_kind_info& k : packet_kinds) kinds.emplace_back(k.name);

  const std::string simulator = read_doc("simulator.md");
  ASSERT_NE(simulator.find("## Radio states"), std::string::npos);
  ASSERT_NE(simulator.find("## Packet kinds"), std::string::npos);
  EXPECT_EQ(first_column(simulator, "## Radio states"), states);
  const std::string metrics = read_doc("metrics.md");
  const auto keys = metrics.find("Keys: the radio states");
  ASSERT_NE(keys, std::string::npos);
  EXPECT_EQ(backquoted(metrics.substr(keys, metrics.find("\n\n", keys) - keys)), states);
  EXPECT_EQ(first_column(simulator, "## Packet kinds"), kinds);
}

}  // namespace
}  // namespace quorvel
