// The engine's side of the kinetic integration of cell n: its kinetics
// entity, rates and kinetic reaction, the copies of its entities, the held
// phase amounts, printing, status line and errors. The equilibrium
// calculation, the reactant selections of the run state, the saving of
// results and the caller's mix selection belong to the per-cell reaction
// step, which completes this class.
#pragma once

#include <optional>
#include <vector>

#include "engine/state/Use.h"
#include "engine/kinetics/kinetic_cell.h"

namespace kestrim {

class engine_kinetic_cell : public kinetic_cell {
 public:
  engine_kinetic_cell(Kestrim& engine, int n);

  cxxKinetics& kinetics() override;
  int cell_number() const override { return n_; }
  int run_state() const override;
  int current_cell() const override;
  double minimum_total() const override;
  bool multicomponent_diffusion() const override;
  bool rates_read_clock() override;

  void evaluate_rates(double interval) override;
  bool rates_read_no_time() override;
  void build_reaction() override;
  bool reaction_within_tolerance() override;
  void add_reaction_to_water() override;
  void keep_phase_copies() override;
  void restore_phase_copies(bool solid_solutions) override;
  void release_phase_copies() override;
  void park(bool kinetics, bool solution) override;
  void unpark_solution() override;
  void keep_selection() override;
  void restore_mix_selection() override;
  void hold_phase_amounts(int mode) override;
  int set_printing(int on) override;
  void status(const std::string& text) override;
  bool status_shown() const override;
  void warning(const std::string& text) override;
  [[noreturn]] void stop(const std::string& text) override;

  // The entity number no user entity and no transport cell uses, under
  // which a step parks the cell's entities.
  int scratch_number() const;

 protected:
  Kestrim& engine_;
  int n_;

 private:
  std::optional<cxxUse> kept_selection_;
  std::vector<double> held_amounts_;
  int held_phase_count_ = 0;
  int held_gas_count_ = 0;
  int held_end_member_count_ = 0;
  // Something shows the species of the step's end: printed or selected
  // output, saved species, isotopes of the water.
  bool species_shown_ = false;
};

}  // namespace kestrim
