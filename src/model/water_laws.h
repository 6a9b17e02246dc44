// The laws of data set 9 that give a water its viscosity and density from
// its species values, and the test of a water against them: the one place
// the readers of every input file, the set-up's check of the initial water
// and the element routines take them from.
#pragma once

#include <span>
#include <string>

// The temperature (degrees Celsius) at which the temperature law of the
// viscosity has its pole: the law holds above it.
inline constexpr double kViscosityPole = -133.15;

// Viscosity of water at temperature T (degrees Celsius) in kg/(m s), times
// the unit factor VISC0 of the energy species.
double TemperatureViscosity(double VISC0, double T);

// The viscosity of a water of the species values u (u[k - 1] of species k),
// kg/(m s), as the element routines take it at a point of that water.
double WaterViscosity(std::span<const double> u);

// The density of that water by the linear law: RHOW0 + the sum over the
// species of DRWDU (u - URHOW0), kg/m3.
double WaterDensity(std::span<const double> u);

// Whether the viscosity changes from water to water: the temperature law
// beside solutes, or a solute's VISC0.  Where it does not, it is VISC (in a
// run of heat alone VISC times the temperature law, above 0 wherever VISC
// is and the temperature lies above the law's pole), which is checked on
// its own.
bool ViscosityVaries();
// Whether the density changes from water to water (a DRWDU not 0); where it
// does not, it is RHOW0, which is checked on its own.
bool DensityVaries();

// Why the laws cannot take the water u: where they change from water to
// water, its viscosity or density not above 0 or not finite ("its
// viscosity, from VISC [1.0E-3] (line 43 of file m.inp) and the VISC0 of
// data set 9B, is -2.5E-03 kg/(m s)"); empty when they take it.
std::string WaterLawFault(std::span<const double> u);
