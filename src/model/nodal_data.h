// Module data of the nodewise terms (fem/nodal_terms.h): the saturations of
// the nodes at the pressures they were last evaluated at.  The nodal terms
// of one iterate are assembled in several passes (the pressure, then each
// species), every iterate of a step starts from the same pressure POLD, and
// the water the nodes hold at the pressure just solved is the next step's
// start: the soil-water curve is evaluated once for each pressure a node
// takes, whoever asks first.  Also the water every node holds (NodeWater),
// which the time loop owns.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

struct NodalSaturations {
  // The curve's values at a pressure of a node: the pressure and the node's
  // zone they were evaluated for, the saturation and its derivative.  A
  // pressure of NaN (none yet) is never met.
  struct CurvePoint {
    double P = std::numeric_limits<double>::quiet_NaN(), S = 0.0, dS = 0.0;
    int zone = 0;
  };
  // The curve's values by node at three pressures (node i at
  // kCurvePoints (i - 1) on): the pressure iterate, the pressure of the
  // step's start, and the last other pressure it was evaluated at, which is
  // the pressure just solved that the budgets take and the next step starts
  // from.
  static constexpr std::size_t kCurvePoints = 3;
  static constexpr std::size_t kIterate = 0, kStart = 1, kOther = 2;
  std::vector<CurvePoint> curve;
  CurvePoint* Curve(int i) { return curve.data() + kCurvePoints * static_cast<std::size_t>(i - 1); }
  // By node (node i at i - 1): the saturation's slope over the step from
  // the step's start to the iterate, and its mean over the step's pressures
  // (MeanSaturation), taken at the two pressures of the curve's values.
  std::vector<double> slope, mean;
  // A mean saturation of a node over the pressures from P0 to P1 for its
  // zone (KeptStorageMeanSaturation), one by node: over which the integral
  // of the specific storage's water is taken on from a kept one.
  struct KeptMean {
    double P0 = std::numeric_limits<double>::quiet_NaN(), P1 = 0.0, mean = 0.0;
    int zone = 0;
  };
  std::vector<KeptMean> stepMean;
  // Two integrals of the saturation from 0 (SaturationIntegral) by node
  // (node i at 2 (i - 1) and 2 (i - 1) + 1): the pressure and the
  // integral, and the slot the next one takes.
  std::vector<double> Pc, C;
  std::vector<unsigned char> nextSlot;
  // The last integral of the saturation from 0 taken whole (for a node
  // that kept none): its pressure, its value and the region of the curve.
  // A node of that region at that pressure has the same integral, so that
  // a mesh started at one pressure integrates it once.
  struct WholeIntegral {
    double P = std::numeric_limits<double>::quiet_NaN(), C = 0.0;
    int region = 0;
  };
  WholeIntegral whole;

  // Sizes the arrays for NN nodes, all values unknown, unless they are.
  void Size(int NN) {
    const std::size_t n = static_cast<std::size_t>(NN > 0 ? NN : 0);
    if (slope.size() != n) Allocate(n);
  }

 private:
  void Allocate(std::size_t n) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    curve.assign(kCurvePoints * n, CurvePoint{});
    for (std::vector<double>* v : {&slope, &mean}) v->assign(n, none);
    stepMean.assign(n, KeptMean{});
    for (std::vector<double>* v : {&Pc, &C}) v->assign(2 * n, none);
    nextSlot.assign(n, 0);
    whole = WholeIntegral{};
  }
};

inline NodalSaturations gNodalSaturations;

// The water a node holds, per volume of the node: that of its pores
// (porosity times saturation, S the saturation), that of its specific
// storage beyond the pores' (Ss times the integral of S dP), and its
// density.  Heat and solutes are held in all of it.
struct NodeWaterValue {
  double S = 1.0, pores = 0.0, storage = 0.0, rho = 0.0;
  double Volume() const { return pores + storage; }
  double Mass() const { return rho * (pores + storage); }
};

// The water every node holds (node i at i - 1), and the values U (NN x
// NSPEC) its densities were taken at under the density law (none under
// steady flow, whose water keeps the densities of its first solution).
// The time loop owns it: the nodewise terms store what a step adds to it,
// the budgets book that, the reaction module reacts it, the restart keeps
// it.
struct NodeWater {
  std::vector<NodeWaterValue> nodes;
  std::vector<double> U;  // node i, species k at (k - 1) NN + i - 1
  bool Holds(int NN) const { return nodes.size() == static_cast<std::size_t>(NN > 0 ? NN : 0); }
  double Uof(int i, int k) const {
    return U[static_cast<std::size_t>(k - 1) * nodes.size() + static_cast<std::size_t>(i - 1)];
  }
};
