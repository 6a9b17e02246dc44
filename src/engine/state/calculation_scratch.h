// The scratch of the engine's calculations: the model and its unknowns, the
// work areas, the solver's and the iteration's state with the step limits of
// the current solve, the totals of a step, the log-K and water-property
// state, the values of the last calculation, the system-query lists, the
// values BASIC hands between the engine and a rate program and the state of
// the kinetic integration. Calculations write it; it is reused from one
// calculation to the next, and only a database reset returns it to its
// defaults (with one assignment, before anything it points into is freed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/activity_model.h"
#include "engine/base/constants.h"
#include "engine/base/isotope_records.h"
#include "engine/base/model_records.h"
#include "engine/base/pitzer_records.h"
#include "engine/base/records.h"
#include "engine/classes/SolutionIsotope.h"
#include "engine/state/inverse_state.h"
#include "engine/state/kinetic_state.h"
#include "engine/state/settings.h"
#include "engine/state/transport_work.h"

namespace kestrim {

struct parsed_formula;

// The constrained L1 optimiser (engine/solver/cl1.h) and the BASIC
// interpreter (engine/basic/KBasic.h) are held by pointer; their deleters are
// defined with them.
class Cl1Optimizer;
struct Cl1OptimizerDelete {
  void operator()(Cl1Optimizer* optimizer) const noexcept;
};
class cxxSurfaceCharge;
class KBasic;
struct KBasicDelete {
  void operator()(KBasic* interpreter) const noexcept;
};

struct CalculationScratch {
  // The values the calculations give the records of the definitions, one
  // per record by its number: the definitions hold only what a database and
  // a script define. Grown with the tables; a model's sums point into them,
  // and the model is built anew after every read that adds records.
  std::vector<species_calculation> species_values;
  std::vector<phase_calculation> phase_values;
  std::vector<master_calculation> master_values;

  // Work areas (engine/setup/work_areas.cpp): the element-count list, the
  // scratch reaction and the model's species list. Users clear a list by
  // setting its count to 0 and copy the result out before another user runs.
  struct ScratchReaction {
    double log_k_terms[LOG_K_TERM_COUNT] = {};
    double plane_charges[3] = {};
    std::vector<scratch_token> tokens;
    std::size_t count = 0;
  };
  struct WorkAreas {
    std::vector<element_count> element_counts;
    std::size_t element_count_used = 0;
    ScratchReaction scratch_reaction;
    std::vector<species_list_entry> species_list;
    // The same entries in the order the model was built. Sums over the list
    // walk this copy: the species list is re-sorted by molalities (of the
    // calculation before, at a model build), and an order that follows
    // earlier calculations would change sums in their last bits.
    std::vector<species_list_entry> species_sum_list;
    int paren_depth = 0;  // shared by the recursive formula parsers
    // Where the formula reader records what it reads, or null.
    parsed_formula* formula_record = nullptr;
    // Names and values on their way into a map of names
    // (cxxNameCoef::set_entries), kept for their storage.
    std::vector<std::pair<const char*, double>> name_values;
  } work;

  // What a model's comparison with the reactants of a calculation reads
  // (engine/setup/same_model.cpp): the gas phase, solid solutions,
  // equilibrium phases and surface the model was made for. The elements are
  // the masters' in_last_model marks.
  struct ModelSignature {
    int model_gas_type = 2;  // 0 fixed pressure, 1 fixed volume, 2 no gas phase
    std::vector<const phase_record*> model_gas_phases;
    int model_fixed_volume_switch = 0;
    std::vector<const char*> model_ss_names;
    std::vector<const phase_record*> model_pp_phases;
    std::vector<const char*> model_pp_formulas;
    std::vector<double> model_pp_si;
    int model_dl_type = 0;
    int model_surface_type = 0;
    std::vector<const char*> model_site_names;
    std::vector<const char*> model_charge_names;
  };

