/*
 * Writes text through buffered_file and reads it back from disk, comparing it with what printf,
 * std::to_string or plain string building gives for the same values. Each test works in a
 * scratch_directory of its own and ends the file before reading it, since text may sit in the
 * buffer until then. The later tests follow how a file ends: renamed into place by close, left as
 * .partial by close_incomplete, or broken off by a failure whose message names the path and the
 * cause.
 */
#include "lab/buffered_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "lab_support.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {
namespace {

using testing::contents;

using testing::scratch_directory;

// Seventeen significant digits tell any two doubles apart, so this text is the reference for
// put_float. The longest result, such as -1.7976931348623157e+308, has 24 characters and fits the
// buffer.
std::string printf_17g(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

TEST(BufferedFile, WritesFloatsAsPrintf17gAndIntegersInDecimal) {
  const double floats[] = {0.0,
                           -0.0,
                           900.0,
                           0.1,
                           58.647169120596715,
                           117.29433824119343,
                           5e+50,
                           -1.255826718880362e-06,
                           1e-300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           123456789012345678.0,
                           std::numeric_limits<double>::infinity(),
                           std::nan("")};
  const std::int64_t integers[] = {0, 7, -42, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
  scratch_directory dir;
  std::string expected;
  {
    buffered_file file("-test", (dir / "numbers").string());
    for (const double x : floats) {
      file.put_float(x);
      file.put('\n');
      expected += printf_17g(x) + '\n';
    }
    for (const std::int64_t i : integers) {
      file.put_integer(i);
      file.put(' ');
      expected += std::to_string(i) + ' ';
    }
    file.close();
  }
  EXPECT_EQ(contents(dir / "numbers"), expected);
}

TEST(BufferedFile, FloatsReadBackBitExact) {
  scratch_directory dir;
  // 0.1 + 0.2 is 0.30000000000000004: with 16 digits it would print as 0.3 and read back as
  // another double.
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 4.999999999999999, 0.015400000000000002};
  {
    buffered_file file("-test", (dir / "floats").string());
    for (const double x : values) {
      file.put_float(x);
      file.put('\n');
    }
    file.close();
  }
  std::ifstream in(dir / "floats");
  for (const double x : values) {
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(std::strtod(line.c_str(), nullptr), x) << line;
  }
}

// Far more than one buffer, in pieces small and large, so that every way of
// draining the buffer is taken; the .gz file must decompress to the same text.
TEST(BufferedFile, KeepsEveryByteAcrossBufferDrainsPlainAndCompressed) {
  std::string expected;
  for (int i = 0; i < 200000; ++i) expected += "line " + std::to_string(i) + '\n';
  const std::string large(700000, 'x');
  expected += large;

  scratch_directory dir;
  for (const std::string name : {"text.csv", "text.csv.gz"}) {
    buffered_file file("-test", (dir / name).string());
    for (int i = 0; i < 200000; ++i) {
      file.put("line ");
      file.put_integer(i);
      file.put('\n');
    }
    file.put(large);
    file.close();
  }
  EXPECT_EQ(contents(dir / "text.csv"), expected);
  const std::string compressed = contents(dir / "text.csv.gz");
  // An ASSERT, because the next lines index the first two bytes.
  ASSERT_GE(compressed.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1f);  // the gzip magic number
  EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8b);
  // Under a quarter of 2,988,890 bytes, which shows that the text was compressed and not just
  // wrapped in a gzip header.
  EXPECT_LT(compressed.size(), expected.size() / 4);
}

// Cut short, a file keeps the records that ended and nothing of the one
// under way, under its .partial name, and a gzip stream still ends properly;
// closed, it is renamed into place.
TEST(BufferedFile, ACloseCutShortKeepsWholeRecordsUnderThePartialName) {
  scratch_directory dir;
  for (const std::string name : {"cut.csv", "cut.csv.gz"}) {
    buffered_file file("-test", (dir / name).string());
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".partial")));
    for (int i = 0; i < 50000; ++i) {
      file.put("record ");
      file.put_integer(i);
      file.put('\n');
      file.end_record();
    }
    file.put("half a rec");
    // Counts the bytes put since the last end_record, here the ten characters of the half record.
    EXPECT_EQ(file.unfinished_size(), 10u);
    file.close_incomplete();
    EXPECT_FALSE(std::filesystem::exists(dir / name));
    const std::string text = testing::uncompressed_contents(dir / (name + ".partial"));
    // ended_size counts bytes before compression, so one check serves both names: 50000 records
    // come to 638,890 bytes.
    EXPECT_EQ(text.size(), file.ended_size());
    EXPECT_TRUE(text.ends_with("record 49999\n"));
  }
  buffered_file whole("-test", (dir / "whole.csv").string());
  // No end_record follows: close, unlike close_incomplete, also writes out the record still open.
  whole.put("unfinished at the close is kept");
  whole.close();
  EXPECT_EQ(contents(dir / "whole.csv"), "unfinished at the close is kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "whole.csv.partial"));
}

// Runs the action and gives the text of the failure it throws. An action that throws nothing gives
// "no failure", so the caller's comparison fails and shows it; exceptions of unrelated types pass
// through to gtest.
std::string failure_message(const std::function<void()>& action) {
  try {
    action();
  } catch (const failure& e) {
    return e.what();
  }
  return "no failure";
}

TEST(BufferedFile, FailsLoudlyWhenTheFileCannotBeOpenedOrWritten) {
  scratch_directory dir;
  const std::string missing = (dir / "no" / "such.csv").string();
  EXPECT_EQ(failure_message([&] { buffered_file file("-test", missing); }),
            "cannot open " + missing + ": No such file or directory");
  // rfind from position 0 can match only at the start, so 0 means that the message begins with
  // this text; the cause after it is left open.
  EXPECT_EQ(failure_message([&] { buffered_file file("-test", missing + ".gz"); }).rfind("cannot open " + missing + ".gz: ", 0),
            0u);
  EXPECT_EQ(failure_message([&] { buffered_file file("-test", dir.path().string()); }),
            "cannot open " + dir.path().string() + ": Is a directory");

  // A full device takes the open and refuses the bytes: the buffered text
  // must not vanish at the close.
  EXPECT_EQ(failure_message([] {
              buffered_file file("-test", "/dev/full");
              file.put("a little text");
              file.close();
            }),
            "cannot write /dev/full: No space left on device");
  // More than a buffer of whole records fails already while writing.
  EXPECT_EQ(failure_message([] {
              buffered_file file("-test", "/dev/full");
              // A million bytes and no close, so the error has to come out of put or end_record.
              for (int i = 0; i < 100000; ++i) {
                file.put("0123456789");
                file.end_record();
              }
            }),
            "cannot write /dev/full: No space left on device");
  // The same through gzip, by a name that ends in .gz.
  const auto full_gz = dir / "full.gz";
  // The link gives the full device a name ending in .gz; the message must show the link's name,
  // not its target's.
  std::filesystem::create_symlink("/dev/full", full_gz);
  EXPECT_EQ(failure_message([&] {
              buffered_file file("-test", full_gz.string());
              file.put("a little text");
              file.close();
            }),
            "cannot write " + full_gz.string() + ": No space left on device");
}

}  // namespace
}  // namespace quorvel::lab
