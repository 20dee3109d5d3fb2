#pragma once

#include <cstdint>
#include <optional>

#include "sim/observe.hpp"

namespace quorvel::lab {

/// Ends the run when its story ends, the way a bounded run ends (statistics
/// line, complete files, exit status 0): at the end of the first instant in
/// which every node but the sink is dead (-until-dead), or in which the sink
/// has consumed its k-th alert (-until-alerts k), whichever comes first. The
/// statistics line divides by the instants the run lasted. A replay of a run
/// that a signal stopped ends after as many instants as that run, with exit
/// status 0 and, as that run, no statistics line. Costs a comparison per
/// instant.
class story_end final : public observer {
 public:
  story_end(bool until_dead, std::optional<std::int64_t> until_alerts, std::optional<std::int64_t> stop_after);

  void set_up(const node_array& nodes) override;
  void between_instants() override;
  void death(const node& n) override;
  void consume(const node&, const packet3&) override { ++consumed_; }

 private:
  bool until_dead_;
  std::optional<std::int64_t> until_alerts_;
  std::optional<std::int64_t> stop_after_;
  double started_ = 0.0;  // wall clock, whole seconds, as the model's statistics take it
  std::int64_t others_alive_ = 0;
  std::int64_t consumed_ = 0;
};

}  // namespace quorvel::lab
