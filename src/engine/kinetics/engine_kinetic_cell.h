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

struct element_record;
struct master_record;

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
  bool can_fold() override;
  fold fold_reaction() override;
  void keep_phase_copies() override;
  void restore_phase_copies(bool solid_solutions) override;
  void release_phase_copies() override;
  void park(bool kinetics, bool solution) override;
  void unpark_solution() override;
  void keep_selection() override;
  void hold_first_selection() override;
  void save_first_results() override;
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
  std::optional<cxxUse> first_selection_;
  std::vector<double> held_amounts_;
  int held_phase_count_ = 0;
  int held_gas_count_ = 0;
  int held_end_member_count_ = 0;
  // The masters of the water that hold an element of the kinetic reaction,
  // with their totals in the last equilibrium (the sums of its species).
  struct element_states {
    const element_record* element = nullptr;
    double change = 0.0;
    std::vector<const master_record*> masters;
    double total = 0.0;
  };
  bool reaction_states();
  // Whether something shows the species of the step's end.
  bool species_shown();

  // The printed output shows the species of the step's end: printing on
  // and text shown when the cell was made (the integration turns printing
  // off).
  bool printed_;
  // Something shows the species of the step's end: printed or selected
  // output, saved species, isotopes of the water; known once asked.
  std::optional<bool> species_shown_;
  // Whether the rates read the clock, and whether they read no time (the
  // clock nor values kept between evaluations), known once asked: the
  // programs of the step's reactants do not change within it.
  std::optional<bool> reads_clock_, read_no_time_;
  // The states of the kinetic reaction's elements, and the changes of the
  // water's hydrogen and oxygen, found by reaction_within_tolerance where
  // it held (states_current_) and taken by add_reaction_to_water.
  std::vector<element_states> states_;
  double hydrogen_ = 0.0, oxygen_ = 0.0;
  bool states_current_ = false;
};

}  // namespace kestrim
