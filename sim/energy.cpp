#include "energy.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "init.hpp"
#include "kernel/every_instant.hpp"
#include "observe.hpp"

namespace quorvel {

double radio_power(radio_state s) { return parameters.*info(s).power; }

double aux1_power(std::uint8_t s) {
  const parameter_set& p = parameters;
  const double powers[] = {p.power_aux1_0, p.power_aux1_1, p.power_aux1_2, p.power_aux1_3};
  return powers[s];
}

double aux2_power(std::uint8_t s) {
  const parameter_set& p = parameters;
  switch (s) {
    case 1: return p.power_aux2_1;
    case 3: return p.power_aux2_3;
    case 5: return p.power_aux2_5;
    case 7: return p.power_aux2_7;
    default: return p.power_aux2_even;  // 0, 2, 4, 6, 8
  }
}

double aux3_power(std::uint8_t s) {
  const parameter_set& p = parameters;
  const double powers[] = {p.power_aux3_0, p.power_aux3_1, p.power_aux3_2, p.power_aux3_3};
  return powers[s];
}

namespace {

/// The most that one charge takes in any radio state, at the auxiliary
/// states that the parameters give every node (NaN when a power is negative
/// or not finite), from the run's table: worked out with it.
struct costliest_charge {
  bool known = false;
  std::uint8_t aux[3] = {};
  double most = 0.0;

