// The work tables of one TRANSPORT run: the dispersion mixes, the heat
// conduction arrays, the species of every cell for multicomponent diffusion,
// the fluxes of the cell pairs, the electro-diffusion terms and the tables
// of the implicit solver. They belong to the engine that runs the column, so
// that engines on several threads run TRANSPORT at the same time; the run
// empties them when it ends, also when a stop passes through it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/Mix.h"

namespace kestrim {

struct species_record;
class cxxSurfaceCharge;

// One diffusing species of a cell: an aqueous species (kind 0) or an
// interlayer exchange species (kind 5).
struct diffusing_species {
  const char* name = nullptr;
  const species_record* species = nullptr;
  const char* aqueous_name = nullptr;  // interlayer entries: the cation's name
  int entry_kind = -1;                 // -1: slot not filled
  double activity = 0.0;
  double log_molality = -30.0;
  double log_gamma = -0.04;
  double molality = 0.0;
  double charge = 0.0;
  double dw_cell = 0.0;                // m2/s at the cell's temperature and porosity
  double dw_temperature_factor = 0.0;
  double ddl_enrichment = 0.0;
};

// The diffusing species of one cell, collected after its calculation.
struct cell_diffusion_record {
  int species_count = 0;
  int interlayer_count = 0;
  double exchanger_total = 0.0;       // mol of the interlayer exchanger X
  double interlayer_reference = 0.0;  // cell 1 only: largest X per kg water
  double cell_temperature_k = reference_kelvin;
  double viscosity_factor = 1.0;      // T eta(25 C) / (eta(T) 298.15)
  std::vector<diffusing_species> entries;
};

// One species of a cell pair.
struct flux_work_entry {
  double delta_molality = 0.0;  // second cell minus first
  double activity_factor = 1.0;
  double charge = 0.0;
  double mean_molality = 0.0;
  double z_mean_molality = 0.0;
  double interlayer_z_dw = 0.0;
  double interlayer_weight = 0.0;
  double conductance = 0.0;
};

// Moles of a species (or an element) crossing between the cells of a pair.
struct species_flux {
  const char* name = nullptr;
  const species_record* species = nullptr;  // null for an element
  double moles_out = 0.0;  // leaving the first cell
  double moles_in = 0.0;   // entering the second
  double implicit_term = 0.0;
  double flux_charge = 0.0;
};

// The pair that starts at a cell.
struct cell_flux_record {
  double water_kg = 1.0;
  double dl_water = 0.0;
  double charge_conductance = 0.0;
  double interlayer_conductance = 0.0;
  double interlayer_charge_weight = 0.0;
  double interlayer_stagnant_factor = 0.0;
  int flux_count = 0;
  int interlayer_flux_count = 0;
  std::vector<flux_work_entry> species_work;
  std::vector<species_flux> species_fluxes;
  std::vector<flux_work_entry> interlayer_work;
  std::vector<species_flux> interlayer_fluxes;
  std::vector<species_flux> implicit_elements;
  // The implicit solver's charge sums of the cell and its stagnant cell.
  double charge_flux_stagnant = 0.0;
  double charge_coefficient_stagnant = 0.0;
};

// The interlayer values of one cell pair: whether cations diffuse through
// the interlayers of the pair, the scale from equivalent fractions to
// concentrations, and the shares of the fluxes that the exchangers of the
// first and the second cell take.
struct interlayer_pair {
  bool on = false;
  double scale = 0.0;
  double share_first = 0.0;
  double share_second = 0.0;
};

// The diffuse layers of the two cells of a pair: the charge planes of
// immobile surface sites whose layers hold water, that water (kg), the
// cells' free plus layer water and their free-water fractions.
struct pair_layer_water {
  double dl1 = 0.0;
  double dl2 = 0.0;
  double W1 = 0.0;
  double W2 = 0.0;
  double f1 = 1.0;
  double f2 = 1.0;
  bool only_counter_ions = false;
  std::vector<const cxxSurfaceCharge*> planes1;
  std::vector<const cxxSurfaceCharge*> planes2;
};

// Charge terms of the interface between cells c and c + 1.
struct interface_charge_term {
  double free_charge_flux = 0.0;
  double migration_sum = 0.0;
  double potential_coefficient = 0.0;
};

// Moles added to lift a negative element total.
struct balance_addition {
  std::string name;
  double moles = 0.0;
};

struct TransportWork {
  // Mix runs of a shift and their dispersion mixes, one per mobile cell.
  int mix_run_count = 0;
  int current_mix_run = 0;
  std::map<int, cxxMix> dispersion_mixes;
  double max_effective_dw = 0.0;  // largest pore diffusion coefficient
  double mixing_dw = 0.0;         // the coefficient of the mixing factors
  // Sub-steps of a shift: diffusion and reaction time per mix run (s), the
  // share of a REACTION increment per reaction, mix runs split around the
  // shift, the first and last cell in the flow direction.
  double diffusion_step = 0.0;
  double reaction_step = 0.0;
  double reaction_fraction = 1.0;
  bool split = false;
  int first_cell = 1;
  int last_cell = 1;
  int max_iterations = 0;  // shown in the status lines
  int surface_transport_on = 0;
  int exchanger_warning_given = 0;
  int unequal_length_warned = 0;

  // Heat conduction.
  int heat_mix_run_count = 0;
  double heat_exchange_fraction = 0.0;
  double heat_exchange_fraction_mobile = 0.0;
  std::vector<double> heat_mix_factors;
  std::vector<double> heat_temperatures;
  std::vector<double> heat_work;

  // Multicomponent diffusion.
  std::vector<cell_diffusion_record> cell_diffusion_records;
  std::vector<cell_flux_record> cell_flux_records;
  std::vector<balance_addition> mcd_balance_additions;
  std::vector<species_flux> element_fluxes;
  double hydrogen_out = 0.0;
  double oxygen_out = 0.0;
  double hydrogen_in = 0.0;
  double oxygen_in = 0.0;
  // Cell -> species -> (total flux, concentration-gradient flux), moles per
  // step, of the latest pair that started at the cell.
  std::map<int, std::map<std::string, std::pair<double, double>>> species_flux_table;

  // Electro-diffusion.
  double potential_gradient = 0.0;  // V per cell; 0 without a potential
  int potential_pass = 0;           // 1 while the interface terms are collected
  double pair_temperature = reference_kelvin;
  double coefficient_sum = 0.0;
  double offset_sum = 0.0;
  double column_current = 0.0;  // equivalents per step
  double column_current_ampere = 0.0;
  std::vector<interface_charge_term> interface_charge_terms;

  // Implicit diffusion.
  std::set<std::string> implicit_species_order;
  std::vector<double> implicit_values;
  std::vector<double> interface_temperatures;
  std::vector<double> implicit_matrix;  // rows of the system, dense
  std::vector<double> mobile_coefficients;    // per cell: components + 2
  std::vector<double> stagnant_coefficients;  // per cell: components + 2
  std::set<std::string> implicit_element_names;
  std::map<int, std::map<std::string, double>> implicit_added_moles;
  double implicit_norm = 0.0;
};

}  // namespace kestrim
