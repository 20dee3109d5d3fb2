// Sweeps: many runs of quorvel-lab, made here J at a time or by any engine
// from the printed commands, and summarised over their seeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "lab/sweep_plan.hpp"
#include "lab_support.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab::testing {
namespace {

using quorvel::testing::command_options;
using quorvel::testing::command_result;
using quorvel::testing::run_command;

/// Small runs, the cloud over the field from the start so that alerts are
/// sent and consumed.
const std::vector<std::string> small_runs = {"-t", "200", "-N", "3000", "-every", "500",
                                             "-set", "cloud_start_x=100", "-set", "cloud_start_y=100"};

// The options under test come first and the small run options after them, so a sweep made through
// here is bounded by -N 3000. A test about the missing bound or a missing -out calls run_lab
// directly.
command_result sweep(const std::vector<std::string>& sweep_options, const command_options& options = {}) {
  std::vector<std::string> words = sweep_options;
  words.insert(words.end(), small_runs.begin(), small_runs.end());
  return run_lab(words, options);
}

command_result shell(const std::string& line) { return run_command("/bin/sh", {"-c", line}); }

// A final newline adds no empty entry, so a text of two finished lines gives two entries, while an
// empty line in the middle is kept. The counts of printed jobs rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The expected names fix the order of the runs: the seed varies slowest, then the first axis, and
// the last axis fastest, which gives 2 x 2 x 3 = 12 runs. Values are named by what they are worth,
// 5.0 as 5 and 1e1 as 10.
TEST(SweepPlan, RunsTheCrossProductSeedBySeedInDirectoriesNamedByTheirPoint) {
  sweep_plan plan;
  plan.axes = {read_axis("nb_nodes=100,200"), read_axis("initial_energy=5.0,2.5,1e1")};
  read_seed_range("3:4", plan);
  plan.options = {"-N", "100", "-trace", "t.csv", "-snapshot", "last.png", "-film", "run.mp4", "-player", "run.html"};
  const auto runs = plan.runs();
  std::vector<std::string> names;
  for (const sweep_run& run : runs) names.push_back(run_name(plan, run));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "nb_nodes=100,initial_energy=5,seed=3", "nb_nodes=100,initial_energy=2.5,seed=3",
                       "nb_nodes=100,initial_energy=10,seed=3", "nb_nodes=200,initial_energy=5,seed=3",
                       "nb_nodes=200,initial_energy=2.5,seed=3", "nb_nodes=200,initial_energy=10,seed=3",
                       "nb_nodes=100,initial_energy=5,seed=4", "nb_nodes=100,initial_energy=2.5,seed=4",
                       "nb_nodes=100,initial_energy=10,seed=4", "nb_nodes=200,initial_energy=5,seed=4",
                       "nb_nodes=200,initial_energy=2.5,seed=4", "nb_nodes=200,initial_energy=10,seed=4"}));
  // The second run has seed 3, 100 nodes and energy 2.5. Bare file names given to -trace,
  // -snapshot, -film and -player gain the run's directory, so that runs do not overwrite each
  // other's files, while -N 100 passes unchanged.
  EXPECT_EQ(run_command_line("lab", plan, runs[1], "out/r"),
            (std::vector<std::string>{"lab", "-nox", "-noprogress", "-N", "100", "-trace", "out/r/t.csv", "-snapshot",
                                      "out/r/last.png", "-film", "out/r/run.mp4", "-player", "out/r/run.html", "-set",
                                      "nb_nodes=100", "-set",
                                      "initial_energy=2.5", "-seed", "3", "-metrics", "out/r/metrics.json"}));

  // A lone number is a range of one seed, and a plan without axes still has one empty point, hence
  // one run.
  sweep_plan seeds_only;
  read_seed_range("7", seeds_only);
  ASSERT_EQ(seeds_only.runs().size(), 1u);
  EXPECT_EQ(run_name(seeds_only, seeds_only.runs()[0]), "seed=7");

  sweep_plan last_seeds;
  // The range ends at the greatest 64-bit integer, where a loop that steps past the last seed
  // before it stops would overflow.
  read_seed_range("9223372036854775806:9223372036854775807", last_seeds);
  EXPECT_EQ(last_seeds.seeds(), (std::vector<std::int64_t>{9223372036854775806, 9223372036854775807}));
}

