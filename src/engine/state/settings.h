// Settings of the engine that the KNOBS, PRINT, TRANSPORT and ADVECTION
// blocks change. They keep their values across simulations until a block
// changes them or the engine's state is initialised again. They hold
// settings only: the values a solve works with are in the calculation
// scratch (engine/state/calculation_scratch.h).
#pragma once

#include <string>
#include <vector>

namespace kestrim {

// The KNOBS settings that the retries of a calculation change, as one solve
// uses them (engine/drivers/retry_ladder.cpp).
struct SolveSettings {
  int iterations = 100;
  double tolerance = 1e-15;
  double step_size = 100.0;
  double pe_step_size = 10.0;
  int diagonal_scale = 0;
  double pure_phase_column_scale = 1.0;
  int equi_delay = 0;
  // Columns of the constrained step whose largest entry is below this are
  // scaled up to it.
  double column_floor = 1e-10;
  // Settings no retry changes: the convergence test of the balances, the
  // smallest total (and 1/100 and 100 times it), the traces, the scale of
  // the pure-phase rows, the delay of the water balance, numerical
  // derivatives and the iteration log.
  double convergence_tolerance = 1e-8;
  double minimum_total = 1e-25;
  double minimum_total_low = 1e-27;
  double minimum_total_high = 1e-23;
  int debug_model = 0;
  int debug_set = 0;
  int debug_diffuse_layer = 0;
  double scale_pure_phases = 1.0;
  int delay_mass_water = 0;
  int numerical_derivatives = 0;
  int logfile = 0;
};

// KNOBS: solver controls and debugging switches.
struct KnobSettings {
  int iterations = 100;
  int tries = 1000;
  double tolerance = 1e-15;
  double convergence_tolerance = 1e-8;
  double step_size = 100.0;
  double pe_step_size = 10.0;
  double scale_pure_phases = 1.0;
  double pure_phase_column_scale = 1.0;
  double minimum_total = 1e-25;
  double minimum_total_low = 1e-27;   // minimum_total / 100
  double minimum_total_high = 1e-23;  // minimum_total * 100
  int diagonal_scale = 0;
  int delay_mass_water = 0;
  int numerical_derivatives = 0;
  int equi_delay = 0;
  int numerical_fixed_volume = 0;
  int force_numerical_fixed_volume = 0;
  int debug_model = 0;
  int debug_prep = 0;
  int debug_set = 0;
  int debug_inverse = 0;
  int debug_diffuse_layer = 0;
  int debug_mass_action = 0;
  int debug_mass_balance = 0;
  int logfile = 0;

  // The settings of a solve as given here.
  SolveSettings for_solve() const {
    SolveSettings settings;
    settings.iterations = iterations;
    settings.tolerance = tolerance;
    settings.step_size = step_size;
    settings.pe_step_size = pe_step_size;
    settings.diagonal_scale = diagonal_scale;
    settings.pure_phase_column_scale = pure_phase_column_scale;
    settings.equi_delay = equi_delay;
    copy_fixed_to(settings);
    return settings;
  }
  // Gives a solve's settings the values here of those no retry changes.
  void copy_fixed_to(SolveSettings& settings) const {
    settings.convergence_tolerance = convergence_tolerance;
    settings.minimum_total = minimum_total;
    settings.minimum_total_low = minimum_total_low;
    settings.minimum_total_high = minimum_total_high;
    settings.debug_model = debug_model;
    settings.debug_set = debug_set;
    settings.debug_diffuse_layer = debug_diffuse_layer;
    settings.scale_pure_phases = scale_pure_phases;
    settings.delay_mass_water = delay_mass_water;
    settings.numerical_derivatives = numerical_derivatives;
    settings.logfile = logfile;
  }
};

// PRINT: switches of the printed output.
struct PrintSettings {
  int all = 1;  // master switch, turned off for a while by several calculations
  int gas_phase = 1;
  int solid_solutions = 1;
  int equilibrium_phases = 1;
  int surface = 1;
  int exchange = 1;
  int kinetics = 1;
  int totals = 1;
  int eh = 1;
  int species = 1;
  int saturation_indices = 1;
  int reaction = 1;
  int mix = 1;
  int use = 1;  // "other"
  int selected_output = 1;
  int status = 1;
  int inverse_modeling = 1;
  int dump = 1;
  int user_print = 1;
  int headings = 1;
  int user_graph = 1;
  int echo_input = 1;
  int initial_isotopes = 1;
  int isotope_ratios = 1;
  int isotope_alphas = 1;
  int warning_limit = 100;  // negative: no limit
  int alkalinity = 0;
  int high_precision = 0;
  double censor_species = 0.0;
};

// A print switch held at a value for a while: it gets back the value it had
// when the holder ends, however the holder's scope is left.
class held_print_switch {
 public:
  held_print_switch(int& target, int value) : target_(target), saved_(target) { target_ = value; }
  ~held_print_switch() { target_ = saved_; }
  held_print_switch(const held_print_switch&) = delete;
  held_print_switch& operator=(const held_print_switch&) = delete;

