// Records of the specific-ion interaction models (Pitzer and SIT): one
// interaction parameter between two or three species with the temperature
// expression of its value, and the unsymmetrical-mixing terms of a pair of
// ionic charges.
#pragma once

namespace kestrim {

// Kinds of interaction parameter: the option of the PITZER or SIT block that
// precedes the parameter's line.
enum pitzer_parameter_type : int {
  PZ_B0 = 0,        // beta0
  PZ_B1 = 1,        // beta1, with alpha1
  PZ_B2 = 2,        // beta2, with alpha2
  PZ_C0 = 3,        // C-phi
  PZ_THETA = 4,     // theta of two ions of like sign
  PZ_LAMBDA = 5,    // lambda of a neutral species
  PZ_ZETA = 6,      // zeta
  PZ_PSI = 7,       // psi
  PZ_ETHETA = 8,    // unsymmetrical mixing of two ions of like sign, made at linking
  PZ_ALPHAS = 9,    // alpha1 and alpha2 of a pair
  PZ_MU = 10,       // mu
  PZ_ETA = 11,      // eta (terms of zeta)
  PZ_OTHER = 12,    // a switch, or no data option read; never stored
  PZ_EPSILON = 13,  // SIT epsilon
  PZ_EPSILON1 = 14, // SIT epsilon1 (scaled by the ionic strength)
  PZ_APHI = 15,     // temperature expression of A-phi
};

// A pair of ionic charges of the unsymmetrical-mixing terms; every
// evaluation of the Pitzer equations computes the pair's terms anew (in the
// calculation, at the pair's index).
struct charge_pair_record {
  double z1 = 0.0;
  double z2 = 0.0;
  int index = 0;  // position in the list of pairs
};

// One interaction parameter (one data line of a PITZER or SIT block).
struct pitzer_parameter {
  const char* species[3] = {nullptr, nullptr, nullptr};  // interned names, as written
  int species_index[3] = {-1, -1, -1};  // slots of the species, set by linking
  int type = PZ_OTHER;
  double coefs[6] = {}; // a0 ... a5 of the temperature expression
  // Set by linking: alpha of a beta1 or beta2 parameter; the multipliers of
  // a lambda or mu term in the osmotic sum and in ln gamma of each species.
  double alpha = 0.0;
  double osmotic_factor = 0.0;
  double gamma_factors[3] = {};
  charge_pair_record* charge_pair = nullptr;  // of an unsymmetrical-mixing parameter
};

}  // namespace kestrim
