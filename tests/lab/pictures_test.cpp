// quorvel-lab's pictures and film, on a machine without a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lab_support.hpp"

namespace quorvel::lab::testing {
namespace {

using quorvel::testing::command_options;
using quorvel::testing::run_command;

/// No display at all: the pictures must not need one.
command_options without_display() {
  command_options options;
  // An X client finds its server through this variable, so with it gone a run that tried to open a
  // window would fail.
  options.unset = {"DISPLAY"};
  return options;
}

// The defaulted comparison covers both sides, so one EXPECT_EQ checks width and height together.
struct png_size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const png_size&) const = default;
};

/// The size in a PNG file's header; a file that is not a PNG fails the test.
png_size size_of_png(const std::filesystem::path& path) {
  // A wrong signature only records a failure and reading goes on, but substr and at throw when
  // their position lies beyond the end, so a file cut off inside its header ends the test with an
  // exception.
  const std::string bytes = contents(path);
  const std::string signature = "\x89PNG\r\n\x1a\n";
  EXPECT_EQ(bytes.substr(0, 8), signature) << path;
  EXPECT_EQ(bytes.substr(12, 4), "IHDR") << path;
  // PNG stores its integers with the high byte first: the bytes 00 00 00 FA give 250. The cast to
  // unsigned char matters where char is signed, since FA would otherwise extend to FFFFFFFA and
  // spoil the upper bits.
  const auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  };
  // The header chunk's data follows 8 bytes of signature, 4 of length and 4 of type, which puts
  // the width at offset 16 and the height at 20.
  return {word(16), word(20)};
}

// Tries the directories of PATH in order and returns the first path that access reports as
// executable, or an empty string when there is none. An unset PATH is handled as an empty one.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // The last directory ends at dirs.size(), because min replaces npos, and start then becomes size
  // + 1, which ends the loop. For "/bin:/usr/bin", 13 characters long, start takes the values 0, 5
  // and 14.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

/// "width,height,frames" of a film's video, as ffprobe counts them.
std::string probe(const std::filesystem::path& film) {
  // Without ffprobe the caller gets a text that matches no expected size, so its comparison fails
  // and shows the reason. With it, -count_frames makes ffprobe decode the stream and count the
  // frames really there.
  const std::string ffprobe = find_program("ffprobe");
  if (ffprobe.empty()) return "no ffprobe";
  const auto result = run_command(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                            "stream=width,height,nb_read_frames", "-of", "csv=p=0", film.string()});
  return result.out.substr(0, result.out.find('\n'));
}

// Ten instants, numbered 0 to 9; the frame counts expected from the tests that add -frame-every to
// this run follow from that.
const std::vector<std::string> small_run = {"-nox", "-n", "40", "-t", "200", "-N", "10"};

// The first list is taken by value, so appending to it leaves small_run and other shared lists as
// they were. Calls can be nested, and the added words come last.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(LabPictures, TheSnapshotIsTheFrameOfTheLastInstantPlainOrAnnotated) {
  struct kind {
    std::vector<std::string> options;
    png_size size;
  };
  // A field 200 wide gives a picture of 250 by 250, and -overlay enlarges it to 440 by 340. The
  // snapshot and the frames must agree on that size.
  for (const kind& k : {kind{{}, {250, 250}}, kind{{"-overlay"}, {440, 340}}}) {
    SCOPED_TRACE(k.options.empty() ? "plain" : "overlay");
    // A new directory for each kind keeps the plain run's frames out of the overlay run's listing.
    scratch_directory dir;
    const auto result = run_lab(with(with(small_run, k.options), {"-snapshot", (dir / "last.png").string(), "-frames",
                                                                   (dir / "frames").string(), "-frame-every", "3"}),
                                without_display());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "frames")) {
      names.push_back(entry.path().filename().string());
      EXPECT_EQ(size_of_png(entry.path()), k.size) << entry.path();
    }
    // directory_iterator gives entries in no specified order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    // Instants 0, 3, 6 and 9 of the ten.
    EXPECT_EQ(names, (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png",
                                               "frame-000003.png"}));
    EXPECT_EQ(size_of_png(dir / "last.png"), k.size);
    // Instant 9 is both the last instant and a multiple of 3, so the last frame and the snapshot
    // show the same moment. With 11 instants they would not. Comparing inside EXPECT_TRUE keeps
    // the binary contents out of a failure message.
    EXPECT_TRUE(contents(dir / "last.png") == contents(dir / "frames" / "frame-000003.png"));
    // Two different moments must give different pictures, which a run that wrote the same image
    // again and again would not pass.
    EXPECT_TRUE(contents(dir / "frames" / "frame-000000.png") != contents(dir / "frames" / "frame-000003.png"));
  }
}