  bool for_states(std::uint8_t aux1, std::uint8_t aux2, std::uint8_t aux3) const noexcept {
    return known && aux[0] == aux1 && aux[1] == aux2 && aux[2] == aux3;
  }
};
costliest_charge charges;

void work_out_charges(const power_tables& spent) {
  const parameter_set& p = parameters;
  charges.aux[0] = static_cast<std::uint8_t>(p.aux_state_1);
  charges.aux[1] = static_cast<std::uint8_t>(p.aux_state_2);
  charges.aux[2] = static_cast<std::uint8_t>(p.aux_state_3);
  charges.most = 0.0;
  for (std::size_t s = 0; s < radio_state_count; ++s) {
    const double parts[] = {spent.radio[s], spent.aux1[charges.aux[0]], spent.aux2[charges.aux[1]],
                            spent.aux3[charges.aux[2]]};
    double sum = 0.0;
    for (const double part : parts) {
      sum = part >= 0.0 && part < std::numeric_limits<double>::infinity() ? sum + part
                                                                           : std::numeric_limits<double>::quiet_NaN();
    }
    charges.most = std::isnan(charges.most) || sum <= charges.most ? charges.most : sum;  // a NaN stays
  }
  charges.known = true;
}

/// More instants than any run lasts.
constexpr std::int64_t longest_survival = std::int64_t{1} << 40;

}  // namespace

power_tables::power_tables() {
  const double step = parameters.time_step;
  for (std::size_t s = 0; s < radio_state_count; ++s) radio[s] = radio_power(static_cast<radio_state>(s)) * step;
  for (std::uint8_t s = 0; s < 4; ++s) aux1[s] = aux1_power(s) * step;
  for (std::uint8_t s = 0; s < 9; ++s) aux2[s] = aux2_power(s) * step;
  for (std::uint8_t s = 0; s < 4; ++s) aux3[s] = aux3_power(s) * step;
}

namespace {

/// e after `instants` times the first `Count` parts, subtracted one after
/// the other.
template <std::size_t Count>
double subtract_in_turn(double e, const double (&parts)[4], std::int64_t instants) {
  for (std::int64_t k = 0; k < instants; ++k) {
    for (std::size_t i = 0; i < Count; ++i) e = e - parts[i];
  }
  return e;
}

/// `subtract_in_turn` for the first `count` parts.
double subtract_in_turn(double e, const double (&parts)[4], std::size_t count, std::int64_t instants) {
  switch (count) {
    case 1: return subtract_in_turn<1>(e, parts, instants);
    case 2: return subtract_in_turn<2>(e, parts, instants);
    case 3: return subtract_in_turn<3>(e, parts, instants);
    case 4: return subtract_in_turn<4>(e, parts, instants);
    default: return e;  // nothing to subtract
  }
}

constexpr int significand_bits = 52;
constexpr std::uint64_t significand_mask = (std::uint64_t{1} << significand_bits) - 1;
/// The exponent field of 2^0 plus the significand's bits: a double whose
/// field is f has a last place worth 2^(f - last_place_bias).
constexpr int last_place_bias = 1023 + significand_bits;

/// 2^k, exactly: built from its bits in the normal range, by `ldexp` past it.
double power_of_two(int k) {
  if (k < -1022 || k > 1023) return std::ldexp(1.0, k);
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << significand_bits);
}

/// The units in the last place of a binade (given by its exponent field)
/// that the subtractions of one instant take off an energy that stays in it,
/// or -1 when that is not a whole number known in advance. Within a binade
/// the doubles are the whole multiples of its unit u, so e - p, rounded to
/// the nearest, is e less p/u rounded to the nearest whole number of units,
/// whatever e is: unless p/u lies halfway between two (the tie goes to the
/// even result, which depends on e), p is negative or not finite, or as
/// large as the binade.
std::int64_t units_per_instant(int exponent_field, const double (&parts)[4]) {
  std::int64_t units = 0;
  for (const double part : parts) {
    if (part == 0.0) continue;      // +0 and -0 leave every positive energy as it is
    if (!(part >= 0.0)) return -1;  // negative or NaN
    const double in_units = part * power_of_two(last_place_bias - exponent_field);  // exact
    if (!(in_units < 0x1p52)) return -1;
    const auto whole = static_cast<std::int64_t>(in_units);  // rounded down, exactly
    const double fraction = in_units - static_cast<double>(whole);  // exact
    if (fraction == 0.5) return -1;
    units += whole + (fraction > 0.5 ? 1 : 0);
  }
  return units;
}

/// `units_per_instant`, for the binade and the parts of the last call again
/// when they are the same: the replays of most nodes subtract the same parts
/// (those of a radio asleep) from energies of one binade.
std::int64_t units_per_instant_again(int exponent_field, const double (&parts)[4]) {
  static struct {
    int exponent_field = 0;  // no positive normal energy has 0: nothing known yet
    double parts[4] = {};
    std::int64_t units = -1;
  } last;
  if (exponent_field != last.exponent_field || std::memcmp(parts, last.parts, sizeof parts) != 0) {
    last.exponent_field = exponent_field;
    std::memcpy(last.parts, parts, sizeof parts);
    last.units = units_per_instant(exponent_field, parts);
  }
  return last.units;
}

/// Whether k times u is at most `room` (u at most 2^54, `room` below 2^52), without
/// dividing in the usual case of a replay of fewer than 512 instants.
bool fits(std::int64_t k, std::int64_t u, std::int64_t room) {
  return k < 512 ? k * u <= room : k <= room / u;
}

/// `subtract_in_turn` one part after the other for many instants, leaving
/// out the parts that are +0: subtracting +0 leaves every energy as it is
/// (-0 and NaN too), and the subtractions form one chain, each waiting for
/// the one before.
double subtract_leaving_out_zeros(double e, const double (&parts)[4], std::int64_t instants) {
  double left[4] = {};
  std::size_t count = 0;
  for (const double part : parts) {
    if (part != 0.0 || std::signbit(part)) left[count++] = part;
  }
  return subtract_in_turn(e, left, count, instants);
}

/// `subtract_in_turn` for many instants, bit for bit, with most of the
/// instants that e spends in one binade made at once. While every value that
/// e passes through stays at least one unit above the binade's bottom, each
/// instant takes off the same whole number of units (`units_per_instant`),
/// so k instants take off k times as many, exactly. The instant that leaves
/// the binade, and whatever cannot be made that way (e zero, below the normal
/// range, not finite, negative; a tie), are made one subtraction at a time.
double subtract_by_binades(double e, const double (&parts)[4], std::int64_t instants) {
  while (instants > 0) {
    const auto bits = std::bit_cast<std::uint64_t>(e);
    const int exponent_field = static_cast<int>(bits >> significand_bits);  // with the sign bit: a negative e is out
    if (exponent_field == 0 || exponent_field >= 0x7ff) break;
    const std::int64_t units = units_per_instant_again(exponent_field, parts);
    if (units < 0) break;
    // e is the binade's bottom plus `above` units; every instant made at once
    // leaves it at least one unit above (then no subtraction of the instant
    // goes below the bottom).
    const auto above = static_cast<std::int64_t>(bits & significand_mask);
    std::int64_t at_once = 0;
    if (above > 0) at_once = units == 0 || fits(instants, units, above - 1) ? instants : (above - 1) / units;
    if (at_once == 0) {  // the next instant may leave the binade
      e = subtract_in_turn<4>(e, parts, 1);
      --instants;
      continue;
    }
    e = std::bit_cast<double>(bits - static_cast<std::uint64_t>(at_once * units));
    instants -= at_once;
  }
  return instants > 0 ? subtract_leaving_out_zeros(e, parts, instants) : e;
}

}  // namespace