TEST(SweepPlan, MakesAtMostAMillionRuns) {
  // Six axes of ten values make 10^6 = 1000000 points: one seed fills the limit exactly and a
  // second goes beyond it.
  const std::vector<std::string> million_points = {
      "period=10,20,30,40,50,60,70,80,90,100", "backoff_max=1,2,3,4,5,6,7,8,9,10",
      "packet_length=1,2,3,4,5,6,7,8,9,10",    "ack_length=1,2,3,4,5,6,7,8,9,10",
      "wakeup_jitter=1,2,3,4,5,6,7,8,9,10",    "gust_bound=1,2,3,4,5,6,7,8,9,10"};
  struct size_case {
    std::vector<std::string> axes;
    std::string seeds;
    bool fits;
  };
  // The first three cases land exactly on 1000000 runs and are accepted, so the limit is
  // inclusive; 2 x 500001 = 1000002 is just above it. The widest seed range holds 2^64 seeds, a
  // count that would wrap to 0 in 64 bits, and it has to be refused all the same.
  const size_case cases[] = {
      {{"nb_nodes=40"}, "1:1000000", true},
      {{"nb_nodes=40,50"}, "1:500000", true},
      {million_points, "1", true},
      {{}, "1:1000001", false},
      {{"nb_nodes=40,50"}, "1:500001", false},
      {{"nb_nodes=40"}, "-9223372036854775808:9223372036854775807", false},
      {million_points, "1:2", false},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.axes) + " -seeds " + c.seeds);
    sweep_plan plan;
    for (const std::string& axis : c.axes) plan.axes.push_back(read_axis(axis));
    read_seed_range(c.seeds, plan);
    // A plan that is too big is reported by an exception, so the expectation after the call is
    // reached only when the plan was accepted, and the one in the handler only when it was
    // refused.
    try {
      check_size(plan);
      EXPECT_TRUE(c.fits);
    } catch (const quorvel::failure& e) {
      EXPECT_FALSE(c.fits) << e.what();
      EXPECT_EQ(std::string(e.what()).substr(0, 45), "the sweep would make more than 1000000 runs (");
    }
  }
}

TEST(SweepPlan, ShellQuotingReadsBackAsTheSameWords) {
  const std::vector<std::string> words = {"plain", "two words", "it's", "'", "$HOME", "a\\b", "*", "", "x=1,y"};
  // printf reuses its format for the remaining arguments and so prints one line per word. A word
  // that the shell splits or expands would change the lines. No word may hold a newline, since the
  // output is cut there.
  std::string line = "printf '%s\\n'";
  for (const std::string& word : words) {
    line += ' ';
    line += shell_quoted(word);
  }
  const command_result printed = shell(line);
  ASSERT_EQ(printed.exit_status, 0) << printed.err;
  EXPECT_EQ(lines(printed.out), words);
}

/// The rows of a summary.csv, each cut at its commas.
std::vector<std::vector<std::string>> csv_rows(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines(contents(path))) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    // getline gives no last cell after a final comma: "60,sd," yields only two. The empty third
    // cell is added here so that a row keeps its number of columns.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    rows.push_back(cells);
  }
  return rows;
}

