// Module data of the nodewise terms (fem/nodal_terms.h): the saturations of
// the nodes at the pressures they were last evaluated at.  The nodal terms
// of one iterate are assembled in several passes (the pressure, then each
// species), and every iterate of a step starts from the same pressure POLD:
// the soil-water curve is evaluated once for each pressure a node takes.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

struct NodalSaturations {
  // By node (node i at i - 1): the pressure iterate the values belong to,
  // the saturation and its tangent there, its slope over the step from the
  // pressure of the step's start and its mean over the step's pressures
  // (MeanSaturation); then the start's pressure, saturation and tangent.  A
  // pressure of NaN (the start) is never met again: the node is evaluated.
  std::vector<double> P, S, tangent, slope, mean;
  std::vector<double> P0, S0, tangent0;
  // Two integrals of the saturation from 0 (SaturationIntegral) by node
  // (node i at 2 (i - 1) and 2 (i - 1) + 1): the pressure, the integral,
  // the saturation and its derivative there, and the slot the next one
  // takes.
  std::vector<double> Pc, C, Sc, dSc;
  std::vector<unsigned char> nextSlot;

  void Size(int NN) {
    const std::size_t n = static_cast<std::size_t>(NN > 0 ? NN : 0);
    if (P.size() == n) return;
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (std::vector<double>* v : {&P, &S, &tangent, &slope, &mean, &P0, &S0, &tangent0}) {
      v->assign(n, none);
    }
    for (std::vector<double>* v : {&Pc, &C, &Sc, &dSc}) v->assign(2 * n, none);
    nextSlot.assign(n, 0);
  }
};

inline NodalSaturations gNodalSaturations;
