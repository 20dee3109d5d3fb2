// quorvel-lab as a program: its command line, its files when a run is
// interrupted or cannot write them, and that instruments leave the run as it is.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "lab_support.hpp"
#include "summary_check_support.hpp"

namespace quorvel::lab::testing {
namespace {

using quorvel::testing::command_options;
using quorvel::testing::quorvel_executable;
using quorvel::testing::run_command;

TEST(LabCommand, RunsLikeTheSimulatorWithItsOwnOptionsListedAfterItsOptions) {
  const auto simulator = run_command(quorvel_executable(), {"-nox", "-N", "5"});
  const auto lab = run_lab({"-nox", "-N", "5"});
  ASSERT_EQ(lab.exit_status, 0) << lab.err;
  EXPECT_EQ(lab.err, "");
  const auto expected = statistics_fields(simulator.out);
  const auto got = statistics_fields(lab.out);
  ASSERT_EQ(got.size(), 9u) << lab.out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
            std::vector<std::string>(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(lab.out.back(), '\n');
  EXPECT_EQ(lab.out[lab.out.size() - 2], '\t');

  const std::string usage = run_command(quorvel_executable(), {"-help"}).out;
  const std::string lab_usage = run_lab({"-help"}).out;
  const std::string builtin = "  -help ";
  const std::string own = lab_usage.substr(usage.find(builtin), lab_usage.size() - usage.size());
  EXPECT_EQ(lab_usage, usage.substr(0, usage.find(builtin)) + own + usage.substr(usage.find(builtin)));
  for (const char* option :
       {"  -trace <file> ", "  -trace-limit <bytes> ", "  -metrics <file> ", "  -every <k> ", "  -mac <name> ",
        "  -progress  ", "  -noprogress  "}) {
    EXPECT_NE(own.find(option), std::string::npos) << option;
  }
}

TEST(LabCommand, RefusesABadPeriodLikeAnyBadArgument) {
  const auto word = run_lab({"-nox", "-N", "5", "-every", "often"});
  EXPECT_EQ(word.exit_status, 2);
  EXPECT_EQ(word.err.substr(0, word.err.find('\n')),
            quorvel::testing::lab_executable() + ": wrong argument `often'; option `-every' expects an integer.");
  for (const std::string period : {"0", "-5"}) {
    const auto result = run_lab({"-nox", "-N", "5", "-every", period});
    EXPECT_EQ(result.exit_status, 2) << period;
    EXPECT_EQ(result.err,
              "Fatal error: exception Failure(\"-every expects a positive number of instants, not " + period + "\")\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(LabCommand, RefusesAnUnknownMac) {
  const auto unknown = run_lab({"-nox", "-N", "5", "-mac", "csma"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.err, "Fatal error: exception Failure(\"-mac expects one of lpl, always-on, not csma\")\n");
  EXPECT_EQ(unknown.out, "");
}

// The instruments only watch: a run with a trace, plain or compressed, is
// the very same run as one without (the metrics agree byte for byte but for
// the run's record, which holds the command line and a clock reading), and
// both traces are the same text.
TEST(LabCommand, TracingLeavesTheRunAsItIs) {
  const std::vector<std::string> run = {"-nox", "-n", "60", "-t", "200", "-N", "6000", "-every", "250"};
  scratch_directory dir;
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> words = run;
    words.insert(words.end(), extra.begin(), extra.end());
    const auto result = run_lab(words);
    EXPECT_EQ(result.exit_status, 0) << result.err;
  };
  with({"-metrics", (dir / "alone.json").string()});
  with({"-metrics", (dir / "traced.json").string(), "-trace", (dir / "trace.csv").string()});
  with({"-trace", (dir / "trace.csv.gz").string(), "-metrics", (dir / "compressed.json").string()});

  const std::string alone = without_run_record(contents(dir / "alone.json"));
  const json_value metrics = parse_json(alone);
  EXPECT_GT(metrics["energy"]["deaths"].integer(), 0);
  EXPECT_GT(metrics["alerts"]["sent"].integer(), 0);
  EXPECT_EQ(without_run_record(contents(dir / "traced.json")), alone);
  EXPECT_EQ(without_run_record(contents(dir / "compressed.json")), alone);

  const auto plain = read_trace(dir / "trace.csv");
  const auto compressed = read_trace(dir / "trace.csv.gz");
  ASSERT_EQ(plain.size(), compressed.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    EXPECT_TRUE(plain[k].instant == compressed[k].instant && plain[k].event == compressed[k].event &&
                plain[k].info == compressed[k].info)
        << "line " << k + 2;
  }
}

// An unbounded run ends at the end of an instant on SIGINT or SIGTERM and
// still leaves a whole trace (a gzip stream closed properly) and metrics
// that summarise it.
TEST(LabCommand, AnInterruptedRunLeavesCompleteFiles) {
  struct stop {
    int signal;
    int status;
  };
  for (const stop s : {stop{SIGINT, 130}, stop{SIGTERM, 143}}) {
    command_options options;
    options.signal_after = std::chrono::milliseconds(700);
    options.signal_to_send = s.signal;
    const recorded_run run = record({"-nox", "-n", "60", "-t", "200", "-every", "50"}, true, options);
    ASSERT_EQ(run.result.exit_status, s.status) << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.metrics["exit_status"].integer(), s.status);
    EXPECT_GT(run.metrics["instants"].integer(), 0);
    expect_metrics_summarise(run.trace, run.metrics);
  }
}

// A file that cannot be opened, or whose bytes a full device refuses, is a
// fatal error: never a run that claims success and lost its output. An
// empty name is no file either.
TEST(LabCommand, AFileThatCannotBeWrittenIsAFatalError) {
  scratch_directory dir;
  const std::string missing = (dir / "missing" / "file").string();
  struct unwritable {
    std::string option, path, cause;
  };
  const unwritable cases[] = {
      {"-trace", "/dev/full", "cannot write /dev/full: No space left on device"},
      {"-metrics", "/dev/full", "cannot write /dev/full: No space left on device"},
      {"-trace", missing + ".csv", "cannot open " + missing + ".csv: No such file or directory"},
      {"-trace", missing + ".csv.gz", "cannot open " + missing + ".csv.gz: No such file or directory"},
      {"-metrics", missing + ".json", "cannot open " + missing + ".json: No such file or directory"},
      {"-trace", dir.path().string(), "cannot open " + dir.path().string() + ": Is a directory"},
      {"-trace", "", "-trace expects a path, not an empty word"},
      {"-metrics", "", "-metrics expects a path, not an empty word"},
      {"-replay", "", "-replay expects a path, not an empty word"},
  };
  for (const unwritable& c : cases) {
    const auto result = run_lab({"-nox", "-N", "300", c.option, c.path});
    EXPECT_EQ(result.exit_status, 2) << c.option << " " << c.path;
    EXPECT_EQ(result.err, "Fatal error: exception Failure(\"" + c.cause + "\")\n");
  }
}

// Two outputs in one file, or an output over an input, would lose one of
// them: refused before the run, the input left as it was.
TEST(LabCommand, NoOutputSharesAFileWithAnotherOrWithAnInput) {
  scratch_directory dir;
  const std::string out = (dir / "out").string(), positions = (dir / "p.csv").string(),
                    config = (dir / "c.toml").string(), linked = (dir / "linked").string();
  const std::string placement = "node_id,x,y\n0,1,1\n1,2,2\n";
  std::ofstream(positions) << placement;
  std::ofstream(config) << "period = 50\n";
  std::ofstream(out) << "";
  std::filesystem::create_hard_link(out, linked);
  struct shared {
    std::vector<std::string> options;
    std::string error;
  };
  const shared cases[] = {
      {{"-trace", out, "-metrics", out}, "-trace and -metrics both write " + out + "; give each its own file"},
      {{"-trace", out, "-metrics", (dir / "." / "out").string()}, "-trace and -metrics both write"},
      {{"-trace", linked, "-metrics", out}, "-trace and -metrics both write"},
      {{"-positions", positions, "-trace", positions},
       "-trace " + positions + " would overwrite the file that -positions reads"},
      {{"-config", config, "-metrics", config}, "-metrics " + config + " would overwrite the file that -config reads"},
  };
  for (const shared& c : cases) {
    std::vector<std::string> words = {"-nox", "-N", "30"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const auto result = run_lab(words);
    EXPECT_EQ(result.exit_status, 2) << c.error;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  }
  EXPECT_EQ(contents(positions), placement);
  EXPECT_EQ(contents(config), "period = 50\n");

  const std::string recorded = (dir / "run.json").string();
  ASSERT_EQ(run_lab({"-nox", "-n", "5", "-N", "30", "-metrics", recorded}).exit_status, 0);
  const std::string record = contents(recorded);
  const auto over_replay = run_lab({"-replay", recorded, "-metrics", recorded});
  EXPECT_EQ(over_replay.exit_status, 2);
  EXPECT_NE(over_replay.err.find("-metrics " + recorded + " would overwrite the file that -replay reads"),
            std::string::npos)
      << over_replay.err;
  EXPECT_EQ(contents(recorded), record);

  // What is no regular file takes any number of outputs.
  EXPECT_EQ(run_lab({"-nox", "-n", "5", "-N", "30", "-trace", "/dev/null", "-metrics", "/dev/null"}).exit_status, 0);
}

TEST(LabCommand, DrawsProgressOnStandardErrorOnlyWhenAsked) {
  const auto asked = run_lab({"-nox", "-n", "20", "-N", "400", "-progress"});
  ASSERT_EQ(asked.exit_status, 0) << asked.err;
  EXPECT_NE(asked.err.find("400/400 instants"), std::string::npos) << asked.err;
  EXPECT_NE(asked.err.find("100%"), std::string::npos) << asked.err;
  EXPECT_EQ(asked.err.back(), '\n');
  EXPECT_EQ(statistics_fields(asked.out).size(), 9u);

  // Standard error is a pipe here, so no line by default.
  EXPECT_EQ(run_lab({"-nox", "-n", "20", "-N", "400"}).err, "");
  EXPECT_EQ(run_lab({"-nox", "-n", "20", "-N", "400", "-progress", "-noprogress"}).err, "");

  command_options options;
  options.signal_after = std::chrono::milliseconds(400);
  options.signal_to_send = SIGINT;
  const auto unbounded = run_lab({"-nox", "-n", "20", "-progress"}, options);
  EXPECT_EQ(unbounded.exit_status, 130);
  EXPECT_NE(unbounded.err.find(" instants/s"), std::string::npos) << unbounded.err;
  EXPECT_EQ(unbounded.err.back(), '\n');
}

}  // namespace
}  // namespace quorvel::lab::testing