  // A model set aside while the instance calculates with another, to be
  // taken up again instead of being built anew (engine/setup/kept_models.cpp).
  // It holds what its build gave the records of the definitions, and, while
  // set aside, the model itself: its unknowns, arrays and summation lists,
  // whose pointers stay valid because the records and the arrays' storage
  // move with it.
  struct KeptModel {
    int run_state = 0;
    ModelSignature signature;
    // By master number: the master's part in the model.
    struct MasterPart {
      int model_state = 0;
      int in_last_model = 0;
      unknown_record* unknown = nullptr;
      const char* redox_couple = nullptr;
      reaction_record model_reaction;
    };
    std::vector<MasterPart> masters;
    std::vector<int> species_in_model;  // by species number
    std::vector<int> phase_in_model;    // by phase number
    // The reactions and elements of the model's species and phases, in the
    // order of model_species and model_phases.
    struct SpeciesPart {
      reaction_record model_reaction;
      double formula_weight = 0.0;
      std::vector<element_count> total_elements;
    };
    std::vector<SpeciesPart> species_parts;
    struct PhasePart {
      reaction_record model_reaction;
      std::vector<element_count> total_elements;
    };
    std::vector<PhasePart> phase_parts;
    double water_gfw = 0.0;
    // Where the per-record values were when the model was built: the
    // model's sums point into them.
    const void* species_values_at = nullptr;
    const void* phase_values_at = nullptr;
    const void* master_values_at = nullptr;

    // The model itself, while it is set aside.
    std::vector<const species_record*> model_species;
    std::vector<const phase_record*> model_phases;
    std::vector<std::unique_ptr<unknown_record>> unknown_list;
    long long unknown_count = 0;
    long long unknown_capacity = 0;
    unknown_record* keys[14] = {};
    long long gamma_unknown_count = 0;
    std::vector<double> jacobian_array;
    std::vector<double> step_array;
    std::vector<double> residual_array;
    std::vector<summation_pair> balance_pairs;
    std::vector<summation_triple> balance_triples;
    std::vector<jacobian_constant> jacobian_constants;
    std::vector<summation_pair> jacobian_pairs;
    std::vector<summation_triple> jacobian_triples;
    std::vector<summation_triple> transfer_triples;
    std::vector<std::vector<const master_record*>> built_masters;
    std::map<std::string, reaction_record> redox_couples;
    std::string default_redox_couple;
    std::vector<species_list_entry> species_sum_list;
  };

  // Model state; the solver and the model set-up grow this group.
  struct ModelState {
    std::string units_text = "Mol/kgw";  // working units of input concentrations
    double ln10 = 2.302585092994046;
    double pressure_atm = 1.0;
    double gas_iteration_pressure = 1.0;
    double water_activity = 1.0;
    double water_mass_aq = 1.0;  // kg of water of the aqueous phase
    double ionic_strength = 0.0;
    double temperature_c = 25.0;
    double temperature_k = reference_kelvin;
    double water_dielectric = 78.5;
    double guess_lower_bounds[3] = {-30.0, -30.0, -30.0};
    std::vector<const species_record*> model_species;  // the species of the current model
    // The phases whose reactions could be written in the current model.
    std::vector<const phase_record*> model_phases;

