// The Gouy-Chapman factor of a diffuse double layer, which the charge and
// potential equations of surface planes share.
#pragma once

#include <cmath>

#include "engine/base/constants.h"

namespace kestrim::surface_electrostatics {

// sqrt(8 eps_r eps_0 R T 1000): the surface charge (C/m2) of a diffuse
// double layer is this times sqrt(mu) sinh(F psi / 2RT).
inline double gouy_chapman_factor(double relative_permittivity, double kelvin) {
  return std::sqrt(8.0 * relative_permittivity * vacuum_permittivity_f_per_m *
                   gas_constant_j_per_mol_k * kelvin * 1000.0);
}

}  // namespace kestrim::surface_electrostatics