// The same sweep made here with -jobs and by GNU parallel from -print-jobs,
// then summarised by -aggregate, gives the same summary, byte for byte; and
// the summary says what the runs' metrics say.
TEST(Sweep, MadeHereOrThroughGnuParallelItGivesTheSameSummary) {
  if (shell("command -v parallel").exit_status != 0) GTEST_SKIP() << "GNU parallel is not installed";
  scratch_directory dir;
  // Two values on each of two axes and three seeds make 12 runs. The trace name holds spaces and
  // an apostrophe, so the printed commands work only if it is quoted.
  const std::vector<std::string> options = {"-sweep", "nb_nodes=40,60", "-sweep", "preamble_length=52,104",
                                            "-seeds", "1:3", "-trace", "trace of it's.csv"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), options.begin(), options.end());
    return more;
  };
  const auto local = sweep(with({"-jobs", "3", "-out", (dir / "local").string()}));
  ASSERT_EQ(local.exit_status, 0) << local.err;
  EXPECT_EQ(local.out, "");

  const auto printed = sweep(with({"-print-jobs", "-out", (dir / "parallel").string()}));
  ASSERT_EQ(printed.exit_status, 0) << printed.err;
  ASSERT_EQ(lines(printed.out).size(), 12u);
  scratch_directory jobs;
  {
    // The inner block closes the stream, which writes out its buffer before parallel reads the
    // file.
    std::ofstream file(jobs / "jobs.txt");
    file << printed.out;
  }
  // parallel takes each line of its input as one command for a shell; --will-cite keeps its
  // citation notice quiet. The commands only make the runs, and the summary is left to -aggregate.
  const auto engine = shell("parallel --will-cite -j 3 < " + shell_quoted((jobs / "jobs.txt").string()));
  ASSERT_EQ(engine.exit_status, 0) << engine.err;
  const auto aggregated = run_lab({"-aggregate", (dir / "parallel").string()});
  ASSERT_EQ(aggregated.exit_status, 0) << aggregated.err;

  for (const char* file : {"summary.csv", "summary.json"}) {
    EXPECT_EQ(contents(dir / "local" / file), contents(dir / "parallel" / file)) << file;
  }
  const std::string run = "nb_nodes=60,preamble_length=104,seed=2";
  EXPECT_FALSE(read_trace(dir / "parallel" / run / "trace of it's.csv").empty());

  // One row per point and metric, the swept parameters first.
  const auto rows = csv_rows(dir / "local" / "summary.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"nb_nodes", "preamble_length", "metric", "n", "mean", "sd", "ci95_low",
                                               "ci95_high"}));
  const json_value summary = read_json(dir / "local" / "summary.json");
  const std::size_t metrics = summary["metrics"].items().size();
  // One header row, then a row for each metric at each of the 2 x 2 = 4 points; the seeds add no
  // rows because the statistics are taken over them.
  EXPECT_EQ(rows.size(), 1 + 4 * metrics);
  EXPECT_EQ(summary["runs"]["done"].integer(), 12);

  // The alerts sent by nb_nodes=60, preamble_length=104, over seeds 1 to 3.
  std::vector<double> sent;
  // The statistics are worked out afresh from the metrics of the three runs. With counts of 4, 6
  // and 8, for example, the mean is 6, the squares add up to 8, and dividing by n - 1 = 2 gives an
  // sd of 2.
  for (int seed = 1; seed <= 3; ++seed) {
    const auto m = read_json(dir / "local" / ("nb_nodes=60,preamble_length=104,seed=" + std::to_string(seed)) /
                             "metrics.json");
    sent.push_back(m["alerts"]["sent"].number());
  }
  const double mean = (sent[0] + sent[1] + sent[2]) / 3;
  EXPECT_GT(mean, 0);
  double squares = 0;
  for (const double x : sent) squares += (x - mean) * (x - mean);
  const double sd = std::sqrt(squares / 2);
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
    return r[0] == "60" && r[1] == "104" && r[2] == "alerts.sent";
  });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)[3], "3");
  EXPECT_DOUBLE_EQ(std::stod((*row)[4]), mean);
  EXPECT_NEAR(std::stod((*row)[5]), sd, 1e-12 * (1 + sd));
  // The factor is the 97.5 % quantile of Student's t with n - 1 = 2 degrees of freedom, which
  // gives a two-sided 95 % interval; another number of seeds needs another factor. Counts of 4, 6
  // and 8 give 6 plus or minus 4.97, from about 1.03 to 10.97.
  EXPECT_NEAR(std::stod((*row)[6]), mean - 4.302652729749464 * sd / std::sqrt(3.0), 1e-9 * (1 + mean));
  EXPECT_NEAR(std::stod((*row)[7]), mean + 4.302652729749464 * sd / std::sqrt(3.0), 1e-9 * (1 + mean));
}

// A run that fails is reported with its point, seed and errors, and kept
// out of the summary, which lists it; the sweep made again into the same
// directory makes only the runs that are not done.
// A run whose directory cannot be made (a file is in its place) fails like
// any other: reported at once, counted in the summary, and the sweep goes on.
TEST(Sweep, ARunWhoseDirectoryCannotBeMadeFailsAndTheOthersAreMade) {
  scratch_directory dir;
  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  const auto blocked = out / "nb_nodes=60,seed=2";
  // The regular file takes the exact name that the run's directory would have. The temporary
  // stream closes at the end of the statement, so the file is complete before the sweep starts.
  std::ofstream(blocked) << "not a directory\n";
  const auto result = sweep({"-sweep", "nb_nodes=60", "-seeds", "1:3", "-jobs", "2", "-out", out.string()});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  // The system's own wording follows the colon and can differ between platforms, so the
  // comparisons stop there.
  const std::string reason = "cannot create " + blocked.string() + ": ";
  EXPECT_NE(result.err.find("sweep: run nb_nodes=60,seed=2 failed (exit status 127):\n" + reason), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("3 runs: 2 done, 1 failed (kept out of the summary)"), std::string::npos) << result.err;
  const json_value summary = read_json(out / "summary.json");
  EXPECT_EQ(summary["runs"]["done"].integer(), 2);
  ASSERT_EQ(summary["failed"].items().size(), 1u);
  const json_value& failed = summary["failed"].items()[0];
  EXPECT_EQ(std::get<std::string>(failed["run"].value), "nb_nodes=60,seed=2");
  EXPECT_EQ(failed["seed"].integer(), 2);
  EXPECT_EQ(failed["exit_status"].integer(), 127);
  EXPECT_EQ(std::get<std::string>(failed["errors"].value).substr(0, reason.size()), reason);
  EXPECT_EQ(contents(blocked), "not a directory\n");
}

