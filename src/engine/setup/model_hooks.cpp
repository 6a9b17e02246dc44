// Steps of the model preparation whose work belongs to parts of the engine
// that are not built yet: the unknowns and equations of surfaces and of
// exchangers tied to equilibrium phases and the fugacity corrections of
// gas-forming phases. Each
// step does nothing while the model has nothing for it; when the model needs
// it, it reports that it is not available yet and counts an input error, so
// that the preparation stops.

#include <algorithm>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether an unknown of the kind has a phase with critical constants, whose
// target saturation index needs a fugacity correction.
bool needs_fugacity_correction(const Kestrim& engine, int kind) {
  for (long long i = 0; i < engine.model.unknown_count; ++i) {
    const unknown_record& unknown = *engine.model.unknown_list[static_cast<std::size_t>(i)];
    const phase_record* phase = unknown.target_phase;
    if (unknown.kind == kind && phase != nullptr && phase->t_c > 0.0 && phase->p_c > 0.0)
      return true;
  }
  return false;
}

}  // namespace

int Kestrim::make_surface_unknowns() {
  return tidy_step_needed(use.surface.entity != nullptr, "Making surface unknowns");
}

int Kestrim::link_surface_phases() { return 1; }

int Kestrim::link_exchange_to_phases() {
  const cxxExchange* exchange = use.exchange.entity;
  return tidy_step_needed(exchange != nullptr && exchange->uses_phase_links(),
                          "Relating exchangers to equilibrium phases in a model");
}

int Kestrim::link_surface_to_phases() { return 1; }

int Kestrim::correct_phase_si() {
  return tidy_step_needed(
      use.pp_assemblage.entity != nullptr && needs_fugacity_correction(*this, UT_PURE_PHASE),
      "Correcting saturation indices of gases for fugacity");
}

int Kestrim::correct_boundary_si() {
  return tidy_step_needed(needs_fugacity_correction(*this, UT_PHASE_BOUNDARY),
                          "Correcting phase boundaries of gases for fugacity");
}

}  // namespace kestrim