    // The unknowns of the current model (engine/setup/unknowns.cpp). Records
    // 0 .. unknown_count - 1 are in use, the rest are allocated spares.
    std::vector<std::unique_ptr<unknown_record>> unknown_list;
    long long unknown_count = 0;
    long long unknown_capacity = 0;
    // Unknowns with a special role; null when the model has none.
    unknown_record* key_water_activity = nullptr;
    unknown_record* key_alkalinity = nullptr;
    unknown_record* key_carbon = nullptr;
    unknown_record* key_charge = nullptr;
    unknown_record* key_hydrogen = nullptr;
    unknown_record* key_oxygen = nullptr;
    unknown_record* key_ionic_strength = nullptr;
    unknown_record* key_pe = nullptr;
    unknown_record* key_ph = nullptr;
    unknown_record* key_pure_phase = nullptr;
    unknown_record* key_phase_boundary = nullptr;
    unknown_record* key_surface = nullptr;
    unknown_record* key_gas = nullptr;
    unknown_record* key_solid_solution = nullptr;
    long long gamma_unknown_count = 0;  // Pitzer and SIT log-gamma unknowns
    // The solver's arrays: the Jacobian (rows of unknown_count + 1 values,
    // the last one the residual), the Newton step and the residuals. Sized
    // to the capacity once the unknowns are made; the Jacobian and transfer
    // terms point into them, so they are never resized afterwards.
    std::vector<double> jacobian_array;
    std::vector<double> step_array;
    std::vector<double> residual_array;
    // Summation lists (engine/setup/model_equations.cpp).
    std::vector<summation_pair> balance_pairs;
    std::vector<summation_triple> balance_triples;
    std::vector<jacobian_constant> jacobian_constants;
    std::vector<summation_pair> jacobian_pairs;
    std::vector<summation_triple> jacobian_triples;
    std::vector<summation_triple> transfer_triples;
    std::vector<species_balance_entry> species_balance_entries;
    int same_model = 0;
    int force_new_model = 1;
    // The masters of every unknown as the model was built, the basis first
    // (empty for an unknown of fewer than two masters): a basis switch
    // reorders an unknown's list, and the model keeps the switch.
    std::vector<std::vector<const master_record*>> built_masters;
    // Set when a cell's reaction step starts: the model, if it is reused,
    // first returns to the bases it was built with, so that the cell's
    // calculation starts as in an instance that never calculated before.
    bool start_in_built_bases = false;
    // Whether a basis switch has reordered an unknown's masters since the
    // model was built or last returned to its bases.
    bool bases_switched = false;
    long long model_builds = 0;  // models made anew so far (not reused ones)
    std::string solution_description;  // of the solution of the model
    // Redox couples: couple name -> the reaction expressing e- in the couple.
    std::map<std::string, reaction_record> redox_couples;
    std::string default_redox_couple;
    // The signature of the last model, compared by the same-model test.
    ModelSignature signature;

    // Models kept for later calculations: a worker that reacts cells of a
    // few shapes in turn (an element present in one cell and absent in the
    // next) takes each shape up again instead of building it anew. Most
    // recently set aside last; at most kept_model_limit (0: none kept).
    std::vector<KeptModel> kept_models;
    std::size_t kept_model_limit = 6;
    // The current model's build, when the model may be kept: it is set
    // aside with it.
    std::unique_ptr<KeptModel> current_build;
    long long model_restores = 0;  // models taken up again
    // Set by a build that wrote values outside the model (an activity of an
    // element missing from a phase's reaction), which a model taken up
    // again would not write.
    bool build_wrote_values = false;
  } model;

  // Log K at temperature and pressure: the conditions of the last update,
  // NaN until the first one.
  struct LogKState {
    double log_k_temperature = std::numeric_limits<double>::quiet_NaN();
    double log_k_pressure = std::numeric_limits<double>::quiet_NaN();
    double log_k_ionic_strength = std::numeric_limits<double>::quiet_NaN();
    int log_k_refresh = 1;
    // Whether a species' reaction of the model had a volume change at the
    // last update that took every species' log K (or one since); whether a
    // molar volume of a species of the model followed the ionic strength at
    // the last update; whether the reaction of each species of the model
    // (by position) has water in it.
    bool species_volume_change = false;
    bool volumes_follow_ionic_strength = false;
    std::vector<char> reaction_with_water;
    double water_density = 0.0;
    // The log K the last update computed without a pressure term, at each
    // position of the model's species and of its phases, with what it was
    // computed from: the terms before the volume change, the temperature
    // (K) and ln 10. From the same inputs the update takes it as it is.
    struct Memo {
      double terms[LOGK_DELTA_V] = {};
      double kelvin = std::numeric_limits<double>::quiet_NaN();
      double ln10 = 0.0;
      double log_k = 0.0;
    };
    std::vector<Memo> species_memo, phase_memo;
    // The parts of pure water's properties that the temperature alone
    // gives (at the temperature the fits take, C; NaN until the first):
    // the density along the saturation line, the saturation pressure of
    // pure water and the compression terms of the density; the terms of the
    // dielectric constant. From the same temperature they are the values
    // computed, bit for bit.
    struct WaterTerms {
      double temperature = std::numeric_limits<double>::quiet_NaN();
      double density_sat = 0.0, saturation = 0.0;
      double compression[4] = {};
      double dielectric_c = 0.0, dielectric_exp = 0.0, dielectric_d = 0.0;
    } water_terms;
  } logk;

