#pragma once

#include <cstdint>

namespace quorvel {

/// The program's one pseudo-random generator: a 64-bit Mersenne Twister,
/// with draws computed by explicit formulas rather than by the standard
/// library's distributions, so that a seed gives the same run with every
/// compiler and standard library.

/// Restarts the generator from an integer seed.
void seed_random(std::int64_t seed);

/// An integer uniform in 0 .. bound - 1. A bound of 0 or less is a fatal
/// invalid argument.
std::int64_t random_int(std::int64_t bound);

/// A float uniform in [0, bound) for a finite bound > 0; for a bound of 0 or
/// less the value lies between the bound and 0, so that a degenerate field
/// still runs.
double random_float(double bound);

}  // namespace quorvel
