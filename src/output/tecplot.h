// The Tecplot module: storage of the two optional Tecplot result files (the
// node file TPN and the element file TPE), the nodal velocities that the
// element routines store while they integrate, and the schedule of the
// zones the time loop writes.
#pragma once

#include "arrays/arrays.h"

struct Tecplot {
  // Element file (created when TPE is listed, also in 2-D): centroids and
  // velocity components, NE each.
  arrays::Array1<double> xCentroid, yCentroid, zCentroid;
  arrays::Array1<double> vxElement, vyElement, vzElement;
  // Nodal velocities (created when the node file asks for velocities), NN
  // each; vzNode only for a 3-D mesh.
  arrays::Array1<double> vxNode, vyNode, vzNode;
  // Element connectivity: column e holds the NPE nodes of element e.
  arrays::Array2<int> iConnection;

  // The first zone of the file, with title, variables and shared data, has
  // been written.
  bool TecplotNodeHeaderDone = false;
  bool TecplotElemHeaderDone = false;

  // Zones due at the current step (set by TecplotOutputDue).
  bool NodeZoneDue = false;
  bool ElemZoneDue = false;

  // Creates the storage of the listed Tecplot files and fills the
  // connectivity from INCID; an allocation failure ends the run through
  // INPERR.  Returns true.
  static bool AllocateTecplot();

  // Stores the velocity of a node: (vx, vy) from the 2-D element routine,
  // (vx, vy, vz) from the 3-D one.  Without nodal velocity storage nothing
  // is stored.
  static void SetNodalVelocity(int node, double vx, double vy);
  static void SetNodalVelocity(int node, double vx, double vy, double vz);

  // The output schedule of the current step (ISTEP, TIME): sets NodeZoneDue
  // and ElemZoneDue, each true only when its file is listed.  KEND is the
  // stop indicator of the step (non-zero: the step ends the simulation).
  // The output cycles TecplotNodeCycle and TecplotElemCycle (RunParameters,
  // data set 8) below 1 are replaced by MAXSTP and stored back.  Returns
  // true.
  static bool TecplotOutputDue(int KEND);

  // One zone of the node file (coordinates, connectivity and the chosen
  // node variables) and one zone of the element file (centroids and element
  // velocities) at the current time.  The node writer returns true without
  // a TPN file, the element writer false without a TPE file; both return
  // false when their zone could not be written.
  static bool PrintTecplotNodeData();
  static bool PrintTecplotElementData();
};

inline Tecplot gTecplot;
