#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "output_file.hpp"

namespace quorvel::lab {

/// A text output (an `output_file`) written through one large buffer,
/// gzip-compressed when its name ends in ".gz". Numbers are formatted
/// straight into the buffer, so a line costs no allocation and no stream.
///
/// The text is a sequence of records (the trace's instants, the lines of a
/// JSON document): bytes reach the file only once their record has ended,
/// some 256 KiB at a time, so that a file cut short (`close_incomplete`)
/// still ends at a record's end. The buffer grows to hold the longest
/// record. Every failure to open or write is thrown as a `failure` that
/// names the file.
class buffered_file {
 public:
  /// Creates the output (see `output_file`); `option` names it in messages.
  buffered_file(const std::string& option, const std::string& path);
  buffered_file(const buffered_file&) = delete;
  buffered_file& operator=(const buffered_file&) = delete;
  /// Leaves an output that was not closed incomplete.
  ~buffered_file();

  void put(std::string_view text) {
    if (text.size() > capacity_ - used_) make_room(text.size());
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == capacity_) make_room(1);
    buffer_[used_++] = c;
  }
  /// Room for up to `most` bytes, to be written in place from the pointer it
  /// gives; `wrote` then says where they end. One test for a whole line,
  /// where `put` tests and copies piece by piece.
  char* room(std::size_t most) {
    if (capacity_ - used_ < most) make_room(most);
    return buffer_.get() + used_;
  }
  void wrote(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  /// In decimal, with a minus sign when negative.
  void put_integer(std::int64_t value);
  /// As printf's "%.17g", which reads back as the very same double.
  void put_float(double value);

  /// Ends the record: what was put so far may be written.
  void end_record() {
    ended_ += used_ - record_start_;
    record_start_ = used_;
    if (used_ >= drain_size) drain();
  }
  /// The bytes put since the last record ended.
  std::size_t unfinished_size() const noexcept { return used_ - record_start_; }
  /// Forgets the bytes put since the last record ended.
  void drop_unfinished() noexcept { used_ = record_start_; }
  /// The bytes of every record ended so far, written or not (uncompressed).
  std::uint64_t ended_size() const noexcept { return ended_; }

  /// Writes everything and puts the file in place, complete. Nothing may be
  /// put after.
  void close();
  /// Writes the records that ended (not the unfinished one), ends a gzip
  /// stream properly and leaves the file marked incomplete (see
  /// `output_file::abandon`). Never throws: the program is failing already.
  void close_incomplete() noexcept;

  /// Whether the bytes go straight to the final name (see `output_file::direct`).
  bool direct() const noexcept;

  /// Where the bytes go: the output itself, or a gzip stream into it.
  class sink;

 private:
  static constexpr std::size_t drain_size = std::size_t{1} << 18;
  /// Room for the longest number that `put_integer` or `put_float` writes.
  static constexpr std::size_t longest_number = 32;

  void make_room(std::size_t size);
  /// Writes the ended records.
  void drain();

  std::unique_ptr<sink> sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = drain_size;
  std::size_t used_ = 0;
  std::size_t record_start_ = 0;  // where the unfinished record starts in the buffer
  std::uint64_t ended_ = 0;
  bool closed_ = false;
};

}  // namespace quorvel::lab
