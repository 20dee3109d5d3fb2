/*
 * Each draw goes through a table of pointers, so seeding alone decides whether the streams share
 * one sequence or run separately.
 */
#include "random.hpp"

#include <random>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr std::size_t stream_count = 3;

std::mt19937_64 engines[stream_count];
/// The generator of each stream: all the first one, or one each.
std::mt19937_64* stream_engine[stream_count] = {&engines[0], &engines[0], &engines[0]};

std::mt19937_64& engine(random_stream s) { return *stream_engine[static_cast<std::size_t>(s)]; }

}  // namespace

void seed_random(std::int64_t seed) {
  engines[0].seed(static_cast<std::uint64_t>(seed));
  // Needed after `seed_random_streams`, which leaves the streams on separate engines.
  for (auto& e : stream_engine) e = &engines[0];
}

void seed_random_streams(std::int64_t seed) {
  const auto bits = static_cast<std::uint64_t>(seed);
  for (std::size_t k = 0; k < stream_count; ++k) {
    // `std::seed_seq` keeps 32 bits of each value, hence the split seed.
    std::seed_seq sequence{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32),
                           static_cast<std::uint32_t>(k + 1)};
    engines[k].seed(sequence);
    stream_engine[k] = &engines[k];
  }
}

std::int64_t random_int(std::int64_t bound, random_stream s) {
  if (bound <= 0) throw std::invalid_argument("random_int");
  __extension__ using wide = unsigned __int128;
  // The high half of the 128-bit product scales the draw below `bound`: a draw of 2^63 with bound
  // 10 gives 5.
  return static_cast<std::int64_t>(
      static_cast<std::uint64_t>((static_cast<wide>(engine(s)()) * static_cast<std::uint64_t>(bound)) >> 64));
}

double random_float(double bound, random_stream s) {
  // Dropping 11 bits leaves 53, which a double holds exactly, so the factor stays below 1.
  return (static_cast<double>(engine(s)() >> 11) * 0x1.0p-53) * bound;
}

}  // namespace quorvel