  // State of the calculation drivers (engine/drivers/).
  struct DriverState {
    int step_iterations = 0;           // iterations over the calculations of a step
    int step_equilibria = 0;           // equilibrium calculations of a step, checks included
    int step_solves = 0;               // Newton solves of a step (of changed totals included)
    int calculation_number = 0;        // the cell or entity number being calculated
    int initial_isotopes_on = 0;       // the initial solution carries isotope values
    std::map<std::string, cxxSolutionIsotope> current_isotopes;  // given to saved solutions
    int gamma_unknowns_always = 0;     // activity coefficients as unknowns from the start
    int retry_count = 0;               // rung of the retry ladder being tried, 0 first
    // The description of saved exchangers and the simulation it names.
    std::string exchange_description;
    int exchange_description_simulation = -1;
  } drivers;

  // The specific-ion interaction models (Pitzer and SIT; only one is in
  // force) in the current model (engine/solver/pitzer_model.cpp,
  // sit_model.cpp): the slots of the species present, the parameters whose
  // species are all present, and the values of the last evaluation.
  struct IonInteractionState {
    // Per slot of the slot table.
    std::vector<int> present;
    std::vector<double> molality;
    std::vector<double> ln_gamma;  // natural log (Pitzer), log10 (SIT)
    // Slots of the current model: all, cations, neutral species, anions,
    // and cations with anions.
    std::vector<int> species_slots;
    std::vector<int> cation_slots;
    std::vector<int> neutral_slots;
    std::vector<int> anion_slots;
    std::vector<int> ion_slots;
    std::vector<const pitzer_parameter*> parameters;  // whose species are all present
    // The parameters' values at the temperature of the last evaluation, in
    // the order of `parameters`, and those of the K+/Cl- parameters of the
    // MacInnes scale (beta0, beta1, C0).
    std::vector<double> parameter_values;
    double kcl_values[3] = {};
    // The unsymmetrical-mixing terms E-theta and E-theta' of each pair of
    // charges, by the pair's index.
    std::vector<double> etheta;
    std::vector<double> etheta_prime;
    // Conditions of the last evaluation of the parameters; -100 forces one.
    double last_temperature = -100.0;  // K
    double last_pressure = -100.0;     // atm
    double osmotic_coefficient = 0.0;
    double model_water_activity = 1.0;
    double sit_aphi = 0.0;
    // The log-gamma unknowns and the model equations take part in this
    // iteration.
    int gamma_unknowns = 0;
    int gamma_iteration = 0;  // gamma iterations of the current solve
  } ion_interaction_state;

