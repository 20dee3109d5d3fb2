#include "random.hpp"

#include <random>
#include <stdexcept>

namespace quorvel {

namespace {

std::mt19937_64 engine;

}  // namespace

void seed_random(std::int64_t seed) { engine.seed(static_cast<std::uint64_t>(seed)); }

std::int64_t random_int(std::int64_t bound) {
  if (bound <= 0) throw std::invalid_argument("random_int");
  __extension__ using wide = unsigned __int128;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>((static_cast<wide>(engine()) * static_cast<std::uint64_t>(bound)) >> 64));
}

double random_float(double bound) { return (static_cast<double>(engine() >> 11) * 0x1.0p-53) * bound; }

}  // namespace quorvel
