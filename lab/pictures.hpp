#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "buffered_file.hpp"
#include "display/image.hpp"
#include "film.hpp"
#include "options.hpp"
#include "overlay.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// The pictures of a run, drawn with cairo (no display needed): the
/// picture after the last instant (-snapshot, PNG or SVG), one PNG every K
/// instants (-frames DIR, as DIR/frame-000000.png, frame-000001.png, ...,
/// frame n showing instant n × K), and a film of the same frames (-film),
/// all plain or annotated (-overlay).
///
/// A picture shows the network as it stands after its instant, with the
/// cloud where the live window shows it in that instant (its centre of the
/// instant before). The snapshot file and the frames' directory are made at
/// once, so that a path that cannot be written stops the program before the
/// run. Costs nothing in an instant without a frame; a frame costs drawing
/// the picture, and for a PNG file its compression.
class pictures final : public observer {
 public:
  explicit pictures(const lab_options& options);

  void set_up(const node_array& nodes) override;
  void between_instants() override;
  void end_of_run(int) override;

  void route(const node& n, const interest_entry& e, const packet3&) override;
  void alert(const node& n, const packet3& response) override;
  void forward(const node& n, const packet3& incoming, const packet3& outgoing) override;
  void consume(const node&, const packet3& incoming) override;
  void death(const node&) override;
  void cloud(double x, double y) override;

 private:
  /// The picture after instant `instant_shown_`.
  void draw(image& on);
  void write_frame();

  lab_options options_;
  std::int64_t every_;
  const node_array* nodes_ = nullptr;
  overlay_notes notes_;
  // The cloud's centre: as emitted in the current instant, in the one
  // before, and in the picture of the last completed instant.
  position cloud_now_{0.0, 0.0}, cloud_before_{0.0, 0.0}, cloud_shown_{0.0, 0.0};
  std::int64_t instant_shown_ = 0;
  std::int64_t frames_written_ = 0;
  std::unique_ptr<buffered_file> snapshot_file_;
  std::optional<image> snapshot_;
  std::optional<image> frame_;
  std::unique_ptr<film> film_;
};

}  // namespace quorvel::lab