  // Water properties and reaction sums (engine/solver/water_properties.cpp).
  struct WaterProperties {
    double water_density_sat = 0.0;      // kg/m3 along the saturation line
    double water_compressibility = 0.0;  // 1/atm
    double vapour_pressure = 0.0;        // atm
    double dh_a = 0.0;   // Debye-Hueckel A
    double dh_b = 0.0;   // Debye-Hueckel B, per Angstrom
    double dh_av = 0.0;  // Debye-Hueckel limiting slope of molar volumes
    double born_q = 0.0; // Born volume function
    double born_z = 0.0;
    double pitzer_aphi = 0.0;           // A-phi of the Pitzer and SIT models
    // Set by the viscosity routine after every equilibrium; until then the
    // values of pure water at 25 C.
    double water_viscosity = reference_viscosity_mpa_s;     // mPa s, pure water at T and P
    double solution_viscosity = reference_viscosity_mpa_s;  // mPa s
    double water_viscosity_25 = reference_viscosity_mpa_s;  // mPa s, pure water at 25 C
  } water;

  // Equilibrium solver (engine/solver/).
  struct SolverState {
    int numerical_pass = 0;  // 1 while the Jacobian is taken by differences
    // Debye-Hueckel A, B and b-dot of the LLNL tables at the temperature.
    double llnl_a = 0.0;
    double llnl_b = 0.0;
    double llnl_bdot = 0.0;
  } solver;
  // The optimiser of the Newton steps, made at its first use.
  std::unique_ptr<Cl1Optimizer, Cl1OptimizerDelete> cl1_optimizer;

  // The Newton iteration (engine/solver/).
  struct IterationState {
    int iterations = 0;       // the iteration count of the current solve
    int iteration_total = 0;  // Newton iterations since the last batch reaction began
    int solve_failed = 0;     // 1 when the current solve must stop
    int remove_unstable = 0;  // a present pure phase is undersaturated
    int water_switch = 0;     // 1 while the mass of water is held fixed
    int gas_present = 0;      // the gas phase in use exists
    // The settings of the current solve: the KNOBS settings, or those a
    // retry of the calculation changed.
    SolveSettings settings;
    // Step limits of the current solve: its step sizes when it starts.
    double step_size_now = 100.0;
    double pe_step_size_now = 10.0;
    // The model's debug output in the current solve: KNOBS debug_model when
    // it starts, switched on for the log once the solve reaches its
    // iteration limit with the log file on.
    int debug_model = 0;
    // Numerical derivatives for a fixed-volume gas phase, switched on when
    // the analytic ones fail (in force with the KNOBS switch of that name);
    // off again when the retries of a calculation end.
    int numerical_fixed_volume_forced = 0;
    // Settings of the constrained step without a KNOBS option.
    int optimize_skip_iterations = 0;  // iterations without objective rows
    int positive_total_rows = 0;       // negative mass balances stay >= 0
    // Work storage of the constrained step, kept between calls.
    std::vector<double> step_tableau;
    std::vector<unknown_record*> tableau_row_unknown;
    std::vector<double> row_sign_codes;  // objective-row codes in, residuals out
    std::vector<double> step_solution;   // unknown sign codes in, step out
    std::vector<double> column_scale;
    std::vector<double> cl1_cost_store;
    std::vector<int> cl1_bound_store;
    std::vector<int> cl1_ratio_store;
    // Rows of the objective, equality and inequality blocks before they
    // are copied into the tableau, and the columns scaled in the step.
    struct RowStore {
      std::vector<double> values;
      std::vector<unknown_record*> owners;
      std::vector<double> sign_codes;
    };
    RowStore row_stores[3];
    std::vector<char> scaled_columns;
    std::vector<double> unknown_codes;
    // Terms of the binary solid solution whose composition is sought.
    struct {
      double a0 = 0.0, a1 = 0.0, k0 = 0.0, k1 = 0.0, f0 = 0.0, f1 = 0.0;
    } ss_root_terms;
    // The electron balance whose root sets pe before a Newton step: its
    // weighted residual, and the electron coefficient and log10 moles of
    // each species with electrons in its reaction.
    struct ElectronBalanceWork {
      double residual = 0.0;
      std::vector<double> coefficients;
      std::vector<double> log_moles;
    } electron_balance;
  } iteration_state;

