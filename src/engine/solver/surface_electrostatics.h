// Constants of the charge and potential equations of surface planes, as
// the engine uses them, and the Gouy-Chapman factor of a diffuse double
// layer.
#pragma once

#include <cmath>

namespace kestrim::surface_electrostatics {

constexpr double faraday = 96493.5;            // C/mol
constexpr double faraday_kj = 96.4935;         // kJ/(V mol)
constexpr double gas_constant = 8.3147;        // J/(mol K)
constexpr double gas_constant_kj = 0.0083147;  // kJ/(mol K)
constexpr double vacuum_permittivity = 8.854e-12;  // F/m

// sqrt(8 eps_r eps_0 R T 1000): the surface charge (C/m2) of a diffuse
// double layer is this times sqrt(mu) sinh(F psi / 2RT).
inline double gouy_chapman_factor(double relative_permittivity, double kelvin) {
  return std::sqrt(8.0 * relative_permittivity * vacuum_permittivity * gas_constant * kelvin *
                   1000.0);
}

}  // namespace kestrim::surface_electrostatics
