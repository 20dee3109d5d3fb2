/*
 * Writes and reads whole files, turning a failed step of a read into a `failure` that names the
 * path.
 */
#include "whole_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_file.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int cause) {
  throw failure("cannot " + what + " " + path.string() + ": " + std::strerror(cause));
}

}  // namespace

void write_whole_file(const std::filesystem::path& path, const std::string& text) {
  output_file file("the file", path.string());
  file.write(text.data(), text.size());
  file.finish();
}

// Reading stops once the text is longer than `limit`, by one 16384-byte buffer at most, so that an
// endless input ends too.
std::string read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) fail("open", path, errno);
  std::string text;
  char buffer[1 << 14];
  std::size_t n;
  while (text.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  // Saved before `fclose`, which may change `errno`.
  const int cause = errno;
  std::fclose(file);
  if (failed) fail("read", path, cause);
  if (text.size() > limit) {
    throw failure("cannot read " + path.string() + ": more than " + std::to_string(limit) + " bytes");
  }
  return text;
}

}  // namespace quorvel::lab
