#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "display/image.hpp"

namespace quorvel::lab {

/// A film made by ffmpeg from the frames piped to it: H.264 in an MP4 file
/// (sides of an odd number of pixels padded by one white row or column).
/// ffmpeg runs as a process of its own, in its own process group, so that
/// Ctrl-C stops the run and not the film; its own messages go to standard
/// error. Costs one copy of each frame through a pipe, and ffmpeg's encoding.
class film {
 public:
  /// Starts ffmpeg for frames of `width` × `height` pixels, `rate` a second.
  /// A `failure` that says so when ffmpeg is not installed.
  film(const std::string& path, int width, int height, std::int64_t rate);
  film(const film&) = delete;
  film& operator=(const film&) = delete;
  /// Ends ffmpeg if `finish` was not called (the program is failing then).
  ~film();

  /// Adds a PNG image of the film's size as the next frame. A `failure` when
  /// ffmpeg has stopped.
  void add(image& frame);
  /// Ends the film and waits for ffmpeg to write it: a `failure` unless it
  /// succeeded.
  void finish();

 private:
  /// Waits for ffmpeg; a `failure` naming the film unless it ended well.
  void wait_for_ffmpeg(const std::string& what);

  std::string path_;
  int width_, height_;
  int pipe_ = -1;  // ffmpeg's standard input
  pid_t ffmpeg_ = -1;
};

}  // namespace quorvel::lab
