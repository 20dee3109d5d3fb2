// quorvel-lab's outputs under faults: a file under its final name is whole,
// an incomplete one says so, an earlier run's files survive a failure, the
// same file is never two outputs, and signals end a run promptly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lab_support.hpp"
#include "summary_check_support.hpp"

namespace quorvel::lab::testing {
namespace {

using quorvel::testing::command_options;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string fatal(const std::string& message) { return "Fatal error: exception Failure(\"" + message + "\")\n"; }

TEST(OutputReliability, RefusesAnEmptyFileNameOrATooSmallTraceLimit) {
  struct refused {
    std::vector<std::string> words;
    std::string message;
  };
  const refused cases[] = {
      {{"-trace", ""}, "-trace expects a path, not an empty word"},
      {{"-metrics", ""}, "-metrics expects a path, not an empty word"},
      {{"-frames", ""}, "-frames expects a path, not an empty word"},
      {{"-trace-limit", "52"}, "-trace-limit expects at least 53 bytes (the header and the cut line), not 52"},
      {{"-trace-limit", "-1"}, "-trace-limit expects at least 53 bytes (the header and the cut line), not -1"},
  };
  for (const refused& c : cases) {
    std::vector<std::string> words{"-nox", "-N", "5"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto result = run_lab(words);
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_EQ(result.err, fatal(c.message));
    EXPECT_EQ(result.out, "");
  }
}

// Two outputs on one file would corrupt each other: refused before anything
// is written, whatever names lead to the file; the earlier file is untouched.
TEST(OutputReliability, RefusesTwoOutputsOnTheSameFile) {
  scratch_directory dir;
  const std::string a = (dir / "a.csv").string();
  write_file(a, "earlier\n");
  fs::create_symlink(a, dir / "link.csv");
  fs::create_symlink(dir / "later.json", dir / "dangling.json");
  fs::create_hard_link(a, dir / "hard.csv");
  fs::create_directory(dir / "sub");
  const std::string stdout_claim = "standard output, which carries the statistics line";
  struct clash {
    std::string trace, metrics, message;
  };
  const std::string link = (dir / "link.csv").string(), hard = (dir / "hard.csv").string();
  const std::string roundabout = (dir / "sub" / ".." / "a.csv").string();
  const std::string later = (dir / "later.json").string(), dangling = (dir / "dangling.json").string();
  auto both = [](const std::string& path) { return "-trace and -metrics both write " + path + "; give each its own file"; };
  const clash cases[] = {
      {a, a, both(a)},
      {a, link, both(a)},
      {hard, a, both(hard)},
      {roundabout, a, both(roundabout)},
      {later, dangling, both(later)},
      // One output written where the other waits to be renamed.
      {a + ".partial", a, both(a + ".partial")},
      {(dir / "t.csv").string(), "/dev/stdout", "-metrics /dev/stdout is the same file as " + stdout_claim},
  };
  for (const clash& c : cases) {
    const auto result = run_lab({"-nox", "-N", "5", "-trace", c.trace, "-metrics", c.metrics});
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_EQ(result.err, fatal(c.message));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(contents(a), "earlier\n");
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
  }
  EXPECT_FALSE(fs::exists(dir / "later.json"));
  const auto progress = run_lab({"-nox", "-N", "5", "-progress", "-trace", "/dev/stderr"});
  EXPECT_EQ(progress.exit_status, 2);
  EXPECT_EQ(progress.err,
            fatal("-trace /dev/stderr is the same file as standard error, which carries the progress line"));

  // A device that mixes nothing up may take both; standard output carries
  // nothing in a run without end, and the metrics may go there.
  const auto null = run_lab({"-nox", "-N", "5", "-trace", "/dev/null", "-metrics", "/dev/null"});
  EXPECT_EQ(null.exit_status, 0) << null.err;
  command_options stop;
  stop.signal_after = std::chrono::milliseconds(300);
  stop.signal_to_send = SIGTERM;
  const auto endless = run_lab({"-nox", "-n", "20", "-metrics", "/dev/stdout"}, stop);
  EXPECT_EQ(endless.exit_status, 143) << endless.err;
  EXPECT_EQ(parse_json(endless.out)["exit_status"].integer(), 143);
}

// A run that fails before its first instant (here a network too large for
// the memory) leaves the earlier run's files as they were; what it could
// write is kept beside them as .partial, complete as far as it goes.
TEST(OutputReliability, AFailureBeforeTheRunKeepsTheEarlierFiles) {
  scratch_directory dir;
  write_file(dir / "m.json", "earlier metrics\n");
  write_file(dir / "t.csv.gz", "earlier trace\n");
  const auto result = run_lab({"-nox", "-n", "1000000000000", "-metrics", (dir / "m.json").string(), "-trace",
                               (dir / "t.csv.gz").string()});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "Fatal error: exception Out_of_memory\n");
  EXPECT_EQ(contents(dir / "m.json"), "earlier metrics\n");
  EXPECT_EQ(contents(dir / "t.csv.gz"), "earlier trace\n");
  const json_value partial = read_json(dir / "m.json.partial");
  EXPECT_EQ(std::get<std::string>(partial["ended"].value), "error");
  EXPECT_EQ(std::get<std::string>(partial["error"].value), "Out_of_memory");
  EXPECT_EQ(partial["exit_status"].integer(), 2);
  EXPECT_EQ(partial["instants"].integer(), 0);
  EXPECT_TRUE(partial["energy"]["remaining"].is_null());
  EXPECT_TRUE(read_trace(dir / "t.csv.gz.partial").empty());  // the header alone, in a whole gzip stream
}

// A fatal error in the middle of a run (an output's disk full, standard
// output failing at the end) completes every output that can still be
// written: the trace ends with a whole instant in a whole gzip stream, the
// metrics summarise that trace and say how the run ended; both are left
// under their .partial names.
TEST(OutputReliability, AFatalErrorMidRunCompletesAndMarksTheOtherOutputs) {
  scratch_directory dir;
  const std::string metrics = (dir / "m.json").string();
  const std::string trace = (dir / "t.csv.gz").string();
  command_options full_stdout;
  full_stdout.stdout_path = "/dev/full";
  const auto at_end = run_lab({"-nox", "-n", "40", "-t", "180", "-N", "3000", "-metrics", metrics, "-trace", trace},
                              full_stdout);
  const std::string lost_statistics = "cannot write the statistics to standard output: No space left on device";
  ASSERT_EQ(at_end.exit_status, 2);
  EXPECT_EQ(at_end.err, fatal(lost_statistics));
  EXPECT_FALSE(fs::exists(metrics));
  EXPECT_FALSE(fs::exists(trace));
  const json_value summary = read_json(metrics + ".partial");
  EXPECT_EQ(std::get<std::string>(summary["ended"].value), "error");
  EXPECT_EQ(std::get<std::string>(summary["error"].value), "Failure(\"" + lost_statistics + "\")");
  EXPECT_EQ(summary["instants"].integer(), 3000);
  const auto events = read_trace(trace + ".partial");
  EXPECT_EQ(events.back().instant, 2999);
  expect_metrics_summarise(events, summary);

  // The trace's own device full: the metrics are still written, and say why.
  const auto trace_lost = run_lab({"-nox", "-n", "40", "-t", "180", "-N", "30000", "-metrics", metrics, "-trace",
                                   "/dev/full"});
  const std::string lost_trace = "cannot write /dev/full: No space left on device";
  ASSERT_EQ(trace_lost.exit_status, 2);
  EXPECT_EQ(trace_lost.err, fatal(lost_trace));
  const json_value cut_short = read_json(metrics + ".partial");
  EXPECT_EQ(std::get<std::string>(cut_short["error"].value), "Failure(\"" + lost_trace + "\")");
  EXPECT_GT(cut_short["instants"].integer(), 0);
  EXPECT_LT(cut_short["instants"].integer(), 30000);
}

// The progress line is only a view: standard error's reader going away
// turns it off, and the run ends as it would have.
TEST(OutputReliability, AProgressLineThatCannotBeWrittenIsTurnedOff) {
  scratch_directory dir;
  command_options reader_gone;
  reader_gone.in_child = [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
  };
  const auto result =
      run_lab({"-nox", "-n", "30", "-t", "200", "-N", "3000", "-progress", "-metrics", (dir / "m.json").string()},
              reader_gone);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_json(dir / "m.json")["instants"].integer(), 3000);
}

// A run whose end is far off shows a time left that is a time, not the
// wrap-around of a number too large for an integer.
TEST(OutputReliability, TheTimeLeftOfARunWithoutAnEndInSightIsClamped) {
  command_options stop;
  stop.signal_after = std::chrono::milliseconds(400);
  stop.signal_to_send = SIGTERM;
  const auto result = run_lab({"-nox", "-n", "20", "-N", "9223372036854775807", "-progress"}, stop);
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_NE(result.err.find("> 99999:59:59 left"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(" -"), std::string::npos) << result.err;
}

// While the files are being made there is nothing to keep: a signal ends
// the program at once (here the metrics FIFO has no reader, so the program
// waits to open it) and removes what it had begun.
TEST(OutputReliability, ASignalDuringTheSetUpEndsTheProgramAtOnce) {
  scratch_directory dir;
  write_file(dir / "t.csv", "earlier\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  command_options stop;
  stop.signal_after = std::chrono::milliseconds(300);
  stop.signal_to_send = SIGTERM;
  stop.time_limit = std::chrono::milliseconds(20000);
  const auto result = run_lab(
      {"-nox", "-N", "100", "-trace", (dir / "t.csv").string(), "-metrics", (dir / "fifo").string()}, stop);
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(contents(dir / "t.csv"), "earlier\n");
  EXPECT_FALSE(fs::exists(dir / "t.csv.partial"));
}

// A shell starts a background job with SIGINT ignored; the lab keeps it so.
TEST(OutputReliability, ASignalIgnoredAtTheStartStaysIgnored) {
  command_options ignored;
  ignored.in_child = [] { signal(SIGINT, SIG_IGN); };
  ignored.signal_after = std::chrono::milliseconds(300);
  ignored.signal_to_send = SIGINT;
  ignored.time_limit = std::chrono::milliseconds(1500);
  const auto result = run_lab({"-nox", "-n", "20"}, ignored);
  EXPECT_TRUE(result.timed_out);
}

// The trace goes to a FIFO whose reader stopped reading: the run is blocked
// in a write. A signal still ends it promptly, and what could not be
// finished is left as .partial, never under its final name.
TEST(OutputReliability, ASignalEndsARunBlockedOnAnOutput) {
  scratch_directory dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  command_options stop;
  stop.signal_after = std::chrono::milliseconds(700);
  stop.signal_to_send = SIGTERM;
  stop.time_limit = std::chrono::milliseconds(10000);
  const auto result =
      run_lab({"-nox", "-n", "100", "-trace", fifo.string(), "-metrics", (dir / "m.json").string()}, stop);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_FALSE(fs::exists(dir / "m.json"));
  EXPECT_TRUE(fs::exists(dir / "m.json.partial"));
  close(reader);
}

// The metrics say how the run ended: by its own end or by a signal (a
// fatal error and the quit key have tests of their own).
TEST(OutputReliability, TheMetricsSayHowTheRunEnded) {
  scratch_directory dir;
  const std::string m = (dir / "m.json").string();
  struct ending {
    std::vector<std::string> words;
    int signal;
    std::string ended;
  };
  const ending cases[] = {
      {{"-N", "300"}, 0, "completed"},
      {{"-until-dead"}, 0, "completed"},
      {{}, SIGINT, "signal"},
  };
  for (const ending& c : cases) {
    std::vector<std::string> words{"-nox", "-n", "20", "-t", "180", "-metrics", m};
    words.insert(words.end(), c.words.begin(), c.words.end());
    command_options options;
    options.signal_after = std::chrono::milliseconds(c.signal ? 300 : 0);
    options.signal_to_send = c.signal;
    const auto result = run_lab(words, options);
    EXPECT_EQ(result.exit_status, c.signal ? 128 + c.signal : 0) << result.err;
    EXPECT_EQ(std::get<std::string>(read_json(m)["ended"].value), c.ended) << c.ended;
  }
}

// -trace-limit: the trace stops with the last whole instant that fits, says
// where it was cut, and never passes the limit; plain or compressed, the
// same text, and the run itself (its metrics) is the same.
TEST(OutputReliability, ATraceLimitCutsTheTraceAtAnInstantAndSaysSo) {
  scratch_directory dir;
  const std::vector<std::string> run = {"-nox", "-n", "30", "-t", "200", "-N", "3000"};
  auto lab = [&](const std::string& trace, const std::string& metrics, std::vector<std::string> extra) {
    std::vector<std::string> words = run;
    words.insert(words.end(), {"-trace", (dir / trace).string(), "-metrics", (dir / metrics).string()});
    words.insert(words.end(), extra.begin(), extra.end());
    const auto result = run_lab(words);
    EXPECT_EQ(result.exit_status, 0) << result.err;
  };
  lab("whole.csv", "whole.json", {});
  const std::string whole = contents(dir / "whole.csv");
  for (const std::size_t limit : {std::size_t{53}, std::size_t{20000}, whole.size() / 2}) {
    lab("cut.csv", "cut.json", {"-trace-limit", std::to_string(limit)});
    lab("cut.csv.gz", "cut_gz.json", {"-trace-limit", std::to_string(limit)});
    const std::string cut = contents(dir / "cut.csv");
    EXPECT_LE(cut.size(), limit);
    const std::size_t last_line = cut.rfind('\n', cut.size() - 2) + 1;
    const std::string instant = cut.substr(last_line, cut.find(',', last_line) - last_line);
    EXPECT_EQ(cut.substr(last_line), instant + ",cut,,,,,\n");
    // Everything before the cut line is the whole trace up to that instant.
    const std::size_t first_left_out = whole.find("\n" + instant + ",") + 1;
    EXPECT_TRUE(cut.substr(0, last_line) == whole.substr(0, first_left_out)) << limit;
    // And one instant more would not have fitted.
    const std::string next = std::to_string(std::stoll(instant) + 1);
    EXPECT_GT(whole.find("\n" + next + ",", first_left_out) + 1 + (next + ",cut,,,,,\n").size(), limit);
    EXPECT_EQ(read_trace(dir / "cut.csv.gz").size(), read_trace(dir / "cut.csv").size());
    EXPECT_EQ(without_run_record(contents(dir / "cut.json")), without_run_record(contents(dir / "whole.json")));
    EXPECT_EQ(without_run_record(contents(dir / "cut_gz.json")), without_run_record(contents(dir / "whole.json")));
  }
  lab("roomy.csv", "roomy.json", {"-trace-limit", std::to_string(whole.size())});
  EXPECT_TRUE(contents(dir / "roomy.csv") == whole);
}

// However long the run, the time series keeps at most 4096 samples: past
// that, every other one goes and the period doubles. The summary is then
// the very one that the final period would have given from the start.
TEST(OutputReliability, TheTimeSeriesStaysBoundedAndSpansTheRun) {
  scratch_directory dir;
  auto metrics_with = [&](const std::string& every, const std::string& name) {
    const auto result = run_lab({"-nox", "-n", "20", "-t", "180", "-noc", "-N", "100000", "-every", every, "-metrics",
                                 (dir / name).string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return contents(dir / name);
  };
  const std::string thinned = metrics_with("1", "thinned.json");
  const json_value series = parse_json(thinned)["time_series"];
  EXPECT_EQ(series["every"].integer(), 32);
  EXPECT_EQ(series["samples"].items().size(), 100000u / 32 + 1);
  EXPECT_TRUE(without_run_record(thinned) == without_run_record(metrics_with("32", "direct.json")));
}

}  // namespace
}  // namespace quorvel::lab::testing
