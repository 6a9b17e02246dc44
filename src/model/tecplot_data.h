// The Tecplot module's storage: that of the two optional Tecplot result
// files (the node file TPN and the element file TPE), the nodal velocities
// that the element routines store while they integrate, and the schedule of
// the zones the time loop writes.  The writers are in output/tecplot.h.
#pragma once

#include "arrays/arrays.h"

namespace Tecplot {

struct Data {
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
};

// Stores the velocity of a node: (vx, vy) from the 2-D element routine,
// (vx, vy, vz) from the 3-D one.  Without nodal velocity storage nothing
// is stored.
void SetNodalVelocity(int node, double vx, double vy);
void SetNodalVelocity(int node, double vx, double vy, double vz);

}  // namespace Tecplot

inline Tecplot::Data gTecplot;
