// Presence of the gas phase and of solid solutions. A gas phase at fixed
// pressure exists only when it holds gas or when the partial pressures of
// its components add up to more than the total pressure; a solid solution
// exists only when it holds moles or when the water is supersaturated with
// respect to it. The constrained step includes or leaves out their rows
// and columns accordingly.

#include <cmath>

#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

double ss_root_function(double x, Kestrim& engine) {
  const auto& t = engine.iteration_state.ss_root_terms;
  return Kestrim::ss_miscibility_residual(x, t.a0, t.a1, t.k0, t.k1, t.f0, t.f1);
}

}  // namespace

void Kestrim::gas_phase_active() {
  iteration_state.gas_present = 0;
  const cxxGasPhase* gas = use.gas_phase.entity;
  const unknown_record* unknown = model.key_gas;
  if (gas == nullptr || unknown == nullptr) return;
  if (gas->type == cxxGasPhase::fixed_pressure) {
    if (unknown->residual_sum > gas->total_p + 1e-7 || unknown->total > iteration_state.settings.minimum_total)
      iteration_state.gas_present = 1;
  } else if (numerical_fixed_volume_on() != 0 &&
             (gas->pr_in || knobs.force_numerical_fixed_volume != 0)) {
    iteration_state.gas_present = 1;
  }
}

double Kestrim::ss_miscibility_residual(double x, double a0, double a1, double k0, double k1,
                                        double f0, double f1) {
  const double xx = x == 0.0 ? 1e-20 : x;
  const double l = 1.0 - x == 0.0 ? 1e-20 : 1.0 - x;
  const double m = std::exp((a0 - (3.0 - 4.0 * xx) * a1) * xx * xx) * k0 /
                   (std::exp(((4.0 * xx - 1.0) * a1 + a0) * l * l) * k1);
  return (xx / m + l) * f0 + (m * l + xx) * f1 - 1.0;
}

bool Kestrim::ss_supersaturated(const cxxSS& solid_solution) {
  const double ln10 = model.ln10;
  auto phase_of = [this](const cxxSScomp& comp) {
    int index = -1;
    return find_phase_sorted(comp.name.c_str(), index, 0);
  };
  if (solid_solution.a0 == 0.0 && solid_solution.a1 == 0.0) {
    // Ideal: supersaturated when the saturation ratios add up to more than 1.
    double ratios = 0.0;
    for (const cxxSScomp& comp : solid_solution.ss_comps) {
      const phase_record* phase = phase_of(comp);
      if (phase == nullptr || values_of(phase).in_model == 0) continue;
      ratios += std::pow(
          10.0, -values_of(phase).log_k_now + reaction_la_sum(values_of(phase).model_reaction));
    }
    return ratios > 1.0;
  }

  // Binary with Guggenheim parameters: the composition in equilibrium with
  // the water, then the test of supersaturation at it.
  double iap[2] = {1e-99, 1e-99};
  double k[2] = {0.0, 0.0};
  for (std::size_t e = 0; e < 2 && e < solid_solution.ss_comps.size(); ++e) {
    const phase_record* phase = phase_of(solid_solution.ss_comps[e]);
    if (phase == nullptr) continue;
    k[e] = std::exp(ln10 * values_of(phase).log_k_now);
    if (values_of(phase).in_model != 0 && values_of(phase).model_reaction.term_count() > 0)
      iap[e] = std::exp(ln10 * reaction_la_sum(values_of(phase).model_reaction));
  }
  const double sum_iap = iap[0] + iap[1];
  auto& terms = iteration_state.ss_root_terms;
  terms = {solid_solution.a0, solid_solution.a1, k[0], k[1], iap[0] / sum_iap, iap[1] / sum_iap};

  double x = 0.0;
  double previous = 0.0;
  double f_previous = ss_root_function(previous, *this);
  for (int i = 1; i <= 10; ++i) {
    const double at = i / 10.0;
    const double f_at = ss_root_function(at, *this);
    if (f_previous * f_at < 0.0) {
      x = bisect_root(ss_root_function, previous, at, 1e-8);
      break;
    }
    previous = at;
    f_previous = f_at;
  }
  const double a0 = solid_solution.a0;
  const double a1 = solid_solution.a1;
  const double lambda0 = std::exp((a0 - (3.0 - 4.0 * x) * a1) * x * x);
  const double lambda1 = std::exp(((4.0 * x - 1.0) * a1 + a0) * (1.0 - x) * (1.0 - x));
  return sum_iap > x * lambda1 * k[1] + lambda0 * (1.0 - x) * k[0];
}

bool Kestrim::ss_dissolves_wholly(const unknown_record& end_member) {
  return end_member.solid_solution != nullptr && !ss_supersaturated(*end_member.solid_solution);
}

void Kestrim::ss_phase_active() {
  cxxSSassemblage* assemblage = use.ss_assemblage.entity;
  if (model.key_solid_solution == nullptr || assemblage == nullptr) return;
  for (cxxSS* solid_solution : assemblage->Vectorize()) {
    double moles = 0.0;
    for (const cxxSScomp& comp : solid_solution->ss_comps) {
      int index = -1;
      const phase_record* phase = find_phase_sorted(comp.name.c_str(), index, 0);
      if (phase != nullptr && values_of(phase).in_model != 0) moles += comp.moles;
    }
    solid_solution->ss_in =
        moles > iteration_state.settings.minimum_total * 1e10 || ss_supersaturated(*solid_solution);
  }

  for (long long i = model.key_solid_solution->row;
       i < model.unknown_count &&
       model.unknown_list[static_cast<std::size_t>(i)]->kind == UT_END_MEMBER;
       ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    unknown.ss_present = unknown.target_phase != nullptr &&
                                 values_of(unknown.target_phase).in_model != 0 &&
                                 unknown.solid_solution != nullptr && unknown.solid_solution->ss_in
                             ? 1
                             : 0;
  }
}

}  // namespace kestrim
