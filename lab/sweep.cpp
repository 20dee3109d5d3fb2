/*
 * Turns a command line into a set of simulator runs, makes them as child processes and sums up
 * their results. The words are first split between the sweep and its runs; the plan is then
 * recorded, the runs already done are dropped, and the others are started a few at a time. A
 * single loop starts, signals and reaps the children. What it learns goes into status files in the
 * run directories, which is how a repeated command finds what is left to do.
 */
#include "sweep.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "aggregate.hpp"
#include "options.hpp"
#include "progress_bar.hpp"
#include "sim/fatal.hpp"
#include "sim/text.hpp"
#include "whole_file.hpp"

extern char** environ;

namespace quorvel::lab {

namespace {

using argument = extra_option::argument;
using clock = std::chrono::steady_clock;

constexpr auto poll_interval = std::chrono::milliseconds(20);
constexpr auto redraw_interval = std::chrono::milliseconds(100);

// Written by the handler and read by the loop in run_locally. A volatile sig_atomic_t is what the
// language lets a handler write; the count never goes back, so the loop can tell how many signals
// it has yet to pass on.
volatile std::sig_atomic_t signals_received = 0;
volatile std::sig_atomic_t last_signal = 0;

// Stores the number before raising the count, so that a loop that sees the new count finds the
// number that goes with it.
extern "C" void note_stop_signal(int number) {
  last_signal = number;
  signals_received = signals_received + 1;
}

void handle_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void say(const std::string& line) {
  // Only a report: a standard error that cannot be written loses no result.
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

/// The sweep's progress line on standard error: runs done out of runs,
/// how many are running and have failed, and the time left, estimated from
/// the runs finished so far. Redrawn at most ten times a second; a report
/// printed meanwhile goes on a line of its own.
class progress_line {
 public:
  progress_line(bool shown, std::size_t runs, std::size_t done_before, std::size_t to_do)
      : shown_(shown), runs_(runs), done_before_(done_before), to_do_(to_do), start_(clock::now()) {}

  void update(std::size_t finished, std::size_t running, std::size_t failed) {
    finished_ = finished;
    running_ = running;
    failed_ = failed;
    if (clock::now() - last_draw_ >= redraw_interval) draw();
  }

  /// Writes `text` (whole lines) above the line.
  void report(const std::string& text) {
    clear();
    say(text);
    if (drawn_) draw();
  }

  void finish() {
    if (!shown_) return;
    draw();
    say("\n");
    drawn_ = false;
  }

 private:
  void clear() {
    if (!drawn_) return;
    std::string blank = "\r";
    blank.append(width_, ' ');
    say(blank + '\r');
  }

  void draw() {
    if (!shown_) return;
    last_draw_ = clock::now();
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    // A failed run counts as finished but not as done: with 4 done before, 3 finished and 1 of
    // those failed, the line shows 6.
    std::string line = "sweep: " + std::to_string(done_before_ + finished_ - failed_) + "/" + std::to_string(runs_) +
                       " runs done, " + std::to_string(running_) + " running";
    if (failed_ > 0) line += ", " + std::to_string(failed_) + " failed";
    // Left out until a run has finished, as there is no rate yet, and once none is left. The rate
    // is elapsed time per finished run, so it takes runs made in parallel into account: 3 of 10
    // finished in 60 seconds gives 20 each and 140 left.
    if (finished_ > 0 && finished_ < to_do_) {
      const double per_run = seconds / static_cast<double>(finished_);
      line += ", " + duration_text(per_run * static_cast<double>(to_do_ - finished_)) + " left";
    }
    // Blank out what is left of a longer previous line.
    const std::size_t width = line.size();
    if (drawn_ && width < width_) line.append(width_ - width, ' ');
    width_ = width;
    say('\r' + line);
    drawn_ = true;
  }

  bool shown_;
  std::size_t runs_, done_before_, to_do_;
  std::size_t finished_ = 0, running_ = 0, failed_ = 0;
  clock::time_point start_, last_draw_{};
  std::size_t width_ = 0;
  bool drawn_ = false;
};

/// A run in its process.
struct started_run {
  pid_t pid;
  sweep_run run;
  std::filesystem::path dir;
};

/// Starts a run: its directory, emptied of an earlier attempt's status and
/// metrics, then the program with its output and errors in their files, in
/// a process group of its own, so that a Ctrl-C meant for the sweep reaches
/// the runs once, from the sweep. A program that cannot be started leaves
/// the reason in the errors and status 127, as a shell would; a directory
/// that cannot be made fails the run the same way. Either way, `not_started`
/// gets the run's outcome, which a directory not made cannot hold.
pid_t start(const std::vector<std::string>& command_line, const std::filesystem::path& run_dir,
            run_outcome& not_started) {
  std::error_code made;
  std::filesystem::create_directories(run_dir, made);
  if (made) {
    not_started = {run_outcome::kind::failed, 127, "cannot create " + run_dir.string() + ": " + made.message() + "\n", {}};
    return -1;
  }
  std::error_code ignored;  // what cannot be removed, the run cannot overwrite: it fails and says so
  std::filesystem::remove(run_dir / run_file::status, ignored);
  std::filesystem::remove(run_dir / run_file::metrics, ignored);
  const std::string output = (run_dir / run_file::output).string();
  const std::string errors = (run_dir / run_file::errors).string();

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The files are opened in the child, so the sweep's own streams are untouched. Input comes from
  // /dev/null so that a run cannot wait on the terminal, and truncation drops the text of an
  // earlier attempt.
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> argv;
  for (const std::string& word : command_line) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) {
    // Written to the files a started run would leave, so that the outcome is read back like that
    // of a run that ended.
    write_whole_file(errors, "cannot start " + command_line[0] + ": " + std::strerror(error) + "\n");
    write_whole_file(run_dir / run_file::status, "127\n");
    not_started = read_run_outcome(run_dir);
    return -1;
  }
  return pid;
}

/// The status of an ended process, as a shell gives it.
int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // Reached only for a process ended by a signal, since waitpid is not asked for stopped ones:
  // SIGTERM, number 15, gives 143.
  return 128 + WTERMSIG(wait_status);
}

// Needs an outcome that holds an exit status. The text always ends with a newline, so that the
// progress line is redrawn on a line of its own.
std::string failure_report(const sweep_plan& plan, const sweep_run& run, const run_outcome& outcome) {
  std::string text = "sweep: run ";
  text += run_name(plan, run) + " failed (exit status " + std::to_string(*outcome.exit_status) + "):\n";
  text += outcome.errors;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

/// Makes `to_do`, `jobs` at a time, until all have ended or a signal came;
/// gives the signal's number, or 0. The runs that could not be started go
/// in `not_started`, by name, with their outcomes.
int run_locally(const std::string& program, const sweep_plan& plan, const std::filesystem::path& dir,
                const std::vector<sweep_run>& to_do, std::size_t jobs, progress_line& progress,
                std::map<std::string, run_outcome>& not_started) {
  handle_stop_signals();
  std::vector<started_run> running;
  std::size_t next = 0, finished = 0, failed = 0;
  int forwarded = 0;
  for (;;) {
    const bool stopping = signals_received > 0;
    while (!stopping && running.size() < jobs && next < to_do.size()) {
      const sweep_run& run = to_do[next++];
      const std::string name = run_name(plan, run);
      const std::filesystem::path run_dir = dir / name;
      run_outcome outcome;
      const pid_t pid = start(run_command_line(program, plan, run, run_dir), run_dir, outcome);
      if (pid > 0) {
        running.push_back(started_run{pid, run, run_dir});
      } else {
        ++finished;
        ++failed;
        progress.report(failure_report(plan, run, outcome));
        not_started.emplace(name, std::move(outcome));
      }
    }
    // Each signal goes on to the runs: the first ends them at the end of an
    // instant, with complete files; a second ends them at once.
    for (; forwarded < signals_received; ++forwarded) {
      // Runs started just above are in the list too, so a signal that came while they were being
      // started still reaches them.
      for (const started_run& r : running) kill(r.pid, last_signal);
    }
    // After a signal the runs not yet started are given up, but those already started are still
    // waited for, so that their status gets written.
    if (running.empty() && (stopping || next == to_do.size())) break;

    int wait_status = 0;
    // Does not block, so that signals and the progress line are attended to while runs go on. A
    // result of 0 or -1 leads to another try after a short sleep.
    const pid_t ended = waitpid(-1, &wait_status, WNOHANG);
    if (ended <= 0) {
      progress.update(finished, running.size(), failed);
      std::this_thread::sleep_for(poll_interval);
      continue;
    }
    for (auto r = running.begin(); r != running.end(); ++r) {
      if (r->pid != ended) continue;
      // Written only once the process has ended. As start removed the old file, a run cut off
      // together with the sweep leaves no status behind.
      write_whole_file(r->dir / run_file::status, std::to_string(exit_status(wait_status)) + "\n");
      const run_outcome outcome = read_run_outcome(r->dir);
      ++finished;
      if (outcome.what == run_outcome::kind::failed) {
        ++failed;
        progress.report(failure_report(plan, r->run, outcome));
      }
      running.erase(r);
      break;
    }
    progress.update(finished, running.size(), failed);
  }
  progress.finish();
  return signals_received > 0 ? static_cast<int>(last_signal) : 0;
}

std::string tally_text(const sweep_tally& tally) {
  std::string text = std::to_string(tally.runs) + " runs: " + std::to_string(tally.done) + " done";
  if (tally.failed > 0) text += ", " + std::to_string(tally.failed) + " failed (kept out of the summary)";
  if (tally.not_finished > 0) text += ", " + std::to_string(tally.not_finished) + " not finished";
  return text;
}

// Only failed runs make the status 1; unfinished ones are just counted in the tally. With
// -aggregate nothing was started, so the map of runs that could not start defaults to empty.
int summarise(const std::filesystem::path& dir, const sweep_plan& plan,
              const std::map<std::string, run_outcome>& not_started = {}) {
  const sweep_tally tally = write_summary(dir, plan, not_started);
  say("sweep: " + tally_text(tally) + "; summary in " + (dir / "summary.csv").string() + " and summary.json\n");
  return tally.failed > 0 ? 1 : 0;
}

std::int64_t positive_jobs(const std::string& word) {
  const auto jobs = read_integer(word);
  if (!jobs || *jobs <= 0) throw failure("-jobs expects a positive number of processes, not " + word);
  return *jobs;
}

}  // namespace

// The actions hold a reference to `request`, so it must outlive the table. Each -sweep adds an
// axis, while a repeated -seeds, -jobs or -out replaces the earlier value.
std::vector<extra_option> sweep_option_table(sweep_request& request) {
  return {
      {"-sweep", argument::text, "<name=v1,v2,...> runs each value of a parameter (repeatable: the cross product)",
       [&request](const std::string& text) {
         sweep_axis axis = read_axis(text);
         for (const sweep_axis& other : request.plan.axes) {
           if (other.name == axis.name) throw failure("-sweep " + text + ": " + axis.name + " is swept twice");
         }
         request.plan.axes.push_back(std::move(axis));
       }},
      {"-seeds", argument::text, "<a:b> runs each point of a sweep with the seeds a to b",
       [&request](const std::string& text) {
         read_seed_range(text, request.plan);
         request.seeds_given = true;
       }},
      {"-jobs", argument::integer, "<j> runs of a sweep made at a time (one per processor)",
       [&request](const std::string& word) { request.jobs = positive_jobs(word); }},
      {"-out", argument::text, "<dir> directory of a sweep: one directory per run, and the summary",
       [&request](const std::string& dir) { request.out = named_path("-out", dir); }},
      {"-print-jobs", argument::none, " prints the command of each run of a sweep instead of making it",
       [&request](const std::string&) { request.print_jobs = true; }},
      {"-aggregate", argument::text, "<dir> makes the summary of a sweep from the runs that are done",
       [&request](const std::string& dir) { request.aggregate = named_path("-aggregate", dir); }},
  };
}

bool read_sweep_request(std::span<const std::string> words, sweep_request& request) {
  // Looked for before any option is applied, so that -help leaves the request untouched and no
  // mistake elsewhere on the line is reported. The bound keeps an empty list of words valid.
  for (const std::string& word : words.subspan(std::min<std::size_t>(1, words.size()))) {
    if (word == "-help" || word == "--help") return false;
  }
  const auto table = sweep_option_table(request);
  bool any = false;
  std::vector<std::string> options;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const extra_option* option = nullptr;
    for (const extra_option& o : table) {
      if (o.name == word) option = &o;
    }
    // Kept for the sweep's own line and not passed on, since each run gets -noprogress. Neither
    // word makes the command a sweep: alone, they leave `any` false.
    if (word == "-progress" || word == "-noprogress") {
      request.progress = word == "-progress";
    } else if (!option) {
      options.push_back(word);
    } else {
      any = true;
      std::string argument;
      if (option->kind != argument::none) {
        if (i + 1 == words.size()) throw failure(word + " needs an argument");
        argument = words[++i];
      }
      option->apply(argument);
    }
  }
  if (!any) return false;
  request.plan.options = std::move(options);
  if (!request.aggregate.empty()) {
    if (words.size() != 3) throw failure("-aggregate " + request.aggregate + " takes no other option");
    return true;
  }
  if (request.out.empty()) throw failure("a sweep needs -out DIR, the directory of its runs and summary");
  if (!request.seeds_given) throw failure("a sweep needs -seeds A:B, the seeds each point runs with");
  // Comes last because it builds the runs' command lines from the seeds and options read above. No
  // -sweep is needed: without an axis the plan has one point, run with each seed.
  check_plan(request.plan);
  return true;
}

