#include "player_file.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "player_page.hpp"
#include "stop_on_signal.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

constexpr std::string_view trace_element = R"(<script id="embedded-trace" type="application/octet-stream">)";

/// Appends the base64 text of `size` bytes (RFC 4648, with padding).
void put_base64(buffered_file& out, const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = unsigned{data[i]} << 16 | unsigned{data[i + 1]} << 8 | data[i + 2];
    const char four[] = {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
    out.put(std::string_view{four, 4});
  }
  if (i == size) return;
  const unsigned v = unsigned{data[i]} << 16 | (i + 1 < size ? unsigned{data[i + 1]} << 8 : 0);
  const char last[] = {digits[v >> 18], digits[v >> 12 & 63], i + 1 < size ? digits[v >> 6 & 63] : '=', '='};
  out.put(std::string_view{last, 4});
}

/// A new empty file in $TMPDIR (or /tmp) for the trace of the page at
/// `page_path`: its own, so that no other file is replaced there.
std::string reserve_temporary_trace(const std::string& page_path) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
  constexpr std::string_view suffix = ".csv.gz";
  std::string name = dir + "/quorvel-player-XXXXXX" + std::string(suffix);
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw failure("cannot create the trace of -player " + page_path + " in " + dir + ": " + std::strerror(errno));
  }
  ::close(fd);
  return name;
}

}  // namespace

player_file::player_file(const std::string& page_path)
    : page_("-player", page_path),
      trace_path_(page_.direct() ? reserve_temporary_trace(page_path) : page_path + ".trace.tmp.gz") {}

player_file::~player_file() { remove_trace(); }

void player_file::remove_trace() noexcept {
  std::remove(trace_path_.c_str());
  std::remove((trace_path_ + ".partial").c_str());
}

void player_file::end_of_run(int) {
  begun_ = true;
  write_page(trace_path_);
  page_.close();
  remove_trace();  // of no use outside the page
}

// The trace, added before, has been left incomplete as `.partial` unless it
// was complete already.
void player_file::fatal_error(const std::string&) {
  if (!begun_) {
    begun_ = true;
    const std::string partial = trace_path_ + ".partial";
    try {
      write_page(std::filesystem::exists(partial) ? partial : trace_path_);
    } catch (...) {  // the page or the trace failed: what reached the page stays
    }
  }
  page_.close_incomplete();
  remove_trace();
}

void player_file::write_page(const std::string& trace) {
  const std::string_view page = player_page();
  const std::size_t at = page.find(trace_element);
  if (at == std::string_view::npos) throw failure("the player page has no place for the trace");
  const std::size_t inside = at + trace_element.size();
  page_.put(page.substr(0, inside));

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(trace.c_str(), "rb"), std::fclose);
  if (!in) throw failure("cannot read " + trace + ": " + std::strerror(errno));
  // A multiple of 3 bytes, so that only the last block is padded.
  std::array<unsigned char, 3 * 65536> block;
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
    put_base64(page_, block.data(), got);
    page_.end_record();                   // written as it goes, in bounded memory
    stop_on_signal::still_progressing();  // a long trace is not a blocked output
  }
  if (std::ferror(in.get())) throw failure("cannot read " + trace + ": " + std::strerror(errno));

  page_.put(page.substr(inside));
  page_.end_record();
}

}  // namespace quorvel::lab