  // BASIC (engine/basic/): the interpreter and the values that programs and
  // the engine hand each other while a program runs.
  struct BasicState {
    std::unique_ptr<KBasic, KBasicDelete> interpreter;  // replaced at every start of the engine
    double save_value = 0.0;  // set by SAVE; the callers set NaN for "not saved"
    bool saved = false;       // set by SAVE; the callers clear it before a run
    // The kinetic rate being evaluated, set by the kinetics before its
    // program runs: moles m and m0, the time interval of the evaluation,
    // the length of the kinetic time step and the rate's parameters.
    double rate_m = 0.0;
    double rate_m0 = 0.0;
    double rate_time = 0.0;
    double interval_length = 0.0;
    std::vector<double> rate_parms;
    // The name of the rate whose program runs, null while none does.
    const std::string* running_rate = nullptr;
    // Divisions by zero in rate programs, by rate and program line (each
    // value set to zero): how many, and the line's text. The first of each
    // is warned of, unless the caller that drives the engine reports them
    // itself (zero_divides_held).
    struct ZeroDivides {
      long long count = 0;
      std::string text;
    };
    std::map<std::pair<std::string, std::uint32_t>, ZeroDivides> zero_divides;
    bool zero_divides_held = false;
    // Calculated values being evaluated, innermost last.
    std::vector<const calculate_value*> values_in_progress;
    // Factor nesting of the expressions being evaluated, over every program
    // running (KBasic::max_expression_depth).
    int expression_depth = 0;
  } basic;

  // Template sums, the system listing and the surface queries (engine/basic/
  // system_queries.cpp).
  struct SystemRow {
    std::string name;
    std::string type;
    double amount = 0.0;
  };
  struct SystemQueries {
    std::vector<SystemRow> rows;  // the system list of SYS and EDL_SPECIES
    double total = 0.0;
    // SUM_SPECIES: the species names matching each template seen.
    std::map<std::string, std::vector<const char*>> sum_species_cache;
  } system_queries;

  // Results of a calculation as the engine reports them (engine/output/).
  // The values of the last calculation below are set by the equilibrium
  // solver and the calculation drivers; the writers only read them, except
  // the conductance and the solute volume, which basic_conductance and
  // calc_density store.
  struct CalculationResults {
    double mass_water_aq = 1.0;          // kg of water of the aqueous phase
    double total_hydrogen = 0.0;         // mol
    double total_oxygen = 0.0;           // mol
    double charge_balance = 0.0;         // eq, electrical balance
    double total_ion_equivalents = 0.0;  // eq of cations plus |eq of anions|
    double total_alkalinity = 0.0;       // eq
    double total_carbon = 0.0;           // mol
    double total_co2 = 0.0;              // mol
    double potential = 0.0;              // V, electrical potential
    int solution_iterations = 0;         // iterations of the last solution
    int overall_iterations = 0;          // iterations of the calculation
    int density_iterated = 0;            // an initial solution's density was iterated
    ActivityModel activity_model = ActivityModel::ion_association;  // model in force
    int gamma_iterations = 0;            // Pitzer and SIT
    double osmotic_coefficient = 0.0;    // Pitzer and SIT
    int macinnes_scale = 0;              // Pitzer: gammas on the MacInnes scale
    double specific_conductance = 0.0;  // uS/cm, from basic_conductance
    double solute_volume = 0.0;         // cm3 of the solutes, from calc_density
  } results;

  // What the calculations give the isotope definitions, isotope ratios and
  // alphas and the calculated values, by record (see values_of).
  struct IsotopeResults {
    struct amount {
      double input_ratio = 0.0;  // the initial solution's value, in the isotope's units
      double moles = 0.0;        // of the initial solution
    };
    struct ratio {
      double value = isotope_not_calculated;
      double in_units = isotope_not_calculated;  // in the isotope's units
    };
    struct calculated {
      double result = isotope_not_calculated;  // of the last evaluation
      int is_calculated = 0;  // result holds the value of the current result
    };
    std::map<const isotope_definition*, amount> isotopes;
    std::map<const isotope_ratio*, ratio> ratios;
    std::map<const isotope_alpha*, double> alphas;
    std::map<const calculate_value*, calculated> calculated_values;
  } isotope_results;

