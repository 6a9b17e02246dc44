// Physical constants of the reaction engine, each under a name that says its
// unit, and the few fixed limits and scales that more than one of its files
// uses. One constant in several units keeps the digits the engine has always
// used in each unit, so that results stay as they were.
#pragma once

namespace kestrim {

// Gas constant R.
constexpr double gas_constant_j_per_mol_k = 8.3147;
constexpr double gas_constant_kj_per_mol_k = 0.0083147;
constexpr double gas_constant_l_atm_per_mol_k = 0.0820597;

// Faraday constant F.
constexpr double faraday_c_per_mol = 96493.5;
constexpr double faraday_kj_per_v_mol = 96.4935;
// F / R, K/V: the migration of an ion in an electric potential.
constexpr double faraday_over_gas_constant_k_per_v = 11605.169158237819;
// 2 F^2, C2/mol2: the Debye length of a diffuse layer.
constexpr double two_faraday_squared_c2_per_mol2 = 2.0 * faraday_c_per_mol * faraday_c_per_mol;
static_assert(two_faraday_squared_c2_per_mol2 == 18621991084.5);

// Permittivity of the vacuum.
constexpr double vacuum_permittivity_f_per_m = 8.854e-12;

// Avogadro's number, with the digits that surface site densities (sites per
// square nanometre) are converted to moles with.
constexpr double avogadro_per_mol = 6.02252e23;

// 0 C in kelvin, and the reference temperature of the thermodynamic data,
// 25 C.
constexpr double zero_celsius_kelvin = 273.15;
constexpr double reference_kelvin = 298.15;
// Absolute zero in degrees Celsius.
constexpr double absolute_zero_celsius = -zero_celsius_kelvin;

// The ranges of the temperatures, pressures, times and amounts of the input.
// No calculation takes a value beyond them, which is most often a slip (a
// number of a million digits cut short, 1e308, a unit left out): the readers
// refuse it, naming the word and the line, instead of a calculation failing
// with a message that names neither. A temperature lies above absolute zero
// and at most 1000 C; a pressure at most 1e5 atm (10 GPa); a time or a time
// step at most 1e20 s (about three million million years, the largest time
// the simulator's input takes), and an amount of a reaction step at most
// 1e20 mol in magnitude.
constexpr double highest_input_temperature_c = 1000.0;
constexpr double largest_input_pressure_atm = 1.0e5;
constexpr double largest_input_time_s = 1.0e20;
constexpr double largest_input_amount_mol = 1.0e20;

// One standard atmosphere.
constexpr double pascal_per_atm = 101325.0;
constexpr double bar_per_atm = 1.01325;

// Molar mass of water.
constexpr double water_molar_mass_g_per_mol = 18.016;
// Moles of water in one kilogram, 1000 / 18.0153, as the osmotic terms of
// the ion-interaction activity models have it (not 1000 divided by the
// molar mass above).
constexpr double water_mol_per_kg = 55.50837;

// Thermochemical calorie.
constexpr double joule_per_calorie = 4.184;
// The calorie as the molar-volume model of aqueous species converts its
// terms and the Born volume function with it: 41.84004 cm3 bar (4.184004 J),
// the digits the model has always been given.
constexpr double volume_model_cm3_bar_per_calorie = 41.84004;

// Viscosity of pure water at 25 C and 1 atm, the reference to which the
// diffusion coefficients Dw of the species data belong.
constexpr double reference_viscosity_mpa_s = 0.8900239182946;
// The same viscosity rounded to 0.89, as the ion-mobility term of the
// solution-viscosity model has it when it scales Dw to the temperature; the
// unrounded value would move the solution viscosity in its last digits.
constexpr double mobility_fit_viscosity_mpa_s = 0.89;

// The highest total pressure of a gas phase, atm, unless the LLNL aqueous
// model is in force: a fixed-volume ideal gas phase is scaled down to it,
// the iteration's pressure is cut to it, and the gas-phase block marks it.
constexpr double gas_pressure_cap_atm = 1500.0;

// Weight of an adjustment in the objective of an inverse model, 2^-10 per
// unit of its uncertainty: the optimum divided by it is the sum of
// |adjustment| / uncertainty.
constexpr double inverse_objective_scale = 0.0009765625;

}  // namespace kestrim
