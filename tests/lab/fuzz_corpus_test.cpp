// Replays the command-line fuzzer's regression corpus through the fuzzer's
// own check, in the regular builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/command_line_check.hpp"

namespace quorvel {
namespace {

// Three steps up from this source file, so the corpus is looked for in the source tree, whatever
// the layout of the build directory.
const std::filesystem::path corpus =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "command_line";

TEST(FuzzCorpus, EveryCommandLineIsReadAsItMustBe) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto finding =
        fuzz::check_command_line(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_FALSE(finding) << entry.path().filename() << ": " << finding.value_or("");
    ++files;
  }
  // A loop over an empty or nearly empty directory would pass with next to nothing checked; the
  // count rules that out.
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace quorvel