void charge(node& n, const power_tables& spent, std::int64_t instants) {
  // The products are the table's, rounded when it was made: each is
  // subtracted on its own, in order, and no subtraction can be fused with its
  // product.
  const double parts[] = {spent.radio[static_cast<std::size_t>(n.etat)], spent.aux1[n.aux_state_1],
                          spent.aux2[n.aux_state_2], spent.aux3[n.aux_state_3]};
  if (instants < 16) {  // a short replay: anything cleverer would cost more than it saves
    n.energy = subtract_in_turn<4>(n.energy, parts, instants);
  } else {  // the subtractions of many instants replayed: a binade at a time
    n.energy = subtract_by_binades(n.energy, parts, instants);
  }
  observe_charges(n, instants);
}

std::int64_t instants_surely_survived(const node& n) {
  if (!charges.known) return longest_survival;  // nothing charges the node
  if (!charges.for_states(n.aux_state_1, n.aux_state_2, n.aux_state_3)) return 0;
  const double per_charge = charges.most;
  if (!(per_charge > 0.0)) return per_charge == 0.0 ? longest_survival : 0;  // no charge, or a NaN one
  const double e = n.energy;
  if (!(e > 0.0)) return std::isnan(e) ? longest_survival : 0;  // a NaN energy is never spent
  // Each of the four subtractions rounds by at most half a unit in the last
  // place of e, which only falls; the sum of the four is rounded too.
  const double most = per_charge * (1.0 + 0x1p-40) + 4.0 * e * 0x1p-52;
  const double instants = e / most;
  if (!(instants < static_cast<double>(longest_survival))) return longest_survival;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(instants) - 1);
}

kernel::process<> consume_energy(node& n) {
  // The run's one table, which every node's energy process reads, so that it
  // stays in the fastest caches; made again from the parameters when they
  // are not those it was made from (a new run). Static, so that the loops
  // keep no reference to it.
  static power_tables run_powers;
  const power_tables fresh;
  const parameter_set& p = parameters;
  if (std::memcmp(&run_powers, &fresh, sizeof fresh) != 0 ||
      !charges.for_states(static_cast<std::uint8_t>(p.aux_state_1), static_cast<std::uint8_t>(p.aux_state_2),
                          static_cast<std::uint8_t>(p.aux_state_3))) {
    run_powers = fresh;
    work_out_charges(run_powers);
  }
  // The charge is the first of the node's loops to read the node record.
  // The charges of the instants in which nothing else of the node runs may
  // be made late, replayed in order: they read only the node's states, which
  // only its processes change.
  return kernel::every_instant(n, [](node& n, std::int64_t instants) {
    charge(n, run_powers, instants);
    return charges_may_come_late() ? kernel::replay::later : kernel::replay::in_time;
  });
}

}  // namespace quorvel
