// Storage, nodal velocities and output schedule of the Tecplot files.
#include <cmath>

#include "model/errors.h"
#include "model/modules.h"
#include "model/storage_group.h"
#include "output/tecplot.h"

bool Tecplot::AllocateTecplot() {
  Tecplot::Data& t = gTecplot;
  const RunParameters& rp = gRunParameters;
  const auto& units = gFileTables.UnitTable;
  const int nn = rp.NN, ne = rp.NE, npe = rp.NPE;
  StorageGroup g;

  // xCentroid stands for all six arrays: once it is allocated, a further call leaves the whole set
  // as it is.
  if (units(iTPE) > 0 && !t.xCentroid.allocated()) {
    g.Add(t.xCentroid, ne).Add(t.yCentroid, ne).Add(t.zCentroid, ne);
    g.Add(t.vxElement, ne).Add(t.vyElement, ne).Add(t.vzElement, ne);
    if (!g.ok())
      INPERR("Tecplot::AllocateTecplot Error allocating nodal arrays for Tecplot output");
    g.Book("TPL");
  }

  if (rp.TecplotVelocity && !t.vxNode.allocated()) {
    g.Add(t.vxNode, nn).Add(t.vyNode, nn);
    if (!g.ok()) {
      INPERR(
          "Tecplot::AllocateTecplot Error allocating nodal x- and y-velocity arrays for "
          "Tecplot output");
    }
    g.Book("TPL");
    if (npe == 8) {
      g.Add(t.vzNode, nn);
      if (!g.ok()) {
        INPERR(
            "Tecplot::AllocateTecplot Error allocating nodal z-velocity arrays for Tecplot "
            "output");
      }
      g.Book("TPL");
    }
  }

  if (!t.iConnection.allocated()) {
    g.Add(t.iConnection, npe, ne, 0);
    if (!g.ok()) {
      INPERR(
          "Tecplot::AllocateTecplot Error allocating TempTecplot value for errors and "
          "iConnection for nodal output files");
    }
    g.Book("TPL");
    const auto& incid = gPrimaryStorage.INCID;
    for (int e = 1; e <= ne; ++e) {
      // INCID is one flat list with npe entries per element: with npe 4, node 2 of element 3 is
      // entry (3 - 1) * 4 + 2 = 10.
      for (int a = 1; a <= npe; ++a) t.iConnection(a, e) = incid((e - 1) * npe + a);
    }
  }
  return true;
}

namespace {

// Tolerance of the comparison of the simulation time with a print time.
constexpr double kPrintTimeTolerance = 1.000000013351432e-10;

// A zone is due on a cycle step; a cycle below 1 is replaced by MAXSTP
// (stored back), and one that stays below 1 is never due.
bool CycleDue(int& cycle, int istep, int maxstp) {
  if (cycle < 1) cycle = maxstp;
  // The test of cycle comes first because a MAXSTP of 0 would leave a zero divisor. With cycle 0
  // and MAXSTP 50, the first step due is 50.
  return cycle >= 1 && istep % cycle == 0;
}

}  // namespace

bool Tecplot::TecplotOutputDue(int KEND) {
  Tecplot::Data& t = gTecplot;
  RunParameters& rp = gRunParameters;
  const auto& units = gFileTables.UnitTable;
  const bool lastStep = KEND != 0 || rp.ISTEP == rp.MAXSTP || rp.TIME >= rp.TIMMAX;

  bool nodeDue = false;
  bool elemDue = false;
  if (units(iOTM) > 0) {
    // With an iOTM unit the print time DPTIME decides instead of the cycles, which are then
    // neither read nor replaced by MAXSTP. The times are compared within a tolerance because TIME
    // is a floating-point value that may miss DPTIME by rounding.
    nodeDue = elemDue = lastStep || std::abs(rp.TIME - rp.DPTIME) < kPrintTimeTolerance;
  } else {
    const bool first = rp.ISTEP <= 1 || lastStep;
    // CycleDue stands left of the || so that it runs on every step that gets here; behind first,
    // it would be skipped on the first and last steps and a cycle below 1 would not be stored back
    // there.
    nodeDue = CycleDue(rp.TecplotNodeCycle, rp.ISTEP, rp.MAXSTP) || first;
    elemDue = CycleDue(rp.TecplotElemCycle, rp.ISTEP, rp.MAXSTP) || first;
  }
  // Both flags are assigned on every call, so a step that is not due clears what the step before
  // it set.
  t.NodeZoneDue = nodeDue && units(iTPN) > 0;
  t.ElemZoneDue = elemDue && units(iTPE) > 0;
  return true;
}
