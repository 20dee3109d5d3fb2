/*
 * Forks a child, polls it until it ends or runs out of time, and only then reads its standard
 * error, which goes to a temporary file so that a child writing much cannot block on a full pipe.
 */
#include "child_support.hpp"

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/command.hpp"

namespace quorvel::testing {

child_outcome run_prepared(const std::vector<std::string>& arguments, const std::function<void()>& prepare,
                           std::chrono::milliseconds time_limit) {
  FILE* err_file = tmpfile();
  if (!err_file) throw std::runtime_error("tmpfile failed");
  std::vector<std::string> words{quorvel_executable()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fileno(err_file), 2);
    // An ignored signal stays ignored across execv, so the default is restored first; `prepare`
    // comes after and may choose otherwise.
    signal(SIGPIPE, SIG_DFL);
    prepare();
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit leaves the stdio buffers copied from the parent
    // unflushed.
    _exit(127);
  }

  child_outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() - start >= time_limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (!outcome.timed_out && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);

  // The child wrote through the same file offset, which now stands past its output.
  rewind(err_file);
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, err_file)) > 0;) outcome.err.append(buffer, n);
  fclose(err_file);
  return outcome;
}

}  // namespace quorvel::testing
