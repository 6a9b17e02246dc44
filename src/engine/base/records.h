// Records of the engine's tables: elements, master species, species, phases,
// named log-K expressions and kinetic rates, with the reactions they carry.
//
// The engine object owns every record and never moves one once created, so
// records refer to each other by plain pointers. Names are interned in the
// engine's string pool: two names are equal exactly when their pointers are.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

struct master_record;
struct species_record;
struct unknown_record;
struct BasicProgram;

// Number of values of a log-K description: log K at 25 C, delta H (kJ/mol),
// the six terms of the analytical expression, the molar-volume terms.
inline constexpr int LOG_K_TERM_COUNT = 21;

// Indices into the log-K terms.
enum log_k_index {
  LOGK_25 = 0,         // log K at 25 C
  LOGK_DELTA_H = 1,    // reaction enthalpy, kJ/mol
  LOGK_A1 = 2,         // analytical expression A1 .. A6 at 2 .. 7
  LOGK_A6 = 7,
  LOGK_DELTA_V = 8,    // volume change of the reaction, cm3/mol (computed)
  LOGK_VM_NOW = 9,     // molar volume of the species now, cm3/mol (computed)
  LOGK_VM = 10,        // molar volume as given, cm3/mol, and further terms
};

// Codes of the kind of a species, a master species or a phase.
enum species_kind_code {
  SK_AQUEOUS = 0,
  SK_HYDROGEN_ION = 1,
  SK_WATER = 2,
  SK_ELECTRON = 3,
  SK_SOLID = 4,        // a name holding "(s)"; also every PHASES record
  SK_EXCHANGE = 5,
  SK_SURFACE = 6,
  SK_SURFACE_PSI = 7,  // potential of surface plane 0
  SK_SURFACE_PSI_B = 8,
  SK_SURFACE_PSI_D = 9,
};

// The links between records (an element's masters, a master's element and
// species, a species' masters, the species of a reaction's terms and of the
// element lists) reach the records read-only: a record is written only
// through the table that owns it, by the readers and the tidy.

// One element or valence state ("Fe", "Fe(3)").
struct element_record {
  const char* name = nullptr;
  const master_record* master = nullptr;
  const master_record* primary_master = nullptr;
  double formula_weight = 0.0;
};

// One entry of an element list; a list ends with an entry without element.
struct element_count {
  const element_record* element = nullptr;
  double coef = 0.0;
};

// Whether an element list names any element.
inline bool has_elements(const std::vector<element_count>& list) {
  return !list.empty() && list.front().element != nullptr;
}

// One entry of an "add_logk" list: a named expression (or "XconstantX" for a
// constant) and its multiplier (or the constant).
struct named_coef {
  const char* name = nullptr;
  double coef = 0.0;
};

// One term of a reaction.
struct reaction_token {
  const species_record* species = nullptr;
  double coef = 0.0;
  const char* name = nullptr;
};

// A reaction: 21 log-K and analytical-expression values, the charge changes
// on the three surface planes and the terms, ended by a token whose species
// and name are both null. The first term is the species or phase defined.
struct reaction_record {
  double log_k_terms[LOG_K_TERM_COUNT] = {};
  double plane_charges[3] = {};
  std::vector<reaction_token> tokens;

  bool empty() const { return tokens.empty(); }
  // Number of terms before the end token.
  std::size_t term_count() const {
    std::size_t n = 0;
    while (n < tokens.size() && (tokens[n].species != nullptr || tokens[n].name != nullptr))
      ++n;
    return n;
  }
  // Whether two reactions hold the same terms and values, bit for bit (0.0
  // and -0.0 differ, as they may in a sum).
  bool identical_to(const reaction_record& other) const {
    if (std::memcmp(log_k_terms, other.log_k_terms, sizeof log_k_terms) != 0 ||
        std::memcmp(plane_charges, other.plane_charges, sizeof plane_charges) != 0 ||
        tokens.size() != other.tokens.size())
      return false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const reaction_token& a = tokens[i];
      const reaction_token& b = other.tokens[i];
      if (a.species != b.species || a.name != b.name ||
          std::memcmp(&a.coef, &b.coef, sizeof a.coef) != 0)
        return false;
    }
    return true;
  }
};

// One master species: a component of the mass balances.
//
// The values a calculation gives a master are not here but in the
// calculation's master_calculation of the master's number.
struct master_record {
  // Order of creation: the index of the master's values in the calculation's
  // per-master array. The tidy sorts the table by name and a redefinition
  // moves the record, so this is not the position in the table.
  int number = -1;
  long long index = -1;  // position in the master table (database tidy)
  int kind = SK_AQUEOUS;
  int is_primary = 0;
  double coef_in_species = 0.0;
  int isotope = 0;  // 1 for the master of an isotope defined by ISOTOPES
  const element_record* element = nullptr;
  double alkalinity = 0.0;
  double formula_weight = 0.0;
  const char* weight_formula = nullptr;
  const species_record* species = nullptr;
  reaction_record primary_reaction;
};

