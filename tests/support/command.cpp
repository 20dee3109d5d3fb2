/*
 * Runs a program in a forked child with its standard streams on pipes, and collects its output and
 * its end. The parent feeds the input first, then polls both output pipes until they close or the
 * time limit passes, and finally reaps the child to learn its exit status or signal.
 */
#include "command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quorvel::testing {

namespace {

void close_on_exec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

command_result run_command(const std::string& program, const std::vector<std::string>& arguments,
                           const command_options& options) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) throw std::runtime_error("pipe failed");
  // The parent's ends must vanish at exec: a program holding a copy of in[1] would never see the
  // end of its own input.
  for (int fd : {out[0], err[0], in[1]}) close_on_exec(fd);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers refer to the strings in words, which must therefore stay unchanged until execv.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    if (!options.stdout_path.empty()) {
      const int fd = open(options.stdout_path.c_str(), O_WRONLY);
      // Failures in the child show up as exit statuses: 126 here, 127 when execv fails.
      if (fd < 0) _exit(126);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    for (int fd : {out[1], err[1], in[0]}) close(fd);
    // An ignored signal stays ignored across fork and exec, and the parent ignores SIGPIPE from
    // its first run on.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& name : options.unset) unsetenv(name.c_str());
    for (const auto& assignment : options.environment) {
      // Splits at the first equals sign, so A=b=c sets A to b=c.
      const auto equals = assignment.find('=');
      setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    }
    if (options.in_child) options.in_child();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held these write ends, its reads would never reach end of file.
  close(out[1]);
  close(err[1]);
  close(in[0]);

  // Feed the input, then read both outputs until the program ends.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t ignored = write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(in[1]);

  command_result result;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (options.signal_to_send != 0 && !signalled && options.signal_after.count() > 0 && elapsed >= options.signal_after) {
      kill(pid, options.signal_to_send);
      signalled = true;
    }
    if (elapsed >= options.time_limit) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // The 20 ms timeout brings the loop back to the signal and time checks even when the program
    // is silent.
    if (poll(fds, 2, 20) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  // Retries when a signal interrupts the wait; after a timeout, this collects the killed child.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string quorvel_executable() { return QUORVEL_EXE; }

#ifdef QUORVEL_LAB_EXE
std::string lab_executable() { return QUORVEL_LAB_EXE; }
#else
std::string lab_executable() { return {}; }
#endif

}  // namespace quorvel::testing
