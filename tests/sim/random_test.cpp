// The program's one pseudo-random generator: a seed means the same draws on
// every compiler and standard library.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "sim/random.hpp"

namespace quorvel {
namespace {

std::vector<double> draws(std::int64_t seed) {
  seed_random(seed);
  std::vector<double> values;
  for (int i = 0; i < 50; ++i) {
    values.push_back(static_cast<double>(random_int(1000)));
    values.push_back(random_float(900.0));
  }
  return values;
}

TEST(Random, TheSameSeedGivesTheSameDraws) {
  EXPECT_EQ(draws(4), draws(4));
  EXPECT_NE(draws(4), draws(5));
  EXPECT_EQ(draws(-1), draws(-1));
}

TEST(Random, DrawsAreTheDocumentedFormulasOverA64BitMersenneTwister) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t seed : {std::int64_t{4}, std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    seed_random(seed);
    std::mt19937_64 engine(static_cast<std::uint64_t>(seed));
    for (const std::int64_t bound : {std::int64_t{1}, std::int64_t{3}, std::int64_t{100}, max}) {
      __extension__ using wide = unsigned __int128;
      const auto expected = static_cast<std::int64_t>((static_cast<wide>(engine()) * static_cast<std::uint64_t>(bound)) >> 64);
      const std::int64_t drawn = random_int(bound);
      EXPECT_EQ(drawn, expected) << "seed " << seed << ", bound " << bound;
      EXPECT_TRUE(drawn >= 0 && drawn < bound);
    }
    // A float bound of 0 or less gives a value between the bound and 0.
    for (const double bound : {1.0, 900.0, 1e300, 0.0, -5.0}) {
      const double expected = (static_cast<double>(engine() >> 11) * 0x1.0p-53) * bound;
      EXPECT_EQ(random_float(bound), expected) << "seed " << seed << ", bound " << bound;
    }
  }
}

// Separate streams: stream k (placement 1, mac 2, wind 3) is a generator of
// its own, seeded with seed_seq{low 32 bits of the seed, high 32 bits, k};
// drawing from one leaves the others where they were.
TEST(Random, EachStreamIsSeededByTheDocumentedRecipe) {
  const random_stream streams[] = {random_stream::placement, random_stream::mac, random_stream::wind};
  for (const std::int64_t seed : {std::int64_t{4}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::min()}) {
    seed_random_streams(seed);
    const auto bits = static_cast<std::uint64_t>(seed);
    std::vector<std::mt19937_64> engines;
    for (std::uint32_t k = 1; k <= 3; ++k) {
      std::seed_seq sequence{static_cast<std::uint32_t>(bits & 0xffffffffu), static_cast<std::uint32_t>(bits >> 32), k};
      engines.emplace_back(sequence);
    }
    // Uneven numbers of draws per stream, interleaved.
    for (int round = 0; round < 20; ++round) {
      for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t draw = 0; draw <= s * (round % 3); ++draw) {
          const double expected = (static_cast<double>(engines[s]() >> 11) * 0x1.0p-53) * 600.0;
          EXPECT_EQ(random_float(600.0, streams[s]), expected) << "seed " << seed << ", stream " << s + 1;
        }
      }
    }
  }
  seed_random(4);  // back to one stream, as the tests that follow expect
}

TEST(Random, AnIntegerBoundOfZeroOrLessIsAnInvalidArgument) {
  seed_random(4);
  EXPECT_THROW(random_int(0), std::invalid_argument);
  EXPECT_THROW(random_int(-7), std::invalid_argument);
  EXPECT_THROW(random_int(std::numeric_limits<std::int64_t>::min()), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel
