#include "energy.hpp"

#include <algorithm>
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

}  // namespace

void charge(node& n, const power_tables& spent, std::int64_t instants) {
  // The products are the table's, rounded when it was made: each is
  // subtracted on its own, in order, and no subtraction can be fused with its
  // product.
  const double parts[] = {spent.radio[static_cast<std::size_t>(n.etat)], spent.aux1[n.aux_state_1],
                          spent.aux2[n.aux_state_2], spent.aux3[n.aux_state_3]};
  if (instants < 16) {  // a short replay: choosing the parts would cost more than it saves
    n.energy = subtract_in_turn<4>(n.energy, parts, instants);
  } else {
    // The subtractions of many instants replayed form one long chain, each
    // waiting for the one before. Subtracting +0 leaves every energy as it is
    // (-0 and NaN too): the parts that are +0 (the radio asleep, a component
    // off) are left out of it.
    double left[4] = {};
    std::size_t count = 0;
    for (const double part : parts) {
      if (part != 0.0 || std::signbit(part)) left[count++] = part;
    }
    switch (count) {
      case 1: n.energy = subtract_in_turn<1>(n.energy, left, instants); break;
      case 2: n.energy = subtract_in_turn<2>(n.energy, left, instants); break;
      case 3: n.energy = subtract_in_turn<3>(n.energy, left, instants); break;
      case 4: n.energy = subtract_in_turn<4>(n.energy, left, instants); break;
      default: break;  // nothing to subtract
    }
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