// What a calculation gives one master species. A calculation keeps one per
// master, by master number.
struct master_calculation {
  int model_state = 0;                // 0 not in the model, 1 own unknown, 2 through another master
  int in_last_model = -1;             // 1 on primary masters with a total in the last model
  unknown_record* unknown = nullptr;  // the unknown of the model that balances the master
  double total = 0.0;          // mol of the master in the system being calculated
  double element_total = 0.0;  // primary masters: the sum of their valence states
  // The redox couple whose electrons the master's reaction in the model takes.
  const char* redox_couple = nullptr;
  // Isotope ratio of the master while a solution's isotopes are completed,
  // its uncertainty and whether the solution gave one.
  double iso_ratio = 0.0;
  double iso_ratio_uncertainty = 0.0;
  int iso_ratio_set = 0;
  // The master's reaction as the model writes it: the primary reaction, or
  // for a valence state in the model its reaction towards its own species.
  reaction_record model_reaction;
};

// One species: aqueous, exchange or surface.
//
// The values that the loops over a model's species read at every iteration
// (the number, kind, activity form, charge and activity-coefficient terms,
// the counts of the sums over the solution) come first, together on the
// first two cache lines of the record.
struct alignas(64) species_record {
  const char* name = nullptr;
  int index = 0;  // position in the species table, renewed by every tidy
  // Position in the order the species were first defined: the index of the
  // species' values in the calculation's per-species array. Unlike `index`
  // it stays the same for the life of the engine's definitions.
  int number = -1;
  int kind = SK_AQUEOUS;
  int activity_form = 0;
  double charge = 0.0;
  double gamma_a = 0.0;
  double gamma_b = 0.0;
  double equivalents = 0.0;
  const master_record* primary_master = nullptr;
  double alkalinity = 0.0;
  double carbon_count = 0.0;
  double carbonate_coef = 0.0;
  double hydrogen_count = 0.0;
  double oxygen_count = 0.0;
  const master_record* secondary_master = nullptr;
  double gamma_c = 0.0;
  int exchange_activity_form = 0;
  const char* balance_formula = nullptr;
  double dw_terms[5] = {};
  double erm_ddl = 1.0;
  double log_k_terms[LOG_K_TERM_COUNT] = {};
  double viscosity_terms[10] = {};
  double millero_terms[7] = {};
  int delta_h_units = 2;  // 0 kcal/mol, 1 cal/mol, 2 kJ/mol, 3 J/mol
  std::vector<named_coef> add_logk;
  std::vector<element_count> elements;
  std::vector<element_count> balance_elements;
  int check_balance = 1;
  reaction_record reaction;
  // The reaction in secondary master species, kept only where it differs
  // from `reaction`: most species are written in those masters already, and
  // a copy per species of every engine instance would double their reactions.
  std::unique_ptr<reaction_record> distinct_secondary_reaction;
  double cd_music[5] = {};
  double plane_charges[3] = {};
  int vm_units = 0;

  const reaction_record& secondary_reaction() const {
    return distinct_secondary_reaction ? *distinct_secondary_reaction : reaction;
  }
  // Stores the reaction in secondary master species.
  void set_secondary_reaction(reaction_record&& secondary) {
    if (secondary.identical_to(reaction))
      distinct_secondary_reaction.reset();
    else
      distinct_secondary_reaction = std::make_unique<reaction_record>(std::move(secondary));
  }
};

// What a calculation gives one species: whether it is in the model, its
// reaction in the model's basis with the log K now, its moles and its log10
// molality, activity and activity coefficient with their derivatives. A
// calculation keeps one per species, by species number.
//
// The order puts what the iterations read together: the model reaction's
// terms share a cache line with the moles, log K now, log molality, log
// activity and log gamma (the molalities read all of them), and the next
// line holds the derivatives and the molar volume.
struct alignas(64) species_calculation {
  // The species' reaction in the master species of the model, with the log K
  // terms and volumes of the model's temperature and pressure.
  reaction_record model_reaction;
  double moles = 0.0;      // in the aqueous phase, or on the exchanger or surface
  double log_k_now = 0.0;  // of the model reaction at the model's temperature and pressure
  double log_molality = 0.0;
  double log_activity = 0.0;
  double log_gamma = 0.0;
  double dgamma = 0.0;             // derivative of the activity coefficient's term
  double log_gamma_model = 0.0;    // Pitzer and SIT: as the model gives it
  double dgamma_layer = 0.0;       // the same with the diffuse layers
  double moles_with_layer = 0.0;   // moles with those in the diffuse layers
  double layer_water_moles = 0.0;  // their derivative with the layer water
  double equiv_fraction = 0.0;     // exchange species: last equivalent fraction
  // Exchange and surface species: the total of their site in the model, of
  // the last activity-coefficient calculation.
  double site_total = 0.0;
  // Molar volume at the model's temperature, pressure and ionic strength,
  // cm3/mol (water: from its density).
  double molar_volume_now = 0.0;
  // Gram formula weight from the species' name, g/mol, as the model's
  // elements weigh it (solution density).
  double formula_weight = 0.0;
  int in_model = 0;  // all basis species of the species' reaction are in the model
  // Diffusion coefficient at the solution's temperature and ionic strength,
  // m2/s (the reader's value until a conductance calculation), and the
  // species' term of the specific conductance sum.
  double dw_now = 0.0;
  double conductance_term = 0.0;
  // The species' elements in the valence states of the model's masters (the
  // mole-balance formula where the species has one), from the last model
  // that held the species.
  std::vector<element_count> total_elements;
};

