// quorvel-lab -player: the page holds the run's trace, byte for byte, and a
// page that cannot be written is a fatal error like any other output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "lab/player_page.hpp"
#include "lab/stop_on_signal.hpp"
#include "lab_support.hpp"

namespace quorvel::lab::testing {
namespace {

const std::string trace_element = R"(<script id="embedded-trace" type="application/octet-stream">)";

std::string from_base64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto d = digits.find(c);
    if (d == std::string::npos) throw std::runtime_error(std::string("not base64: ") + c);
    bits = bits << 6 | static_cast<unsigned>(d);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>(bits >> count & 0xFF));
    }
  }
  return bytes;
}

/// The page around the trace, and the trace's base64 text, of a player file.
struct page_parts {
  std::string outside, inside;
};

page_parts split(const std::string& page) {
  const auto start = page.find(trace_element);
  if (start == std::string::npos) throw std::runtime_error("no embedded trace in the page");
  const auto from = start + trace_element.size();
  const auto to = page.find("</script>", from);
  return {page.substr(0, from) + page.substr(to), page.substr(from, to - from)};
}

/// The trace inside the page at `page`, unzipped (through a file in `dir`).
std::string trace_inside(const std::filesystem::path& page, const scratch_directory& dir) {
  {
    std::ofstream(dir / "inside.csv.gz", std::ios::binary) << from_base64(split(contents(page)).inside);
  }
  return uncompressed_contents(dir / "inside.csv.gz");
}

/// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlayerFile, HoldsThePlayerPageWithTheRunsTraceInside) {
  if (player_page().empty()) GTEST_SKIP() << "quorvel-lab was built without the player page";
  scratch_directory dir;
  const auto with_trace = run_lab({"-nox", "-n", "30", "-N", "2500", "-trace", (dir / "t.csv").string(), "-player",
                                   (dir / "with.html").string()});
  ASSERT_EQ(with_trace.exit_status, 0) << with_trace.err;
  const auto alone = run_lab({"-nox", "-n", "30", "-N", "2500", "-player", (dir / "alone.html").string()});
  ASSERT_EQ(alone.exit_status, 0) << alone.err;

  const std::string page = contents(dir / "with.html");
  EXPECT_EQ(page, contents(dir / "alone.html"));
  EXPECT_EQ(split(page).outside, std::string(player_page()));
  EXPECT_EQ(trace_inside(dir / "with.html", dir), contents(dir / "t.csv"));
  // A trace limit cuts the trace inside the page as it cuts the trace file.
  const auto limited = run_lab({"-nox", "-n", "30", "-N", "2500", "-trace-limit", "20000", "-trace",
                                (dir / "cut.csv").string(), "-player", (dir / "cut.html").string()});
  ASSERT_EQ(limited.exit_status, 0) << limited.err;
  EXPECT_EQ(trace_inside(dir / "cut.html", dir), contents(dir / "cut.csv"));
  // Only what was asked for is left.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"alone.html", "cut.csv", "cut.html", "inside.csv.gz", "t.csv", "with.html"}));
}

// Writing the page takes time in proportion to the trace, more than the
// grace a signal gives a blocked output when the page goes to a slow reader
// (or when the run was long): it still ends whole, as long as it progresses.
TEST(PlayerFile, AnInterruptedRunGetsItsWholePage) {
  if (player_page().empty()) GTEST_SKIP() << "quorvel-lab was built without the player page";
  for (const bool to_slow_reader : {false, true}) {
    scratch_directory dir;
    const auto page = dir / "p.html";
    std::string read_page;
    std::chrono::steady_clock::duration reading_time{};
    std::thread reader;
    if (to_slow_reader) {
      ASSERT_EQ(mkfifo(page.c_str(), 0600), 0);
      reader = std::thread([&] {
        std::ifstream in(page, std::ios::binary);
        const auto start = std::chrono::steady_clock::now();
        std::array<char, 65536> block;
        while (in.read(block.data(), block.size()) || in.gcount() > 0) {
          read_page.append(block.data(), static_cast<std::size_t>(in.gcount()));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // at most 650 KB/s
        }
        reading_time = std::chrono::steady_clock::now() - start;
      });
    }
    quorvel::testing::command_options options;
    options.signal_after = std::chrono::milliseconds(1500);
    options.signal_to_send = SIGINT;
    // The limit keeps the page (2 MB) from growing with the speed of the build.
    const auto result = run_lab({"-nox", "-n", "60", "-t", "200", "-trace-limit", "4000000", "-trace",
                                 (dir / "t.csv").string(), "-player", page.string()},
                                options);
    if (reader.joinable()) reader.join();
    ASSERT_EQ(result.exit_status, 130) << result.err;
    if (to_slow_reader) {
      EXPECT_GT(reading_time, 2 * stop_on_signal::grace) << "the page was written within the grace: the case shows nothing";
      std::ofstream(dir / "read.html", std::ios::binary) << read_page;
    }
    EXPECT_EQ(trace_inside(to_slow_reader ? dir / "read.html" : page, dir), contents(dir / "t.csv")) << to_slow_reader;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.html.trace.tmp.gz")) << to_slow_reader;
  }
}

