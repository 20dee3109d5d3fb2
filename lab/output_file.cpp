#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int cause) {
  throw failure("cannot " + what + " " + path + ": " + std::strerror(cause));
}

/// A file that an output or a standard stream takes.
struct claimed_file {
  std::string who;  // "-trace t.csv", "standard output, which carries ..."
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool shareable = false;  // a character device that is not a terminal
  std::string place;       // the final name, symbolic links resolved; empty if none
  std::string partial;     // where it is written until it is finished; empty if direct
  bool alive = true;
};

std::vector<claimed_file>& claims() {
  static std::vector<claimed_file> all;
  return all;
}

bool same_file(const claimed_file& a, const claimed_file& b) {
  if (a.known && b.known && a.device == b.device && a.inode == b.inode && !(a.shareable && b.shareable)) return true;
  auto same_name = [](const std::string& x, const std::string& y) { return !x.empty() && x == y; };
  return same_name(a.place, b.place) || same_name(a.place, b.partial) || same_name(a.partial, b.place);
}

void identify(claimed_file& c, const struct stat& s, bool terminal) {
  c.known = true;
  c.device = s.st_dev;
  c.inode = s.st_ino;
  c.shareable = S_ISCHR(s.st_mode) && !terminal;
}

/// Records `c`, or throws if it is the same file as one already claimed.
int claim(claimed_file c) {
  for (const claimed_file& other : claims()) {
    if (other.alive && same_file(c, other)) throw failure(c.who + " is the same file as " + other.who);
  }
  claims().push_back(std::move(c));
  return static_cast<int>(claims().size()) - 1;
}

// The .partial names of the outputs alive, for a signal handler to remove.
constexpr std::size_t most_outputs = 64;
std::array<std::atomic<const char*>, most_outputs> partial_names{};

void note_partial(int index, const std::string& partial) {
  if (static_cast<std::size_t>(index) < most_outputs) partial_names[static_cast<std::size_t>(index)] = partial.c_str();
}

void forget_partial(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < most_outputs) {
    partial_names[static_cast<std::size_t>(index)] = nullptr;
  }
}

/// Names that stand for a file opened elsewhere (/dev/stdout, /dev/fd/3,
/// /proc/self/fd/1) or for a device: never renamed.
bool system_name(const std::filesystem::path& path) {
  const std::string name = std::filesystem::absolute(path).lexically_normal().string();
  return name.starts_with("/dev/") || name.starts_with("/proc/");
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) noexcept {
  sigset_t pipe_signal, saved, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipe_signal, &saved);
  int error = 0;
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  if (error == EPIPE && !already_pending) {
    const timespec at_once{};
    sigtimedwait(&pipe_signal, nullptr, &at_once);  // the SIGPIPE this write raised, blocked: dropped
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return error;
}

output_file::output_file(const std::string& option, const std::string& path) : option_(option), path_(path) {
  claimed_file c;
  c.who = option + " " + path;
  struct stat s {};
  const bool exists = ::stat(path.c_str(), &s) == 0;
  if (system_name(path) || (exists && !S_ISREG(s.st_mode))) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) fail("open", path_, errno);
    if (::fstat(fd_, &s) == 0) identify(c, s, isatty(fd_) == 1);
    try {
      claim_ = claim(std::move(c));
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
    return;
  }
  // A read-only file stays as it is, although a rename could replace it.
  if (exists && ::access(path.c_str(), W_OK) != 0) fail("open", path_, errno);
  final_ = std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
  partial_ = final_ + ".partial";
  c.place = final_;
  c.partial = partial_;
  if (exists) identify(c, s, false);
  claim_ = claim(std::move(c));
  ::unlink(partial_.c_str());  // a previous run's, or nothing; O_EXCL below refuses anything left
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int cause = errno;
    claims()[static_cast<std::size_t>(claim_)].alive = false;
    fail("open", path_, cause);
  }
  note_partial(claim_, partial_);
}

output_file::~output_file() {
  abandon();
  if (claim_ >= 0) claims()[static_cast<std::size_t>(claim_)].alive = false;
}

void output_file::write(const char* data, std::size_t size) {
  if (const int cause = write_all(fd_, data, size)) fail("write", path_, cause);
}

void output_file::finish() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  forget_partial(claim_);
  if (::close(fd) != 0) fail("write", path_, errno);
  if (!direct() && std::rename(partial_.c_str(), final_.c_str()) != 0) fail("rename " + partial_ + " to", path_, errno);
}

void output_file::abandon() noexcept {
  if (fd_ < 0) return;
  forget_partial(claim_);
  ::close(fd_);
  fd_ = -1;
}

void output_file::claim_standard_stream(int fd, const std::string& what) {
  claimed_file c;
  c.who = what;
  struct stat s {};
  if (::fstat(fd, &s) != 0) return;  // closed: nothing to share
  identify(c, s, isatty(fd) == 1);
  claim(std::move(c));
}

void output_file::remove_partial_files() noexcept {
  for (const auto& name : partial_names) {
    if (const char* partial = name.load()) ::unlink(partial);
  }
}

}  // namespace quorvel::lab