TEST(Sweep, FailedRunsAreReportedKeptOutAndMadeAgainWithWhatIsMissing) {
  scratch_directory dir;
  const std::string out = (dir / "out").string();
  // A request for 10^14 nodes ends in Out_of_memory, so both seeds of that point fail while both
  // seeds with 60 nodes succeed: 4 runs, 2 done and 2 failed.
  const std::vector<std::string> options = {"-sweep", "nb_nodes=60,100000000000000", "-seeds", "1:2",
                                            "-jobs", "2", "-out", out};
  const auto first = sweep(options);
  EXPECT_EQ(first.exit_status, 1) << first.err;
  for (const char* seed : {"1", "2"}) {
    EXPECT_NE(first.err.find(std::string("sweep: run nb_nodes=100000000000000,seed=") + seed +
                             " failed (exit status 2):\nFatal error: exception Out_of_memory\n"),
              std::string::npos)
        << first.err;
  }
  EXPECT_NE(first.err.find("4 runs: 2 done, 2 failed (kept out of the summary)"), std::string::npos) << first.err;

  const json_value summary = read_json(dir / "out" / "summary.json");
  EXPECT_EQ(summary["runs"]["done"].integer(), 2);
  EXPECT_EQ(summary["runs"]["failed"].integer(), 2);
  ASSERT_EQ(summary["failed"].items().size(), 2u);
  const json_value& failed = summary["failed"].items()[0];
  EXPECT_EQ(std::get<std::string>(failed["run"].value), "nb_nodes=100000000000000,seed=1");
  EXPECT_EQ(failed["exit_status"].integer(), 2);
  EXPECT_EQ(std::get<std::string>(failed["errors"].value), "Fatal error: exception Out_of_memory\n");
  // With a single axis the columns are nb_nodes, metric and n, so row[2] is the number of runs
  // behind a row. It must be 0 where both runs failed and 2 where both were made; the header row
  // matches neither branch.
  for (const auto& row : csv_rows(dir / "out" / "summary.csv")) {
    if (row[0] == "100000000000000") {
      EXPECT_EQ(row[2], "0") << row[1];
    } else if (row[0] == "60" && (row[1] == "instants" || row[1] == "alerts.sent")) {
      EXPECT_EQ(row[2], "2") << row[1];
    }
  }

  // Only the failed runs, and one whose metrics are gone, are made again.
  const auto kept = dir / "out" / "nb_nodes=60,seed=1" / "metrics.json";
  const std::string kept_metrics = contents(kept);
  // A run made again could write the same bytes, so equal contents would not prove that it was
  // left alone; the write time tells the two apart.
  const auto kept_time = std::filesystem::last_write_time(kept);
  // Without its metrics.json a run no longer counts as done, even though its directory is still
  // there.
  std::filesystem::remove(dir / "out" / "nb_nodes=60,seed=2" / "metrics.json");
  std::vector<std::string> print = options;
  print.push_back("-print-jobs");
  const auto printed = sweep(print);
  ASSERT_EQ(printed.exit_status, 0) << printed.err;
  const auto jobs = lines(printed.out);
  ASSERT_EQ(jobs.size(), 3u);
  for (const char* run : {"/nb_nodes=60,seed=2/", "/nb_nodes=100000000000000,seed=1/", "/nb_nodes=100000000000000,seed=2/"}) {
    // The slashes on both sides tie the match to a whole directory name, and count_if counts
    // lines, so a command that names its directory more than once still counts as one.
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [&](const std::string& job) { return job.find(run) != std::string::npos; }), 1) << run;
  }

  // The status is 1 again because the two oversized runs fail again; the run whose metrics were
  // removed succeeds, which brings the done runs back to 2.
  const auto again = sweep(options);
  EXPECT_EQ(again.exit_status, 1) << again.err;
  EXPECT_NE(again.err.find("sweep: 1 of the 4 runs are done already; making the 3 others\n"), std::string::npos)
      << again.err;
  EXPECT_EQ(contents(kept), kept_metrics);
  EXPECT_EQ(std::filesystem::last_write_time(kept), kept_time);
  EXPECT_EQ(read_json(dir / "out" / "summary.json")["runs"]["done"].integer(), 2);

  // Whole metrics of another shape are no done run: the summary says so and goes on.
  std::ofstream(kept) << "{ \"exit_status\": 0, \"nodes\": 5 }\n";
  // -aggregate makes no run, so the reshaped file stays in place and its run joins the failed
  // ones: 1 done, 3 failed. It is the first run of the plan and so heads the list.
  const auto reshaped = run_lab({"-aggregate", out});
  EXPECT_EQ(reshaped.exit_status, 1) << reshaped.err;
  const json_value after = read_json(dir / "out" / "summary.json");
  EXPECT_EQ(after["runs"]["done"].integer(), 1);
  ASSERT_EQ(after["failed"].items().size(), 3u);
  EXPECT_EQ(after["failed"].items()[0]["run"].text(), "nb_nodes=60,seed=1");
  EXPECT_EQ(after["failed"].items()[0]["errors"].text(), "exit status 0, but no complete metrics");
}