  // Totals of a calculation step (engine/setup/step_totals.cpp). The step
  // temperature, pressure, ionic strength, activity of water and units text
  // are model.temperature_c, model.pressure_atm, model.ionic_strength,
  // model.water_activity and model.units_text; the rest of the step state is
  // here.
  struct StepState {
    double potential = 0.0;       // V
    double ph = 7.0;
    double pe = 4.0;
    double density = 1.0;         // kg/L
    double total_hydrogen = 0.0;  // mol
    double total_oxygen = 0.0;    // mol
    double charge_balance = 0.0;  // eq
    double mass_water = 1.0;      // kg
    int dl_type = 0;              // diffuse-layer type of the surface in use
    // mol of REACTION added in this step; the printed reaction block, the
    // selected-output column and BASIC RXN read it from here.
    double reaction_amount = 0.0;
    int solution_number = 0;      // the current solution, for messages
  } step;

  // The diffuse layers of the surface in use (engine/solver/diffuse_layer.cpp
  // and surface_model.cpp).
  struct DiffuseLayerState {
    // Per species of the species table and per charge plane of the surface
    // in use, in the surface's plane order: the species' amounts in the
    // layer. The model's sums point into the entries, so the table keeps its
    // shape while the model lives; a new model builds it again.
    std::vector<std::vector<species_dl_entry>> species_table;
    double water_mass_surfaces = 0.0;  // kg of water in all diffuse layers
    double water_mass_total = 0.0;     // kg of bulk and layer water
    int g_iterations = 0;              // pass of the surface model's outer loop
    double g_tolerance = 1e-8;         // accuracy of the excesses and the potential
    int trace = 0;                     // the model and the layers are traced
    // Charge z -> sum of moles x z x enrichment of the aqueous species.
    std::map<double, double> charge_group_totals;
    // The integral in progress: its plane, charge, upper bound, constant and
    // the running midpoint estimate.
    const cxxSurfaceCharge* g_plane = nullptr;
    double g_charge = 0.0;
    double g_upper_x = 0.0;
    double g_alpha = 0.0;
    double midpoint_estimate = 0.0;
  } layers;

  // Pass of the current initial-solution calculation (0 on the first).
  int initial_solution_pass = 0;

  // The solid solution being described (engine/setup/solid_solutions.cpp):
  // its dimensionless Guggenheim parameters and the equilibrium constants of
  // its two end members at the description temperature.
  struct SolidSolutionWork {
    double a0 = 0.0;
    double a1 = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
  } ss_work;

  // Peng-Robinson gas mixtures (engine/setup/peng_robinson.cpp): the
  // mixture of the last calculation.
  struct PengRobinsonMixture {
    double pr_rt = 0.0;  // R T, L atm/mol
    double pr_a_mix = 0.0;
    double pr_b_mix = 0.0;
    double pr_b_mix_sq = 0.0;
  } peng_robinson;

  // Kinetics (engine/kinetics/): the integration of kinetic reactions over a
  // reaction step. The stiff integration shares its coupling fields with the
  // implicit ODE solver (engine/ode/), which reaches them through the vector
  // environment's engine.
  kinetic_integration_state kinetic_state;

  // Inverse modelling (engine/drivers/inverse_*.cpp): the matrix of the
  // definition being run and the work of its model search.
  InverseWork inverse;

  // The work tables of a TRANSPORT run (engine/drivers/transport_*.cpp),
  // empty outside one.
  TransportWork transport_work;
};

}  // namespace kestrim
