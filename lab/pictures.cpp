/*
 * Turns a run's events into picture files and a film. The constructor opens the outputs, set_up
 * stores the nodes, the event methods feed the notes and the cloud's centre, between_instants
 * settles what the finished instant shows and writes a frame if one is due, and end_of_run writes
 * the snapshot and ends the film. set_up has to come before the first frame, since draw follows
 * the nodes pointer without a test.
 */
#include "pictures.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kernel/runtime.hpp"
#include "picture_files.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

picture_size size_of_pictures(const lab_options& options) {
  return options.overlay ? overlaid_picture_size() : network_picture_size();
}

std::string frame_name(const std::string& dir, std::int64_t number) {
  char name[32];
  // Six digits is a minimum: number 1000000 gives frame-1000000.png. The longest 64-bit number
  // still fits the 32 characters.
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(number));
  return (std::filesystem::path(dir) / name).string();
}

/// Whether `name` is one of the names `frame_name` gives.
bool is_frame_name(const std::string& name) {
  constexpr std::string_view head = "frame-", tail = ".png";
  // Asks for at least six digits, so frame-000012.png and frame-1000000.png match, while
  // frame-12.png does not and is left in place.
  if (name.size() < head.size() + 6 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
  const auto digits = std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Makes the directory of -frames if need be, and takes out the frames an
/// earlier run left there (a run made again, in a sweep say), so that it
/// holds this run's frames only.
void make_frames_directory(const std::string& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir, error) && !std::filesystem::is_directory(dir, error)) {
    throw failure("-frames needs a directory, and " + dir + " is not one");
  }
  std::filesystem::create_directories(dir, error);
  if (error) throw failure("cannot make the directory " + dir + " for -frames: " + error.message());
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (!is_frame_name(entry.path().filename().string())) continue;
    if (!std::filesystem::remove(entry.path(), error) || error) {
      throw failure("cannot take out the earlier frame " + entry.path().string() + ": " + error.message());
    }
  }
  // A directory that cannot be opened gives the loop no entries, and its error is reported here.
  if (error) throw failure("cannot read the directory " + dir + " for -frames: " + error.message());
}

void write_frame_file(const std::string& path, const std::string& bytes) {
  buffered_file file("-frames", path);
  file.put(bytes);
  file.close();
}

}  // namespace

pictures::pictures(const lab_options& options) : options_(options), every_(options.frame_every.value_or(1)) {
  const auto [width, height] = size_of_pictures(options);
  if (!options.snapshot_path.empty()) {
    // The format is dereferenced without a test, so the path must have an ending that
    // image_format_of knows.
    snapshot_.emplace(width, height, *image_format_of(options.snapshot_path));
    snapshot_file_ = std::make_unique<buffered_file>("-snapshot", options.snapshot_path);
  }
  // One image serves both the frames and the film, so an instant is drawn once for the two.
  if (!options.frames_dir.empty() || !options.film_path.empty()) frame_.emplace(width, height, image_format::png);
  if (!options.frames_dir.empty()) make_frames_directory(options.frames_dir);
  if (!options.film_path.empty()) {
    film_ = std::make_unique<film>(options.film_path, frame_->width(), frame_->height(), options.film_rate.value_or(25));
  }
}

void pictures::set_up(const node_array& nodes) { nodes_ = &nodes; }

void pictures::draw(image& on) {
  if (options_.overlay) return draw_overlaid(on, *nodes_, cloud_shown_, notes_, instant_shown_);
  draw_network(on, *nodes_, cloud_shown_);
}

void pictures::between_instants() {
  // A centre moves one stage per call and so shows one instant late: emitted in instant 4, it
  // waits in cloud_before_ after that instant and is shown with instant 5. The shift has to run in
  // instants without a frame as well.
  cloud_shown_ = cloud_before_;
  cloud_before_ = cloud_now_;
  cloud_now_ = {0.0, 0.0};  // the centre's default, when nothing emits it
  instant_shown_ = kernel::instant() - 1;
  // With every_ at 10, instants 0, 10 and 20 become frames 0, 1 and 2.
  if (frame_ && instant_shown_ % every_ == 0) write_frame();
}

void pictures::write_frame() {
  draw(*frame_);
  if (!options_.frames_dir.empty()) write_frame_file(frame_name(options_.frames_dir, frames_written_), frame_->encoded());
  if (film_) film_->add(*frame_);
  ++frames_written_;
}

void pictures::end_of_run(int) {
  // nodes_ is still null if set_up never ran, and there is nothing to draw then.
  if (snapshot_ && nodes_) {
    draw(*snapshot_);
    snapshot_file_->put(snapshot_->encoded());
    snapshot_file_->close();
  }
  if (film_) film_->finish();
}

// Notes are gathered without -overlay too, although only the annotated drawing reads them.
void pictures::route(const node& n, const interest_entry& e, const packet3&) { notes_.route(n, e); }
void pictures::alert(const node& n, const packet3& response) { notes_.alert(n, response); }
void pictures::forward(const node& n, const packet3& incoming, const packet3& outgoing) {
  notes_.forward(n, incoming, outgoing);
}
void pictures::consume(const node&, const packet3& incoming) { notes_.consume(incoming); }
void pictures::death(const node&) { notes_.death(); }
void pictures::cloud(double x, double y) { cloud_now_ = {x, y}; }

std::unique_ptr<observer> make_pictures(const lab_options& options) { return std::make_unique<pictures>(options); }

}  // namespace quorvel::lab
