// What observing a run costs: `quorvel -nox -N 20000` against the same
// simulator built with its observation points compiled out, and the lab
// with no file, with a trace and metrics, and with a compressed trace. Each
// case runs the program itself, start-up and output included, and counts
// the processor time it used (user and system), which other work on the
// machine disturbs less than the wall clock. The repetitions of the cases
// are interleaved at random, so that a change in the machine's load falls
// on all of them alike; compare the medians. Where the linker happens to
// place the kernel's instant loop can move a program's time by a third on
// its own: a gap between two programs that stays when both are built with
// -falign-functions=64 is a cost, one that goes away is not.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// Runs a program to its end with its standard output thrown away; gives
/// the processor time it used, in seconds.
double run(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (auto& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run " + program);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const std::vector<std::string> default_run = {"-nox", "-N", "20000"};

std::string scratch(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

void program(benchmark::State& state, const std::string& path, const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = default_run;
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  for (auto _ : state) state.SetIterationTime(run(path, arguments));
}

void simulator_unobserved(benchmark::State& state) { program(state, QUORVEL_UNOBSERVED_EXE, {}); }
void simulator(benchmark::State& state) { program(state, QUORVEL_EXE, {}); }
void lab_without_files(benchmark::State& state) { program(state, QUORVEL_LAB_EXE, {}); }
void lab_trace_and_metrics(benchmark::State& state) {
  program(state, QUORVEL_LAB_EXE,
          {"-trace", scratch("quorvel-bench-trace.csv"), "-metrics", scratch("quorvel-bench-metrics.json")});
}
void lab_compressed_trace(benchmark::State& state) {
  program(state, QUORVEL_LAB_EXE,
          {"-trace", scratch("quorvel-bench-trace.csv.gz"), "-metrics", scratch("quorvel-bench-metrics.json")});
}

/// A run lasts long enough to be timed alone; its median over several is the figure.
void one_run_per_repetition(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(simulator_unobserved)->Apply(one_run_per_repetition);
BENCHMARK(simulator)->Apply(one_run_per_repetition);
BENCHMARK(lab_without_files)->Apply(one_run_per_repetition);
BENCHMARK(lab_trace_and_metrics)->Apply(one_run_per_repetition);
BENCHMARK(lab_compressed_trace)->Apply(one_run_per_repetition);

int main(int argc, char** argv) {
  std::vector<char*> words(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  words.insert(words.begin() + 1, interleave);  // a flag given on the command line still wins
  int count = static_cast<int>(words.size());
  benchmark::Initialize(&count, words.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"quorvel-bench-trace.csv", "quorvel-bench-trace.csv.gz", "quorvel-bench-metrics.json"}) {
    std::filesystem::remove(scratch(name));
  }
}
