// The unknowns of a chemical model and the summation lists that the
// equilibrium solver evaluates.
//
// An unknown is one quantity the solver iterates on together with the
// equation it drives to zero. The model preparation creates the unknowns in
// a fixed order and records, once per model, every sum the solver needs as a
// list of pointers into the records: the solver then walks the lists and
// never searches.
#pragma once

#include <vector>

#include "engine/base/records.h"

namespace kestrim {

class cxxPPassemblageComp;
class cxxSS;
class cxxSScomp;

// Kinds of unknown: what the unknown's equation balances.
enum unknown_type : int {
  UT_MASS_BALANCE = 10,     // an element or valence-state total
  UT_ALKALINITY = 11,
  UT_CHARGE_BALANCE = 12,   // its basis species is adjusted to electroneutrality
  UT_PHASE_BOUNDARY = 13,   // a saturation index, by adjusting an element
  UT_IONIC_STRENGTH = 14,
  UT_WATER_ACTIVITY = 15,
  UT_HYDROGEN = 16,         // total H minus 2 x total O
  UT_OXYGEN = 17,           // total O, hence the mass of water
  UT_PURE_PHASE = 18,       // a saturation index, by the amount of the phase
  UT_EXCHANGER = 19,
  UT_SURFACE_SITE = 20,
  UT_PLANE_0 = 21,          // charge or potential of surface plane 0
  UT_PLANE_B = 22,
  UT_PLANE_D = 23,
  UT_GAS_TOTAL = 24,        // total moles of the gas phase
  UT_END_MEMBER = 25,       // moles of a solid-solution end member
  UT_LOG_GAMMA = 26,        // log activity coefficient (Pitzer and SIT)
};

// One unknown of the model. All fields are zero when created.
struct unknown_record {
  int kind = 0;
  double total = 0.0;         // the value the equation balances
  double log_total = 0.0;     // ln(total) of gas-moles and end-member unknowns
  double residual_sum = 0.0;  // accumulated by the mass-balance terms
  double guess_sum = 0.0;     // solver: total recomputed while revising guesses
  double step_change = 0.0;   // carried in by transfer terms in the last step
  double log_activity = 0.0;  // log10 activity of the basis species
  long long row = 0;          // position in the list; Jacobian row and column
  const char* label = nullptr;
  std::vector<const master_record*> masters;  // the first is the basis species' master
  const phase_record* target_phase = nullptr;
  double si_target = 0.0;
  double held_amount = 0.0;   // solver: moles set aside during one solve
  const species_record* gamma_species = nullptr;
  int present_since = 0;      // solver: last iteration the phase was present
  const char* phase_label = nullptr;
  cxxPPassemblageComp* pp_component = nullptr;
  const char* ss_label = nullptr;
  cxxSS* solid_solution = nullptr;
  const char* end_member_label = nullptr;
  cxxSScomp* end_member = nullptr;
  long long end_member_index = 0;
  const char* site_label = nullptr;
  const char* charge_label = nullptr;
  double plane_grams = 0.0;
  unknown_record* plane_unknowns[3] = {};  // of a site: planes 0, b and d
  std::vector<unknown_record*> plane_sites;  // of a CD-MUSIC plane 0: its sites
  unknown_record* related_phase_unknown = nullptr;
  double layer_water = 0.0;   // kg of water in the diffuse layer
  int dissolve_only = 0;
  int ss_present = 0;         // solver: 1 while the solid solution is present

  // Of a CD-MUSIC plane 0: the charge of its sites' master species, eq. The
  // species of the sites add their changes of charge to the plane's sum.
  double site_master_charge() const {
    double charge = 0.0;
    for (const unknown_record* site : plane_sites)
      if (!site->masters.empty()) charge += site->masters[0]->species->charge * site->total;
    return charge;
  }
};

// The amounts of one aqueous species in the diffuse layer of one charge
// plane and their derivatives, which the model's sums and Jacobian terms
// read.
struct species_dl_entry {
  double g_moles = 0.0;            // excess moles and moles of the layer water
  double g_moles_mu_term = 0.0;    // their slope with ionic strength
  double dx_moles = 0.0;           // their derivative with the plane potential
  double dh2o_moles = 0.0;         // their derivative with the bulk water
  double related_area_term = 0.0;  // their derivative with the moles of a related phase
};

// target += source
struct summation_pair {
  const double* source = nullptr;
  double* target = nullptr;
};

// target += coef x source
struct summation_triple {
  const double* source = nullptr;
  double* target = nullptr;
  double coef = 0.0;
};

// A Jacobian element and a constant added to it.
struct jacobian_constant {
  double* target = nullptr;
  double value = 0.0;
};

// One contribution of the species being assembled to an unknown: the
// species' amount (source) times coef, and the source of the derivative of
// its activity coefficient.
struct species_balance_entry {
  unknown_record* unknown = nullptr;
  const double* source = nullptr;
  double coef = 0.0;
  const double* derivative_source = nullptr;
};

}  // namespace kestrim
