/*
 * Watches the nodes and the sink's alerts, and ends the program between two instants once a bound
 * is met; set_up must run first, since it sets the count that death lowers.
 */
#include "story_end.hpp"

#include <ctime>

#include "kernel/runtime.hpp"
#include "sim/fatal.hpp"
#include "sim/stat.hpp"

namespace quorvel::lab {

namespace {

constexpr std::int64_t sink_id = 1;

double wall_clock() { return static_cast<double>(std::time(nullptr)); }

}  // namespace

story_end::story_end(bool until_dead, std::optional<std::int64_t> until_alerts,
                     std::optional<std::int64_t> stop_after)
    : until_dead_(until_dead), until_alerts_(until_alerts), stop_after_(stop_after) {}

void story_end::set_up(const node_array& nodes) {
  started_ = wall_clock();
  others_alive_ = static_cast<std::int64_t>(nodes.size()) - 1;
}

void story_end::death(const node& n) {
  if (n.node_id != sink_id) --others_alive_;
}

void story_end::between_instants() {
  // Tested before the other bounds, so that a replay reaching this instant exits without the
  // statistics line even when they are met too.
  if (stop_after_ && kernel::instant() >= *stop_after_) end_program(0);
  const bool all_dead = until_dead_ && others_alive_ == 0;
  const bool enough_alerts = until_alerts_ && consumed_ >= *until_alerts_;
  if (!all_dead && !enough_alerts) return;
  end_stat(started_, wall_clock(), kernel::instant());
  end_program(0);
}

}  // namespace quorvel::lab
