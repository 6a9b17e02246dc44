// The kinetic path of a cell's reaction step: the cell's kinetics
// integrated over the step with the engine's equilibrium solver, the
// reactant selections of the run state and the saver.

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"
#include "engine/kinetics/engine_kinetic_cell.h"

namespace kestrim {

namespace {

// The cell of a reaction step, completing the engine's kinetic cell with
// the parts that belong to the drivers.
class reaction_step_cell final : public engine_kinetic_cell {
 public:
  using engine_kinetic_cell::engine_kinetic_cell;

  int equilibrate(int reaction_mode, int use_kinetics, int save_number,
                  double step_fraction) override {
    return engine_.equilibrate_with_retries(n_, reaction_mode, use_kinetics, save_number,
                                            step_fraction);
  }
  void count_iterations() override {
    engine_.drivers.step_iterations += engine_.iteration_state.iterations;
  }
  // The cell's own solution (mode 4) with its kinetics.
  void select_own_reactants() override { engine_.select_for_run_state(n_, 4, 1, n_); }
  void save_results() override { engine_.save_calculation_results(); }
  void save_results_again() override { engine_.release_saved_selections(); }

  void finish_selection(int reaction_mode) override {
    cxxUse& use = engine_.use;
    if (reaction_mode == 2 ||
        ((reaction_mode == 1 || reaction_mode == 3) && engine_.run.run_state == RS_TRANSPORT)) {
      use.mix.entity = reaction_mode == 2
                           ? find_numbered(engine_.transport_work.dispersion_mixes, n_)
                           : find_numbered(engine_.entities.mixes, n_);
      if (use.mix.entity != nullptr || reaction_mode == 2) {
        use.mix.n_user = n_;
        use.mix.in_use = true;
      }
    }
    use.kinetics.in_use = true;
  }
};

}  // namespace

void Kestrim::integrate_step_kinetics(int n, double interval, int reaction_mode,
                                      int save_number, double step_fraction) {
  reaction_step_cell cell(*this, n);
  kinetic_state.last_way = kinetic_integration_state::way_integrated;
  integrate_cell_kinetics(cell, *this, interval, reaction_mode, save_number, step_fraction);
  const auto way = static_cast<std::size_t>(kinetic_state.last_way);
  ++kinetic_state.way_steps[way];
  kinetic_state.way_equilibria[way] += drivers.step_equilibria;
  kinetic_state.way_solves[way] += drivers.step_solves;
  kinetic_state.way_iterations[way] += drivers.step_iterations;
}

}  // namespace kestrim
