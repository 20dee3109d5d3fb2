#include "buffered_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "sim/fatal.hpp"

namespace quorvel::lab {

class buffered_file::sink {
 public:
  virtual ~sink() = default;
  /// Writes every byte, or throws.
  virtual void write(const char* data, std::size_t size) = 0;
  /// Closes the file, reporting any write that failed on the way; throws.
  virtual void close() = 0;
};

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, const std::string& cause) {
  throw failure(std::string("cannot ") + what + " " + path + ": " + cause);
}

class plain_sink final : public buffered_file::sink {
 public:
  explicit plain_sink(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("open", path_, std::strerror(errno));
  }
  ~plain_sink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        fail("write", path_, std::strerror(errno));
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }

  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("write", path_, std::strerror(errno));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class gzip_sink final : public buffered_file::sink {
 public:
  explicit gzip_sink(const std::string& path) : path_(path) {
    errno = 0;
    file_ = gzopen(path.c_str(), "wb1");  // the fastest level: a trace is written far more often than it is stored
    if (!file_) fail("open", path_, errno != 0 ? std::strerror(errno) : "out of memory");
  }
  ~gzip_sink() override {
    if (file_) gzclose(file_);
  }

  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
      if (gzwrite(file_, data, chunk) != static_cast<int>(chunk)) fail("write", path_, error());
      data += chunk;
      size -= chunk;
    }
  }

  void close() override {
    gzFile file = file_;
    file_ = nullptr;
    errno = 0;
    const int status = gzclose(file);
    if (status == Z_ERRNO) fail("write", path_, std::strerror(errno));
    if (status != Z_OK) fail("write", path_, "gzip stream error " + std::to_string(status));
  }

 private:
  std::string error() const {
    int code = Z_OK;
    const char* message = gzerror(file_, &code);
    return code == Z_ERRNO ? std::strerror(errno) : message;
  }

  std::string path_;
  gzFile file_ = nullptr;
};

bool compressed(const std::string& path) { return path.ends_with(".gz"); }

}  // namespace

buffered_file::buffered_file(const std::string& path)
    : sink_(compressed(path) ? std::unique_ptr<sink>(std::make_unique<gzip_sink>(path))
                             : std::unique_ptr<sink>(std::make_unique<plain_sink>(path))),
      buffer_(std::make_unique<char[]>(capacity)) {}

buffered_file::~buffered_file() = default;

void buffered_file::put_integer(std::int64_t value) {
  char* first = reserve_number();
  used_ = static_cast<std::size_t>(std::to_chars(first, first + longest_number, value).ptr - buffer_.get());
}

void buffered_file::put_float(double value) {
  char* first = reserve_number();
  const auto end = std::to_chars(first, first + longest_number, value, std::chars_format::general, 17).ptr;
  used_ = static_cast<std::size_t>(end - buffer_.get());
}

void buffered_file::put_large(std::string_view text) {
  drain();
  if (text.size() > capacity) {
    sink_->write(text.data(), text.size());
  } else {
    put(text);
  }
}

void buffered_file::drain() {
  if (used_ > 0) sink_->write(buffer_.get(), used_);
  used_ = 0;
}

void buffered_file::close() {
  drain();
  sink_->close();
}

}  // namespace quorvel::lab