TEST(LabPictures, FramesThatAnEarlierRunLeftAreReplacedAndNothingElseIsTouched) {
  scratch_directory dir;
  std::filesystem::create_directory(dir / "f");
  // Names with six digits or more count as frames and are removed, even frame-1234567.png and the
  // number 9, which this run does not reach. frame-12.png has too few digits and stays, like
  // notes.txt.
  for (const char* name : {"frame-000000.png", "frame-000009.png", "frame-1234567.png", "notes.txt", "frame-12.png"}) {
    std::ofstream(dir / "f" / name) << "an earlier run's";
  }
  // Ten instants with a frame every 5 give the instants 0 and 5, hence two new files, numbered by
  // frame and not by instant.
  const auto result = run_lab(with(small_run, {"-frames", (dir / "f").string(), "-frame-every", "5"}), without_display());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "f")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-12.png", "notes.txt"}));
  // The old file of this name held plain text, so a valid PNG header proves that it was replaced
  // and not just kept.
  EXPECT_EQ(size_of_png(dir / "f" / "frame-000000.png"), (png_size{250, 250}));
}

TEST(LabPictures, AnSvgSnapshotIsADocumentOfTheWindowsSize) {
  scratch_directory dir;
  // The upper-case extension checks that the format is chosen without regard to case.
  const auto result = run_lab(with(small_run, {"-snapshot", (dir / "last.SVG").string()}), without_display());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string svg = contents(dir / "last.SVG");
  // rfind with position 0 can match only at the start, so this tests a prefix without searching
  // the whole document.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"250px\" height=\"250px\""), std::string::npos);
  // The closing tag and its newline are 7 characters; a document cut short would not end with
  // them.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(LabPictures, PicturesLeaveTheRunAsItIs) {
  scratch_directory dir;
  // Both runs get the same words and differ only in their outputs, so a difference in the traces
  // would mean that drawing changed the simulation, for instance by taking random numbers from it.
  const std::vector<std::string> run = {"-nox", "-n", "60", "-t", "200", "-N", "800", "-noprogress"};
  const auto plain = run_lab(with(run, {"-trace", (dir / "plain.csv").string()}));
  const auto pictured =
      run_lab(with(run, {"-trace", (dir / "pictured.csv").string(), "-snapshot", (dir / "s.png").string(), "-frames",
                         (dir / "f").string(), "-frame-every", "100", "-overlay"}),
              without_display());
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  ASSERT_EQ(pictured.exit_status, 0) << pictured.err;
  EXPECT_TRUE(contents(dir / "plain.csv") == contents(dir / "pictured.csv"));
  // The statistics' deterministic fields: nodes, width, range, ???.
  const auto first_fields = [](const std::string& line) {
    std::size_t end = 0;
    // Each turn moves end just past the next tab, so the result keeps four fields with their tabs.
    // The fields after them include processor time, which differs from run to run.
    for (int field = 0; field < 4; ++field) end = line.find('\t', end) + 1;
    return line.substr(0, end);
  };
  EXPECT_EQ(first_fields(plain.out), first_fields(pictured.out));
  // Two outputs that were wrong in the same way would pass the comparison above, so the first two
  // fields are also checked against the options given.
  EXPECT_EQ(first_fields(plain.out).substr(0, 8), "60\t200.\t");
}

TEST(LabPictures, AFilmHasOneFrameEveryKInstantsItsOddSidesPadded) {
  // A missing ffmpeg fails the test instead of skipping it, so the film cannot go untested
  // unnoticed.
  if (find_program("ffmpeg").empty()) GTEST_FAIL() << "ffmpeg is not installed (Debian package ffmpeg)";
  scratch_directory dir;
  const auto result = run_lab({"-nox", "-n", "30", "-t", "201", "-N", "40", "-film", (dir / "run.mp4").string(),
                               "-frame-every", "2", "-fps", "10"},
                              without_display());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // A field of 201 gives a picture of 251, padded to the even 252. Forty instants with a frame
  // every 2 give the instants 0, 2, up to 38: 20 frames.
  EXPECT_EQ(probe(dir / "run.mp4"), "252,252,20");
}

TEST(LabPictures, AnInterruptedRunStillEndsItsSnapshotAndFilm) {
  if (find_program("ffmpeg").empty()) GTEST_FAIL() << "ffmpeg is not installed (Debian package ffmpeg)";
  scratch_directory dir;
  command_options options = without_display();
  // The run must still be going when SIGINT arrives, which is why it is given -N 0 and not a count
  // of instants. Exit status 130 is 128 plus SIGINT's number 2 and shows that the signal ended it.
  options.signal_after = std::chrono::milliseconds(700);
  options.signal_to_send = SIGINT;
  const auto result = run_lab({"-nox", "-n", "30", "-t", "200", "-N", "0", "-snapshot", (dir / "last.png").string(),
                               "-film", (dir / "run.mp4").string(), "-frame-every", "50", "-overlay"},
                              options);
  ASSERT_EQ(result.exit_status, 130) << result.err;
  EXPECT_EQ(size_of_png(dir / "last.png"), (png_size{440, 340}));
  const std::string film = probe(dir / "run.mp4");
  EXPECT_EQ(film.substr(0, 8), "440,340,") << film;
  // How many frames fit into 700 ms depends on the machine, so only the size is exact. The count
  // starts after the 8 characters of "440,340,", and atoi gives 0 for text that is not a number.
  EXPECT_GT(std::atoi(film.substr(8).c_str()), 0) << film;
}

