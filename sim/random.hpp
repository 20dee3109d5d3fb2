#pragma once

#include <cstdint>

namespace quorvel {

/// The program's pseudo-random draws: 64-bit Mersenne Twisters, with draws
/// computed by explicit formulas rather than by the standard library's
/// distributions, so that a seed gives the same run with every compiler and
/// standard library. Every draw names what it is for; in the model's run the
/// three streams are one and the same generator, so draws are taken in the
/// order in which the processes make them, whatever they are for.

/// What a draw is for.
enum class random_stream : std::uint8_t { placement, mac, wind };

/// Restarts the one generator of the model from an integer seed: every
/// stream draws from it.
void seed_random(std::int64_t seed);

/// Gives each stream a generator of its own, stream k (placement 1, mac 2,
/// wind 3) seeded with std::seed_seq{low 32 bits of seed, high 32 bits of
/// seed, k}, so that the draws of one stream do not depend on how many the
/// others made.
void seed_random_streams(std::int64_t seed);

/// An integer uniform in 0 .. bound - 1. A bound of 0 or less is a fatal
/// invalid argument. (The simulator always names the stream; tests that
/// draw numbers of their own may leave it out.)
std::int64_t random_int(std::int64_t bound, random_stream s = random_stream::placement);

/// A float uniform in [0, bound) for a finite bound > 0; for a bound of 0 or
/// less the value lies between the bound and 0, so that a degenerate field
/// still runs.
double random_float(double bound, random_stream s = random_stream::placement);

}  // namespace quorvel
