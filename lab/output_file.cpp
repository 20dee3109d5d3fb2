#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int cause) {
  throw failure("cannot " + what + " " + path + ": " + std::strerror(cause));
}

/// A file that an output or a standard stream takes.
struct claimed_file {
  std::string option;  // "-trace", or for a standard stream "standard output, which carries ..."
  std::string path;    // as given; empty for a standard stream
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool shareable = false;  // a character device that is not a terminal
  std::string place;       // the final name, symbolic links resolved; empty if none
  std::string partial;     // where it is written until it is finished; empty if direct
  bool alive = true;
};

std::vector<claimed_file>& claims() {
  static auto* all = new std::vector<claimed_file>;  // never destroyed: outputs may outlive static objects
  return *all;
}

/// The refusal of `c`, which is the same file as `earlier`.
failure clash(const claimed_file& c, const claimed_file& earlier) {
  if (earlier.path.empty()) return failure(c.option + " " + c.path + " is the same file as " + earlier.option);
  return failure(earlier.option + " and " + c.option + " both write " + earlier.path + "; give each its own file");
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

void check_against_claims(const claimed_file& c) {
  for (const claimed_file& other : claims()) {
    if (other.alive && same_file(c, other)) throw clash(c, other);
  }
}

/// Records `c`, or throws if it is the same file as one already claimed.
int claim(claimed_file c) {
  check_against_claims(c);
  auto& all = claims();
  // The place of an output that has gone, so that the list stays as long as the most outputs at once.
  const auto free = std::find_if(all.begin(), all.end(), [](const claimed_file& other) { return !other.alive; });
  if (free != all.end()) {
    *free = std::move(c);
    return static_cast<int>(free - all.begin());
  }
  all.push_back(std::move(c));
  return static_cast<int>(all.size()) - 1;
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

/// Where a regular output ends up: its name with every symbolic link
/// followed, even one whose target does not exist yet.
std::filesystem::path final_place(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::path place = fs::absolute(path);
  for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(place)); ++links) {
    const fs::path target = fs::read_symlink(place);
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  return fs::weakly_canonical(place);
}

/// What the output `path` would take, found without opening it for writing.
claimed_file describe(const std::string& option, const std::string& path) {
  claimed_file c;
  c.option = option;
  c.path = path;
  struct stat s {};
  const bool exists = ::stat(path.c_str(), &s) == 0;
  if (system_name(path) || (exists && !S_ISREG(s.st_mode))) {
    if (!exists) return c;  // the open will say why
    bool terminal = false;
    if (S_ISCHR(s.st_mode)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      terminal = fd >= 0 && isatty(fd) == 1;
      if (fd >= 0) ::close(fd);
    }
    identify(c, s, terminal);
    return c;
  }
  c.place = final_place(path).string();
  c.partial = c.place + ".partial";
  if (exists) identify(c, s, false);
  return c;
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
  claimed_file c = describe(option, path);
  final_ = c.place;
  partial_ = c.partial;
  claim_ = claim(std::move(c));
  try {
    if (direct()) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } else {
      // A read-only file stays as it is, although a rename could replace it.
      if (::access(final_.c_str(), W_OK) != 0 && errno != ENOENT) fail("open", path_, errno);
      ::unlink(partial_.c_str());  // a previous run's, or nothing; O_EXCL below refuses anything left
      fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) fail("open", path_, errno);
  } catch (...) {
    claims()[static_cast<std::size_t>(claim_)].alive = false;
    throw;
  }
  if (!direct()) note_partial(claim_, partial_);
}

void output_file::refuse_same_files(const std::vector<std::pair<std::string, std::string>>& outputs) {
  std::vector<claimed_file> planned;
  for (const auto& [option, path] : outputs) {
    claimed_file c = describe(option, path);
    for (const claimed_file& other : planned) {
      if (same_file(c, other)) throw clash(c, other);
    }
    check_against_claims(c);
    planned.push_back(std::move(c));
  }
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
  c.option = what;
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