int carry_out(const sweep_request& request, const std::string& program) {
  if (!request.aggregate.empty()) {
    const std::filesystem::path dir = request.aggregate;
    return summarise(dir, read_plan(dir));
  }
  const sweep_plan& plan = request.plan;
  // Made absolute so that the run paths in printed commands mean the same from whatever directory
  // they are started.
  const std::filesystem::path dir = std::filesystem::absolute(request.out).lexically_normal();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw failure("cannot create " + dir.string() + ": " + error.message());
  // Only the options must match. Axes and seeds may differ, so that a sweep can be extended in
  // place: going from seeds 1:5 to 1:10 finds the first five under the same names.
  if (std::filesystem::exists(dir / "sweep.json") && read_plan(dir).options != plan.options) {
    throw failure(dir.string() + " holds a sweep made with other options; give another -out, or the same options");
  }
  // Recorded before any run is made, so that -aggregate can read the plan after an interrupted
  // sweep or after printed commands were run by hand.
  write_plan(plan, dir);

  const std::vector<sweep_run> runs = plan.runs();
  std::vector<sweep_run> to_do;
  for (const sweep_run& run : runs) {
    if (read_run_outcome(dir / run_name(plan, run)).what != run_outcome::kind::done) to_do.push_back(run);
  }
  if (request.print_jobs) {
    for (const sweep_run& run : to_do) {
      const std::filesystem::path run_dir = dir / run_name(plan, run);
      std::fputs((run_shell_line(run_command_line(program, plan, run, run_dir), run_dir) + "\n").c_str(), stdout);
    }
    return 0;
  }

  // hardware_concurrency may give 0 when the number is unknown; zero jobs would start nothing and
  // leave the loop waiting for ever.
  const std::size_t jobs = request.jobs ? static_cast<std::size_t>(*request.jobs)
                                        : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  if (to_do.size() < runs.size()) {
    say("sweep: " + std::to_string(runs.size() - to_do.size()) + " of the " + std::to_string(runs.size()) +
        " runs are done already; making the " + std::to_string(to_do.size()) + " others\n");
  }
  progress_line progress(request.progress.value_or(isatty(STDERR_FILENO) == 1), runs.size(),
                         runs.size() - to_do.size(), to_do.size());
  std::map<std::string, run_outcome> not_started;
  const int signal = run_locally(program, plan, dir, to_do, jobs, progress, not_started);
  // Made after a signal as well, so that the runs done so far are summed up; the signal's status
  // then takes the place of this one.
  const int status = summarise(dir, plan, not_started);
  if (signal != 0) {
    say("sweep: interrupted; the same command again makes the runs that are not done\n");
    return 128 + signal;
  }
  return status;
}

std::string this_program(const std::string& argv0) {
  std::error_code error;
  // The link gives the file itself, whatever name or search path started the program; where it
  // cannot be read, argv0 is taken relative to the current directory.
  const auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return target.string();
  return std::filesystem::absolute(argv0).string();
}

}  // namespace quorvel::lab
