#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::lab {

/// One output of a run (the trace, the metrics...), from its creation to its
/// end, written so that a file under its final name is always whole.
///
/// A regular file (or a name that does not exist yet) is written as
/// `NAME.partial` beside its final name and renamed into place by `finish`:
/// a run that fails never destroys an earlier run's file, and `abandon`
/// leaves what was written under `NAME.partial`. Anything else (a pipe, a
/// FIFO, a terminal, a device, a name in /dev or /proc such as /dev/stdout)
/// is written directly.
///
/// Every output is checked, when it is made, against every other one alive
/// and against the standard streams claimed by `claim_standard_stream`: two
/// that are the same file (the same name, a link to it, or the same device
/// and inode) are refused. A character device that is not a terminal
/// (/dev/null) mixes nothing up and may be shared.
///
/// Writes never raise SIGPIPE: a reader that has gone is a failure like a
/// full disk. Every failure is thrown as a `failure` naming the file. Costs
/// one system call per write and two to three per write to a pipe.
class output_file {
 public:
  /// `option` names the output in messages ("-trace").
  output_file(const std::string& option, const std::string& path);
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  /// Abandons the output if it was neither finished nor abandoned.
  ~output_file();

  /// Writes every byte, or throws.
  void write(const char* data, std::size_t size);
  /// Closes the file and renames it into place; throws if any of it failed.
  void finish();
  /// Closes the file and leaves it as `NAME.partial` (a regular file), or
  /// just closes it. Never throws; does nothing once the output has ended.
  void abandon() noexcept;

  /// The name as given.
  const std::string& path() const noexcept { return path_; }
  /// Whether the bytes go straight to the final name (not a regular file).
  bool direct() const noexcept { return partial_.empty(); }

  /// Throws, as making them would, if two of `outputs` (option, name) are
  /// the same file or one is the same as a file claimed already: for a set
  /// of outputs to be refused before any of them is created.
  static void refuse_same_files(const std::vector<std::pair<std::string, std::string>>& outputs);

  /// Claims standard output or standard error (`fd`) for the text that
  /// `what` describes, so that no output may be the same file. Lasts until
  /// the program ends.
  static void claim_standard_stream(int fd, const std::string& what);

  /// Removes the `.partial` files of every output alive. Async-signal-safe:
  /// for a signal handler ending the program before anything is worth keeping.
  static void remove_partial_files() noexcept;

 private:
  std::string option_;
  std::string path_;     // as given
  std::string final_;    // where a regular file goes in the end
  std::string partial_;  // where it is written until then; empty when direct
  int fd_ = -1;
  int claim_ = -1;  // index of this output among the claimed files
};

/// Writes every byte to `fd`, retrying after interruptions. A reader that
/// has gone gives EPIPE, never SIGPIPE. Returns 0 or the error number.
int write_all(int fd, const char* data, std::size_t size) noexcept;

}  // namespace quorvel::lab
