/*
 * Collects text in memory and passes whole records to an output file, plain or through a gzip
 * stream. The buffer holds the ended records up to `record_start_`, then the unfinished one up to
 * `used_`; `drain` hands the first part to the sink and moves the rest to the front. The sink is
 * chosen once, from the file's name, and either finishes the file or leaves it incomplete.
 * `closed_` keeps the destructor from ending it again.
 */
#include "buffered_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <new>

#include "sim/fatal.hpp"

namespace quorvel::lab {

class buffered_file::sink {
 public:
  explicit sink(const std::string& option, const std::string& path) : out_(option, path) {}
  virtual ~sink() = default;
  /// Writes every byte, or throws.
  virtual void write(const char* data, std::size_t size) = 0;
  /// Ends the stream and puts the file in place; throws.
  virtual void finish() = 0;
  /// Ends the stream as well as it still can and leaves the file incomplete.
  virtual void finish_incomplete() noexcept = 0;
  const output_file& output() const noexcept { return out_; }

 protected:
  output_file out_;
};

namespace {

class plain_sink final : public buffered_file::sink {
 public:
  using sink::sink;
  void write(const char* data, std::size_t size) override { out_.write(data, size); }
  void finish() override { out_.finish(); }
  void finish_incomplete() noexcept override { out_.abandon(); }
};

/// A gzip stream (zlib's fastest level: a trace is written far more often
/// than it is stored), compressed here so that every byte goes through the
/// output's own writes.
class gzip_sink final : public buffered_file::sink {
 public:
  gzip_sink(const std::string& option, const std::string& path)
      : sink(option, path), compressed_(std::make_unique<char[]>(chunk)) {
    // Adding 16 to the window bits (15, a 32 KiB window) asks zlib for a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream_, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~gzip_sink() override { deflateEnd(&stream_); }

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      // zlib counts input in a `uInt`, which may be narrower than `size_t`, so large input goes in
      // pieces of 1 GiB: 2.5 GiB takes three.
      const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      stream_.avail_in = piece;
      deflate_all(Z_NO_FLUSH);
      data += piece;
      size -= piece;
    }
  }
  void finish() override {
    deflate_all(Z_FINISH);
    out_.finish();
  }
  void finish_incomplete() noexcept override {
    try {
      // Drops input left by a write that threw, so that this call only ends the stream.
      stream_.avail_in = 0;
      deflate_all(Z_FINISH);
    } catch (...) {  // the output itself failed: nothing more can reach it
    }
    out_.abandon();
  }

 private:
  static constexpr std::size_t chunk = std::size_t{1} << 18;

  // Repeats while the chunk comes back full, as more output may be waiting, and when finishing
  // until zlib reports the stream's end. 600000 bytes of output leave as 262144, 262144 and 75712.
  void deflate_all(int flush) {
    int status = Z_OK;
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(compressed_.get());
      stream_.avail_out = chunk;
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) throw failure("cannot write " + out_.path() + ": gzip stream error");
      out_.write(compressed_.get(), chunk - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  z_stream stream_{};
  std::unique_ptr<char[]> compressed_;
};

std::unique_ptr<buffered_file::sink> make_sink(const std::string& option, const std::string& path) {
  if (path.ends_with(".gz")) return std::make_unique<gzip_sink>(option, path);
  return std::make_unique<plain_sink>(option, path);
}

}  // namespace

buffered_file::buffered_file(const std::string& option, const std::string& path)
    : sink_(make_sink(option, path)), buffer_(std::make_unique<char[]>(drain_size)) {}

buffered_file::~buffered_file() { close_incomplete(); }

bool buffered_file::direct() const noexcept { return sink_->output().direct(); }

void buffered_file::put_integer(std::int64_t value) {
  char* first = room(longest_number);
  wrote(std::to_chars(first, first + longest_number, value).ptr);
}

void buffered_file::put_float(double value) {
  char* first = room(longest_number);
  wrote(std::to_chars(first, first + longest_number, value, std::chars_format::general, 17).ptr);
}

// Writing out ended records comes first, so the buffer grows only for a long unfinished one. With
// 262144 bytes of capacity, 262000 used and 1000 wanted, it doubles to 524288. Pointers from an
// earlier `room` no longer hold afterwards.
void buffered_file::make_room(std::size_t size) {
  if (record_start_ > 0) drain();
  if (capacity_ - used_ >= size) return;
  const std::size_t larger = std::max(2 * capacity_, used_ + size);
  auto grown = std::make_unique<char[]>(larger);
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = larger;
}

void buffered_file::drain() {
  if (record_start_ == 0) return;
  sink_->write(buffer_.get(), record_start_);
  // The two ranges may overlap, hence `memmove`.
  std::memmove(buffer_.get(), buffer_.get() + record_start_, used_ - record_start_);
  used_ -= record_start_;
  record_start_ = 0;
}

void buffered_file::close() {
  // Set before anything can throw: after a failure the sink is ended below, and the destructor
  // must not do it again.
  closed_ = true;
  try {
    // Text put since the last record's end counts as a record here, and is written too.
    end_record();
    drain();
    sink_->finish();
  } catch (...) {
    sink_->finish_incomplete();
    throw;
  }
}

void buffered_file::close_incomplete() noexcept {
  if (closed_) return;
  closed_ = true;
  drop_unfinished();
  try {
    drain();
  } catch (...) {  // the output failed: what it holds is all there is
  }
  sink_->finish_incomplete();
}

}  // namespace quorvel::lab