// SIGINT ends every run (at the end of an instant once it has started) and
// the sweep with status 130; the runs cut short are not finished (nor
// failed) in the summary.
TEST(Sweep, AnInterruptedSweepSaysWhatIsNotFinished) {
  scratch_directory dir;
  command_options options;
  // The signal has to arrive once the first two runs have started and before they end; the
  // 1000000000 instants asked for below keep them busy far beyond 1500 ms.
  options.signal_after = std::chrono::milliseconds(1500);
  options.signal_to_send = SIGINT;
  const auto result = run_lab({"-sweep", "nb_nodes=20", "-seeds", "1:3", "-jobs", "2", "-out",
                               (dir / "out").string(), "-t", "100", "-N", "1000000000"},
                              options);
  EXPECT_EQ(result.exit_status, 130) << result.err;
  EXPECT_NE(result.err.find("3 runs: 0 done, 3 not finished"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("failed"), std::string::npos) << result.err;
  const json_value summary = read_json(dir / "out" / "summary.json");
  // Two runs are cut short and, with -jobs 2, the third is still waiting; both kinds count as not
  // finished. The waiting one has not even a directory.
  EXPECT_EQ(summary["runs"]["not_finished"].integer(), 3);
  EXPECT_EQ(summary["not_finished"].items().size(), 3u);
  EXPECT_EQ(contents(dir / "out" / "nb_nodes=20,seed=1" / "exit_status"), "130\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "nb_nodes=20,seed=3"));
}

TEST(Sweep, BadSweepOptionsAreClearErrors) {
  struct bad {
    std::vector<std::string> words;
    std::string message;
  };
  // The reasons behind some cases: a repeated value would give two runs the same directory; 40.0
  // is refused for an integer parameter even though it equals 40; -n sets nb_nodes as well and so
  // clashes with the axis; a trace named metrics.json, exit_status or .. would collide with what
  // the run's directory already has.
  const std::vector<bad> cases = {
      {{"-sweep", "bogus=1,2", "-seeds", "1:2"}, "-sweep bogus=1,2: there is no parameter named bogus"},
      {{"-sweep", "nb_nodes=", "-seeds", "1:2"}, "-sweep nb_nodes=: no values for nb_nodes"},
      {{"-sweep", "nb_nodes=40,,60", "-seeds", "1:2"}, "an empty value in the list of nb_nodes"},
      {{"-sweep", "nb_nodes=40,40.0", "-seeds", "1:2"}, "nb_nodes must be an integer of at least 2"},
      {{"-sweep", "period=50,50", "-seeds", "1:2"}, "period=50 is given twice"},
      {{"-sweep", "nb_nodes=40", "-seeds", "5:1"}, "-seeds 5:1: the first seed is greater than the last"},
      {{"-sweep", "nb_nodes=40", "-seeds", "one:two"}, "-seeds one:two: `one' is not an integer"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:"}, "-seeds 1:: `' is not an integer"},
      {{"-sweep", "nb_nodes=40"}, "a sweep needs -seeds A:B"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-jobs", "0"}, "-jobs expects a positive number of processes, not 0"},
      {{"-sweep", "seed=1,2", "-seeds", "1:2"}, "the seeds are swept with -seeds A:B"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-set", "nb_nodes=50"}, "nb_nodes is both swept and set"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-n", "50"}, "run nb_nodes=40,seed=1: nb_nodes is set both"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-metrics", "m.json"}, "-metrics cannot be given to a sweep: the sweep gives"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-replay", "m.json"}, "-replay cannot be given to a sweep"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-trace", "a/t.csv"}, "-trace names a file written in each run's"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-trace", "metrics.json"},
       "-trace metrics.json: in a sweep, each run's directory has its own metrics.json; give another name"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-trace", "exit_status"}, "has its own exit_status"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-trace", ".."}, "has its own .."},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-frames", "a/f"}, "-frames names a file written in each run's"},
      {{"-sweep", "nb_nodes=40", "-seeds", "1:2", "-frobnicate"}, "unknown option `-frobnicate'"},
  };
  scratch_directory dir;
  for (const bad& b : cases) {
    std::vector<std::string> words = b.words;
    // -out is added to each case so that the refusal comes from the mistake under test and not
    // from a missing directory.
    words.insert(words.end(), {"-out", (dir / "out").string()});
    const auto result = sweep(words);
    EXPECT_EQ(result.exit_status, 2) << b.message;
    EXPECT_NE(result.err.find(b.message), std::string::npos) << result.err;
  }
  const auto unbounded = run_lab({"-seeds", "1:2", "-out", (dir / "out").string()});
  EXPECT_EQ(unbounded.exit_status, 2);
  EXPECT_NE(unbounded.err.find("the runs of a sweep must end: give -N, -until-dead or -until-alerts"),
            std::string::npos)
      << unbounded.err;
  const auto nowhere = run_lab({"-sweep", "nb_nodes=40", "-seeds", "1:2", "-N", "10"});
  EXPECT_EQ(nowhere.exit_status, 2);
  EXPECT_NE(nowhere.err.find("a sweep needs -out DIR"), std::string::npos) << nowhere.err;
  // Refused options must leave nothing on disk. The check has to stay ahead of the last sweeps of
  // this test, which do create this directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  for (const std::string option : {"-out", "-aggregate"}) {
    const auto unnamed = run_lab({"-sweep", "nb_nodes=40", "-seeds", "1:2", "-N", "10", option, ""});
    EXPECT_EQ(unnamed.exit_status, 2);
    EXPECT_NE(unnamed.err.find(option + " expects a path, not an empty word"), std::string::npos) << unnamed.err;
  }

  const auto not_a_sweep = run_lab({"-aggregate", dir.path().string()});
  EXPECT_EQ(not_a_sweep.exit_status, 2);
  EXPECT_NE(not_a_sweep.err.find("holds no sweep (no sweep.json)"), std::string::npos) << not_a_sweep.err;

  // An edited plan is read back as the options that made it would be.
  const std::pair<std::string, std::string> edited_plans[] = {
      {R"({"axes": [{"name": "bogus", "values": ["1"]}], "seeds": {"first": 1, "last": 1}, "options": []})",
       "there is no parameter named bogus"},
      {R"({"axes": [{"name": "nb_nodes", "values": ["../x"]}], "seeds": {"first": 1, "last": 1}, "options": []})",
       "nb_nodes must be an integer of at least 2"},
      {R"({"axes": [{"name": "nb_nodes", "values": ["40.0"]}], "seeds": {"first": 1, "last": 1}, "options": []})",
       "nb_nodes must be an integer of at least 2"},
      {R"({"axes": [], "seeds": {"first": 2, "last": 1}, "options": []})", "the first seed is greater than the last"},
      {R"({"axes": [], "seeds": {"first": 1, "last": 9223372036854775807}, "options": []})",
       "the sweep would make more than 1000000 runs"},
  };
  // Each plan replaces the previous one, since opening the stream truncates the file. Axis values,
  // seed order and size are checked again on reading, so 9223372036854775807 seeds are refused
  // here just as too many are on the command line.
  for (const auto& [plan, message] : edited_plans) {
    std::filesystem::create_directories(dir / "edited");
    std::ofstream(dir / "edited" / "sweep.json") << plan;
    const auto edited = run_lab({"-aggregate", (dir / "edited").string()});
    EXPECT_EQ(edited.exit_status, 2) << plan;
    EXPECT_NE(edited.err.find("sweep.json is not the plan of a sweep: "), std::string::npos) << edited.err;
    EXPECT_NE(edited.err.find(message), std::string::npos) << edited.err;
  }

  // A directory keeps the sweep it was made for.
  ASSERT_EQ(sweep({"-seeds", "1:1", "-out", (dir / "out").string(), "-n", "60"}).exit_status, 0);
  const auto other = sweep({"-seeds", "1:1", "-out", (dir / "out").string(), "-n", "50"});
  EXPECT_EQ(other.exit_status, 2);
  EXPECT_NE(other.err.find("holds a sweep made with other options"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace quorvel::lab::testing
