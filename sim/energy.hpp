#pragma once

#include <cstdint>

#include "definitions.hpp"
#include "kernel/process.hpp"

namespace quorvel {

/// The power drawn by the radio in a state, and by the three auxiliary
/// components in theirs.
double radio_power(radio_state s);
double aux1_power(std::uint8_t s);
double aux2_power(std::uint8_t s);
double aux3_power(std::uint8_t s);

/// What the radio and each of the three auxiliary components spend in one
/// instant, by state: the power times `time_step`, the product rounded once,
/// when the table is made from the parameters.
struct power_tables {
  double radio[radio_state_count];
  double aux1[4];
  double aux2[9];
  double aux3[4];
  power_tables();
};

/// Takes what the node spent in one instant from its energy: four
/// subtractions, each product rounded before it is subtracted; as many times
/// as `instants`, for as many charges, made at once (bit for bit what they
/// give one after the other; a long replay makes most of the instants that
/// the energy spends in one binade in a few operations).
void charge(node& n, const power_tables& spent = power_tables(), std::int64_t instants = 1);

/// `consume_energy`: charges the node once per instant, from instant 0 on.
/// The charges of the instants in which nothing else of the node runs may
/// be made late, replayed in order (see `kernel::replay`), unless the
/// observer wants them at their instants.
kernel::process<> consume_energy(node& n);

/// How many of the instants ahead certainly leave the node some energy,
/// whatever radio states it takes meanwhile: the costliest charge of the
/// table in use, with every rounding it may take (0 when it cannot tell: the
/// node's auxiliary states are not the table's, or a charge is NaN; a NaN
/// energy is never spent).
std::int64_t instants_surely_survived(const node& n);

}  // namespace quorvel
