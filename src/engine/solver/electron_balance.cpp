// The electron balance of a reaction model and the move of pe that
// restores it before a Newton step.
//
// The hydrogen balance (H - 2 O), the charge balance and the element
// balances together count the electrons the species hold: weighted by 1, -1
// and, for each element balance, the valence of the element in the balance's
// basis species (its charge less its H - 2 O count), the calculated sum of a
// species is the electron coefficient of its mass-action reaction. Species
// without electrons in their reaction (most of them, and every phase without
// electrons) leave the weighted sum unchanged, so when element totals change
// without their hydrogen and oxygen (a reduction or an oxidation) only the
// electron activity can remove the weighted residual. A water without a
// redox pair of any size has a tiny derivative there, and the Newton step,
// held to one unit of pe, then spends one iteration per unit.
//
// With the other activities and the activity coefficients held, the
// weighted residual is a monotone function of log a(e-):
//   g(d) = r - sum_s nu_s n_s (10^(nu_s d) - 1)
// (nu_s the electron coefficient of species s, n_s its moles). When the
// residual is beyond what the hydrogen balance accepts and the root lies
// farther than one Newton step can go, pe is moved to the root first.
// The equations and their convergence tests are those of the iteration, so
// the converged answer is unchanged; only the path to it is shorter.

#include <cmath>
#include <limits>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The farthest move of log a(e-) looked for, in either direction.
constexpr double farthest_electron_move = 40.0;

}  // namespace

double Kestrim::electron_coefficient(const reaction_record& reaction) const {
  double nu = 0.0;
  for (std::size_t i = 1; i < reaction.tokens.size(); ++i) {
    const reaction_token& token = reaction.tokens[i];
    if (token.species == nullptr && token.name == nullptr) break;
    if (token.species != nullptr && token.species == tables.electron_species) nu += token.coef;
  }
  return nu;
}

bool Kestrim::electron_balance_weighted_residual(double& residual) {
  residual = 0.0;

  const unknown_record* hydrogen = model.key_hydrogen;
  if (hydrogen == nullptr || hydrogen->kind != UT_HYDROGEN || hydrogen->masters.empty() ||
      hydrogen->masters.front()->species != tables.electron_species)
    return false;
  if (iteration_state.water_switch != 0 || solver.numerical_pass != 0 ||
      use.surface.entity != nullptr || use.gas_phase.entity != nullptr)
    return false;

  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& x = *model.unknown_list[static_cast<std::size_t>(i)];
    double weight = 0.0;
    switch (x.kind) {
      case UT_HYDROGEN:
        weight = 1.0;
        break;
      case UT_CHARGE_BALANCE:
        if (&x != model.key_ph || x.masters.empty() ||
            x.masters.front()->species != tables.hydrogen_ion_species)
          return false;
        weight = -1.0;
        break;
      case UT_MASS_BALANCE:
      case UT_EXCHANGER: {
        if (x.masters.empty() || x.masters.front()->coef_in_species != 1.0) return false;
        const species_record* basis = x.masters.front()->species;
        if (basis == nullptr) return false;
        weight = basis->charge - (basis->hydrogen_count - 2.0 * basis->oxygen_count);
        break;
      }
      case UT_OXYGEN:
      case UT_IONIC_STRENGTH:
      case UT_WATER_ACTIVITY:
        continue;
      case UT_PURE_PHASE:
        // A phase with electrons in its reaction buffers pe itself.
        if (x.target_phase == nullptr ||
            electron_coefficient(values_of(x.target_phase).model_reaction) != 0.0)
          return false;
        continue;
      default:
        return false;
    }
    residual += weight * (x.total - x.residual_sum);
  }

  return std::isfinite(residual);
}

double Kestrim::electron_balance_residual(double move, double* slope) const {
  const IterationState::ElectronBalanceWork& work_e = iteration_state.electron_balance;
  const double huge = std::numeric_limits<double>::max() / 16.0;
  double g = work_e.residual;
  double dg = 0.0;
  for (std::size_t k = 0; k < work_e.coefficients.size(); ++k) {
    const double nu = work_e.coefficients[k];
    const double log_n = work_e.log_moles[k];
    // Moles beyond the double range count as that range; the root then lies
    // well inside the bracket.
    const double log_now = std::min(log_n + nu * move, 300.0);
    const double now = std::pow(10.0, log_now);
    const double before = std::pow(10.0, std::min(log_n, 300.0));
    g -= nu * (now - before);
    dg -= model.ln10 * nu * nu * now;
  }
  if (slope != nullptr) *slope = std::max(dg, -huge);
  return std::max(std::min(g, huge), -huge);
}

bool Kestrim::move_pe_to_electron_balance() {
  IterationState::ElectronBalanceWork& work_e = iteration_state.electron_balance;
  if (!electron_balance_weighted_residual(work_e.residual)) return false;
  // A residual the hydrogen balance accepts is left to the iteration.
  const double oxygen_total = model.key_oxygen != nullptr ? model.key_oxygen->total : 0.0;
  const double tolerance =
      iteration_state.settings.convergence_tolerance * (2.0 * oxygen_total + model.key_hydrogen->total);
  if (!(std::fabs(work_e.residual) > tolerance)) return false;

  work_e.coefficients.clear();
  work_e.log_moles.clear();
  const double log_w = std::log10(model.water_mass_aq);
  for (const species_record* s : model.model_species) {
    if (s->kind != SK_AQUEOUS && s->kind != SK_HYDROGEN_ION && s->kind != SK_EXCHANGE) continue;
    const double nu = electron_coefficient(values_of(s).model_reaction);
    if (nu == 0.0) continue;
    work_e.coefficients.push_back(nu);
    work_e.log_moles.push_back(values_of(s).log_molality + (s->kind == SK_EXCHANGE ? 0.0 : log_w));
  }

  // Within one Newton step of the root the iteration is left as it is.
  const double reach = std::log10(iteration_state.pe_step_size_now);
  if (!(reach > 0.0)) return false;
  const double direction = work_e.residual > 0.0 ? 1.0 : -1.0;
  double near = direction * reach;
  if (electron_balance_residual(near, nullptr) * direction <= 0.0) return false;

  // A bracket [near, far] of the root, widened by doubling.
  double far = near;
  for (;;) {
    far *= 2.0;
    if (std::fabs(far) > farthest_electron_move) return false;
    if (electron_balance_residual(far, nullptr) * direction <= 0.0) break;
    near = far;
  }

  // Newton's method on the bracket, bisecting where a step would leave it.
  double lo = std::min(near, far);
  double hi = std::max(near, far);
  double d = 0.5 * (lo + hi);
  for (int pass = 0; pass < 100 && hi - lo > 1e-10; ++pass) {
    double slope = 0.0;
    const double g = electron_balance_residual(d, &slope);
    if (g == 0.0) break;
    // g falls with d: above the root g < 0.
    if (g < 0.0)
      hi = d;
    else
      lo = d;
    double next = slope < 0.0 ? d - g / slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - d) < 1e-12) break;
    d = next;
  }

  values_of(tables.electron_species).log_activity += d;
  return true;
}

}  // namespace kestrim