/// The instant of the line of `text` that starts at `at`.
std::string instant_at(const std::string& text, std::size_t at) { return text.substr(at, text.find(',', at) - at); }

// A fatal error in another output, in the middle of the run or at its end:
// the page is written around the trace as far as its last whole instant,
// and left marked, with no temporary trace behind.
TEST(PlayerFile, AFatalErrorLeavesAPartialPageAroundTheTraceSoFar) {
  if (player_page().empty()) GTEST_SKIP() << "quorvel-lab was built without the player page";
  struct failing_run {
    std::string instants;
    bool mid_run;  // the trace of /dev/full passes the 256 KiB written at once; else it fails as it ends
  };
  for (const auto& [instants, mid_run] : {failing_run{"4000", true}, failing_run{"200", false}}) {
    scratch_directory dir;
    const std::vector<std::string> run = {"-nox", "-n", "60", "-N", instants};
    auto whole = run;
    whole.insert(whole.end(), {"-trace", (dir / "whole.csv").string()});
    ASSERT_EQ(run_lab(whole).exit_status, 0) << instants;
    auto failing = run;
    failing.insert(failing.end(), {"-trace", "/dev/full", "-player", (dir / "p.html").string()});
    const auto result = run_lab(failing);
    ASSERT_EQ(result.exit_status, 2) << instants << result.err;
    EXPECT_EQ(result.err, "Fatal error: exception Failure(\"cannot write /dev/full: No space left on device\")\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"p.html.partial", "whole.csv"})) << instants;

    EXPECT_EQ(split(contents(dir / "p.html.partial")).outside, std::string(player_page())) << instants;
    const std::string trace = trace_inside(dir / "p.html.partial", dir);
    const std::string full = contents(dir / "whole.csv");
    if (!mid_run) {
      EXPECT_EQ(trace, full);  // every instant had ended
      continue;
    }
    ASSERT_LT(trace.size(), full.size()) << instants;
    ASSERT_EQ(full.substr(0, trace.size()), trace) << instants;
    ASSERT_EQ(trace.back(), '\n') << instants;
    const std::size_t last_line = trace.rfind('\n', trace.size() - 2) + 1;
    EXPECT_NE(instant_at(trace, last_line), instant_at(full, trace.size())) << instants << ": cut inside an instant";
  }
}

TEST(PlayerFile, APageThatCannotBeWrittenIsAFatalError) {
  if (player_page().empty()) GTEST_SKIP() << "quorvel-lab was built without the player page";
  scratch_directory dir;
  const auto temporary = dir / "tmp";  // where the trace of a page that is not a regular file goes
  std::filesystem::create_directory(temporary);
  quorvel::testing::command_options options;
  options.environment = {"TMPDIR=" + temporary.string()};
  const std::string missing = (dir / "missing" / "p.html").string();
  struct refused {
    std::string path, message;
  };
  const refused cases[] = {
      {"", "-player expects the name of the page to write"},
      {missing, "cannot open " + missing + ": No such file or directory"},
      {dir.path().string(), "cannot open " + dir.path().string() + ": Is a directory"},
      {"/dev/full", "cannot write /dev/full: No space left on device"},  // at the end: its directory takes no trace
  };
  for (const refused& c : cases) {
    const auto result = run_lab({"-nox", "-N", "300", "-player", c.path}, options);
    EXPECT_EQ(result.exit_status, 2) << c.path;
    EXPECT_EQ(result.err, "Fatal error: exception Failure(\"" + c.message + "\")\n") << c.path;
    EXPECT_FALSE(std::filesystem::exists(c.path + ".trace.tmp.gz")) << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << c.path;
  }
}

}  // namespace
}  // namespace quorvel::lab::testing