TEST(LabPictures, AFilmThatFfmpegCannotWriteIsAFatalErrorNamingIt) {
  if (find_program("ffmpeg").empty()) GTEST_FAIL() << "ffmpeg is not installed (Debian package ffmpeg)";
  scratch_directory dir;
  // ffmpeg itself is present here; it is the film's directory that does not exist, so the failure
  // comes from ffmpeg's exit status.
  const std::string film = (dir / "no-such-directory" / "run.mp4").string();
  const auto result = run_lab(with(small_run, {"-film", film}), without_display());
  EXPECT_EQ(result.exit_status, 2);
  // The message is searched for and not compared whole, which leaves room for ffmpeg's own words
  // on standard error.
  EXPECT_NE(result.err.find("Fatal error: exception Failure(\"ffmpeg stopped before the film " + film +
                            " was complete (ffmpeg's exit status 1)\")"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(LabPictures, WithoutFfmpegAFilmIsRefusedBeforeTheRun) {
  scratch_directory dir;
  std::filesystem::create_directory(dir / "empty");
  command_options options = without_display();
  // A PATH that holds just an empty directory hides ffmpeg even where it is installed.
  options.environment = {"PATH=" + (dir / "empty").string()};
  const auto result = run_lab(with(small_run, {"-film", (dir / "run.mp4").string()}), options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "Fatal error: exception Failure(\"-film needs ffmpeg, which is not installed (Debian package ffmpeg); "
            "-frames DIR writes the frames as PNG files instead\")\n");
  // No film and no statistics on standard output: the refusal came before any instant was
  // simulated.
  EXPECT_FALSE(std::filesystem::exists(dir / "run.mp4"));
  EXPECT_EQ(result.out, "");
}

TEST(LabPictures, PictureOptionsThatCannotWorkAreRefused) {
  scratch_directory dir;
  std::ofstream(dir / "a-file") << "x";
  const std::string a_file = (dir / "a-file").string();
  struct refused {
    std::vector<std::string> options;
    std::string message;
  };
  // The cases cover a wrong extension, a number that is not positive, an option without the one it
  // depends on, and a path of the wrong kind. The message is compared whole, so a change of
  // wording in the lab must be made here too.
  const refused cases[] = {
      {{"-snapshot", "run.jpg"}, "-snapshot writes .png or .svg files, not run.jpg"},
      {{"-film", "run.avi"}, "-film writes .mp4 files, not run.avi"},
      {{"-frames", "f", "-frame-every", "0"}, "-frame-every expects a positive number of instants, not 0"},
      {{"-film", "f.mp4", "-fps", "-2"}, "-fps expects a positive number of frames, not -2"},
      {{"-frame-every", "5"}, "-frame-every needs -frames or -film"},
      {{"-fps", "5"}, "-fps needs -film"},
      {{"-overlay"}, "-overlay needs -snapshot, -frames or -film"},
      {{"-frames", a_file}, "-frames needs a directory, and " + a_file + " is not one"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = run_lab(with(small_run, c.options), without_display());
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "Fatal error: exception Failure(\"" + c.message + "\")\n");
    EXPECT_EQ(result.out, "");
  }
  // Here the options are well formed and the directory is missing, so the test asks only that the
  // error names the file.
  const auto missing = run_lab(with(small_run, {"-snapshot", (dir / "no" / "s.png").string()}), without_display());
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_NE(missing.err.find((dir / "no" / "s.png").string()), std::string::npos) << missing.err;
  // A sweep checks its runs' outputs before running any.
  const auto same_file = run_lab({"-sweep", "nb_nodes=40", "-seeds", "1:2", "-t", "200", "-N", "10", "-out",
                                  (dir / "out").string(), "-trace", "t.svg", "-snapshot", "t.svg"});
  // Both options name t.svg, which would make one output overwrite the other. The error names the
  // first run, seed 1, and the sweep's directory must not have been created by then.
  EXPECT_EQ(same_file.exit_status, 2);
  EXPECT_NE(same_file.err.find("run nb_nodes=40,seed=1: -trace and -snapshot both write"), std::string::npos)
      << same_file.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
}  // namespace quorvel::lab::testing