// A phase of the database (a mineral or a gas), or the phase made for an
// exchange species.
//
// The values a calculation gives a phase are not here but in the
// calculation's phase_calculation of the phase's number.
struct phase_record {
  const char* name = nullptr;     // as the latest definition wrote it
  // Position in the order the phases were first defined: the index of the
  // phase's values in the calculation's per-phase array. The table is sorted
  // by name, so this is not the position in the table.
  int number = -1;
  const char* formula = nullptr;  // first term of the equation without "(g)", "(s)"
  double log_k_terms[LOG_K_TERM_COUNT] = {};
  int delta_h_units = 2;
  int vm_units = 0;  // 0 cm3, 1 dm3, 2 m3
  std::vector<named_coef> add_logk;
  double t_c = 0.0;    // critical temperature, K
  double p_c = 0.0;    // critical pressure, atm
  double omega = 0.0;  // acentric factor
  double vm_as_read = 0.0;
  int kind = SK_SOLID;
  std::vector<element_count> elements;  // ended by an entry without element
  int check_balance = 1;
  reaction_record reaction;
  reaction_record secondary_reaction;
  int uses_secondary_reaction = 0;
};

// What a calculation gives one phase: whether the model holds it and its log
// K now; as a gas its moles, pressure, mole fraction and Peng-Robinson
// values; as an end member of a solid solution its mole fraction and
// activity-coefficient terms; as a pure phase the moles that may form in a
// step. A calculation keeps one per phase, by phase number.
struct phase_calculation {
  int in_model = 0;        // all basis species of the reaction are in the model
  double log_k_now = 0.0;  // log K at the temperature and pressure of the model
  double moles = 0.0;      // mol of the gas in the gas phase
  double precipitation_limit = 0.0;  // mol of the phase that the step can form
  double partial_pressure = 0.0;     // atm
  double mole_fraction = 0.0;        // in the gas phase or the solid solution
  double log10_lambda = 0.0;         // end member: log10 activity coefficient
  double log10_fraction_x = 0.0;     // end member: log10 mole fraction
  double dn = 0.0;                   // end member: derivatives of the activity
  double dnb = 0.0;
  double dnc = 0.0;
  // Peng-Robinson: a and b of the gas, its alpha and the temperature (K)
  // alpha is for, its partial pressure, fugacity coefficient and the sum of
  // its attraction terms with the other gases of the mixture.
  double pr_attraction = 0.0;
  double pr_covolume = 0.0;
  double pr_alpha_factor = 0.0;
  double pr_alpha_tk = 0.0;
  double pr_p = 0.0;
  double pr_phi = 1.0;
  double pr_attraction_sum = 0.0;
  double log10_phi = 0.0;
  unsigned char pr_used = 0;  // the values above are of the last calculation
  // The phase's reaction as the model writes it, in the model's species;
  // empty until a model holds the phase.
  reaction_record model_reaction;
  // The phase's elements in the valence states of the model's masters, from
  // the last model that held the phase.
  std::vector<element_count> total_elements;
};

// One expression of NAMED_EXPRESSIONS.
struct named_logk_record {
  const char* name = nullptr;
  int expanded = 0;
  double log_k_terms[LOG_K_TERM_COUNT] = {};
  int delta_h_units = 2;
  std::vector<named_coef> add_logk;
  double log_k_as_read[LOG_K_TERM_COUNT] = {};
  int vm_units = 0;
};

// Deletes a compiled BASIC program (defined with the interpreter, which
// knows the program's shape).
struct BasicProgramDelete {
  void operator()(BasicProgram* program) const noexcept;
};
// The compiled form of a BASIC program: its lines, variables and control
// stack, owned by the program's definition. Empty until compiled.
using compiled_basic_program = std::unique_ptr<BasicProgram, BasicProgramDelete>;

// A named BASIC program (kinetic rate, user print or user punch).
struct rate_record {
  const char* name = nullptr;
  std::string program;  // lines joined with ";"
  int needs_compile = 0;
  compiled_basic_program compiled_program;
  // The compiled program reads the simulation clock (program_reads_clock);
  // true until it is compiled.
  bool reads_clock = true;
  // It reads or writes values kept between runs (program_keeps_values);
  // true until it is compiled.
  bool keeps_values = true;
};

// One term of the scratch reaction under construction.
struct scratch_token {
  const char* name = nullptr;
  double charge = 0.0;
  const species_record* species = nullptr;
  void* aux = nullptr;
  double coef = 0.0;
};

// One entry of the model's species list: a master species, a species and
// the species' coefficient in terms of that master.
struct species_list_entry {
  const species_record* master_species = nullptr;
  const species_record* species = nullptr;
  double coef = 0.0;
};

}  // namespace kestrim