 private:
  int& target_;
  const int saved_;
};

// One cell of the transport column, indexed by cell number: 0 and count + 1
// are the boundary cells, stagnant cells follow the mobile ones.
struct transport_cell {
  double cell_length = 1.0;      // m
  double centre_distance = 1.0;  // m from the inflow end
  double dispersivity = 1.0;     // m
  double temperature = 25.0;     // C
  double porosity = 0.1;
  double interlayer_porosity = 0.01;
  double potential = 0.0;        // V
  int punch_on = 0;
  int print_on = 0;
  int same_model = 0;            // listed by the TRANSPORT option "same_model"
};

// TRANSPORT: one-dimensional transport settings.
struct TransportSettings {
  int cells = 1;
  int shifts = 1;
  int flow_direction = 1;  // 1 forward, -1 back, 0 no flow
  int bc_first = 3;
  int bc_last = 3;
  double time_step = 0.0;
  double diffusion_coefficient = 3e-10;
  double temperature_retardation = 2.0;
  double thermal_diffusion = -0.1;
  double mcd_substep = 1.0;
  int print_frequency = 1;
  int punch_frequency = 1;
  int warnings = 1;
  int correct_disp = 0;
  int multi_d = 0;
  int interlayer_d = 0;
  int implicit = 0;
  int stagnant_layers = 0;
  double fixed_current = 0.0;
  double interlayer_porosity = 0.1;
  double interlayer_porosity_limit = 0.0;
  double interlayer_tortuosity = 100.0;
  double implicit_max_mixing = 1.0;
  double mcd_min_log_molality = -30.0;
  // -multi_d: species without a diffusion coefficient take the default one
  // when correct_dw is set.
  double default_dw = 1e-9;  // m2/s
  int correct_dw = 0;
  // -multi_d: the porosity the default coefficient refers to, the porosity
  // below which a cell does not diffuse and the exponent n of Dp = Dw por^n.
  double diffusion_porosity = 0.0;
  double diffusion_porosity_limit = 0.0;
  double porosity_exponent = 0.0;
  // -stagnant: first-order exchange factor (1/s) and the porosities of the
  // mobile and the immobile zone.
  double stagnant_exchange_factor = 0.0;
  double mobile_porosity = 0.0;
  double immobile_porosity = 0.0;
  // The dump file: switch, every how many shifts, its name; the shift at
  // which a restarted run begins.
  int dump_on = 0;
  int dump_frequency = 0;
  std::string dump_file_name;
  int restart_shift = 0;
  // The cells of the column: 0 and cells + 1 are the boundary cells, the
  // stagnant cells follow; cell_total of them are in use.
  std::vector<transport_cell> transport_cells = std::vector<transport_cell>(2);
  int cell_total = 0;
};

// ADVECTION: cell-shift settings.
struct AdvectionSettings {
  int cells = 1;
  int shifts = 1;
  int print_frequency = 1;
  int punch_frequency = 1;
  double time_step = 0.0;
  int time_step_given = 0;
  int warnings = 1;
  // One flag per cell, entry i - 1 for cell i.
  std::vector<int> print_cells;
  std::vector<int> punch_cells;
};

}  // namespace kestrim
