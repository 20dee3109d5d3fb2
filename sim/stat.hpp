#pragma once

#include <cstdint>

namespace quorvel {

/// `end_stat` (t0, t1): writes the statistics line of a bounded run (sizes,
/// wall-clock and processor time, peak memory, both times per instant) on
/// standard output and flushes it. t0 and t1 are wall-clock seconds.
void end_stat(double t0, double t1);

/// The same line for a run that ended after `instants` instants rather than
/// `nb_instants` (the lab's runs that end with their story).
void end_stat(double t0, double t1, std::int64_t instants);

}  // namespace quorvel
