#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::lab {

/// A text file written through one large buffer, gzip-compressed when its
/// name ends in ".gz". Numbers are formatted straight into the buffer, so a
/// line costs no allocation and no stream; the file itself is written once
/// per 256 KiB. Every failure to open, write or close the file is thrown as
/// a `failure` that names it: output is never lost silently. A file that is
/// destroyed without `close` is closed without a report (the program is
/// already failing then).
class buffered_file {
 public:
  /// Creates the file, or empties it if it exists.
  explicit buffered_file(const std::string& path);
  buffered_file(const buffered_file&) = delete;
  buffered_file& operator=(const buffered_file&) = delete;
  ~buffered_file();

  void put(std::string_view text) {
    if (text.size() > capacity - used_) return put_large(text);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == capacity) drain();
    buffer_[used_++] = c;
  }
  /// In decimal, with a minus sign when negative.
  void put_integer(std::int64_t value);
  /// As printf's "%.17g", which reads back as the very same double.
  void put_float(double value);

  /// Writes what is buffered and closes the file. Nothing may be put after.
  void close();

  /// Where the bytes go: the file itself, or a gzip stream into it.
  class sink;

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 18;
  /// Room for the longest number that `put_integer` or `put_float` writes.
  static constexpr std::size_t longest_number = 32;

  void put_large(std::string_view text);
  char* reserve_number() {
    if (capacity - used_ < longest_number) drain();
    return buffer_.get() + used_;
  }
  void drain();

  std::unique_ptr<sink> sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace quorvel::lab
