/*
 * Makes a film by piping raw pixels to a child ffmpeg process. The constructor starts the child
 * with the pipe as its standard input, each added frame is written row by row, and finishing
 * closes the pipe and collects the exit status. The pipe and the process id go back to -1 once
 * closed or collected, so the destructor cleans up only what is left.
 */
#include "film.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/fatal.hpp"

extern char** environ;

namespace quorvel::lab {

namespace {

/// Cairo's pixels are native 32-bit 0xAARRGGBB words: their bytes, as ffmpeg names them.
constexpr const char* pixel_format = std::endian::native == std::endian::little ? "bgra" : "argb";

}  // namespace

film::film(const std::string& path, int width, int height, std::int64_t rate)
    : path_(path), width_(width), height_(height) {
  int ends[2];
  // Close-on-exec keeps ffmpeg from inheriting the writing end: holding it, ffmpeg would never see
  // the end of its input. The copy that dup2 puts on standard input does not carry the flag and
  // stays open.
  if (pipe2(ends, O_CLOEXEC) != 0) throw failure("cannot make a pipe to ffmpeg: " + std::string(std::strerror(errno)));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string frames_per_second = std::to_string(rate);
  // "file:" keeps a name that starts with a dash from reading as an option.
  const std::string output = "file:" + path;
  // The pad filter rounds each side up to an even number, as yuv420p needs: 641 becomes
  // ceil(320.5) * 2 = 642.
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                    "-f", "rawvideo", "-pix_fmt", pixel_format, "-video_size", size,
                                    "-framerate", frames_per_second, "-i", "pipe:0",
                                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=white",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", output};
  // These pointers lead into the strings of `words`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error = posix_spawnp(&ffmpeg_, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the parent's reading end closed, a write fails once ffmpeg has gone, instead of filling a
  // pipe that nobody reads.
  close(ends[0]);
  // posix_spawnp returns the error number. A constructor that throws runs no destructor, so the
  // writing end is closed here.
  if (error != 0) {
    close(ends[1]);
    ffmpeg_ = -1;
    if (error == ENOENT) {
      throw failure("-film needs ffmpeg, which is not installed (Debian package ffmpeg); -frames DIR writes the " +
                    std::string("frames as PNG files instead"));
    }
    throw failure("cannot start ffmpeg: " + std::string(std::strerror(error)));
  }
  pipe_ = ends[1];
  // ffmpeg stopping shows as a failed write, not as a silent SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
}

film::~film() {
  if (pipe_ >= 0) close(pipe_);
  if (ffmpeg_ > 0) {
    kill(ffmpeg_, SIGTERM);
    while (waitpid(ffmpeg_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void film::add(image& frame) {
  if (frame.width() != width_ || frame.height() != height_) throw failure("a frame of another size than the film");
  for (int r = 0; r < height_; ++r) {
    const auto row = std::as_bytes(frame.row(r));
    for (std::size_t done = 0; done < row.size();) {
      // A write may take only part of the row; the loop goes on from there.
      const ssize_t n = write(pipe_, row.data() + done, row.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first, because close and waitpid may change errno.
        const int why = errno;
        close(pipe_);
        pipe_ = -1;
        const std::string what = "ffmpeg stopped before the film " + path_ + " was complete";
        wait_for_ffmpeg(what);  // a failure with ffmpeg's exit status, unless it ended well
        throw failure(what + ": " + std::strerror(why));
      }
      done += static_cast<std::size_t>(n);
    }
  }
}

void film::finish() {
  // End of input is what tells ffmpeg that the film is complete; waiting before closing would
  // block both processes.
  close(pipe_);
  pipe_ = -1;
  wait_for_ffmpeg("ffmpeg could not write the film " + path_);
}

void film::wait_for_ffmpeg(const std::string& what) {
  int status = 0;
  while (waitpid(ffmpeg_, &status, 0) < 0) {
    if (errno != EINTR) throw failure(what + ": " + std::strerror(errno));
  }
  // The process has been collected and its id may be reused, so the destructor must not signal it.
  ffmpeg_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status)) throw failure(what + " (ffmpeg's exit status " + std::to_string(WEXITSTATUS(status)) + ")");
  throw failure(what + " (ffmpeg ended by signal " + std::to_string(WTERMSIG(status)) + ")");
}

}  // namespace quorvel::lab
