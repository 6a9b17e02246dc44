// Parameter zones: the hydraulic, sorption and production parameters of the
// model by zone.  Every node points to a nodal zone (NodeZoneNo) and every
// element to an element zone (ElemZoneNo); the finite-element routines look
// the parameters up through these maps.  With a zone file (ZON in the file
// list) the zones and their values come from that file; without one every
// node and every element is its own zone, and the readers of the node and
// element data fill the records.  The zone counts NodeZones and ElemZones
// are kept in RunParameters.  The readers are in input/zones.h.
#pragma once

#include <string>
#include <vector>

#include "arrays/arrays.h"
#include "model/modules.h"

// One nodal zone.
struct NodeZoneRecord {
  double POR = 0.0;     // porosity
  double COMPMA = 0.0;  // compressibility of the porous matrix
  double SOP = 0.0;     // specific storage
  double RHOS = 0.0;    // density of a solid grain
};

// One element zone: 29 values, numbered as in the comments.  A 2-D zone
// uses the maximum and minimum values, the angle ANGLEX, its radians in
// ANGR1 and the tensor entries PXX, PXY, PYX, PYY.
struct ElementZoneRecord {
  double PMAX = 0.0, PMID = 0.0, PMIN = 0.0;        // 1-3 principal permeabilities
  double ANGLE1 = 0.0, ANGLE2 = 0.0, ANGLE3 = 0.0;  // 4-6 angles of a 3-D zone, degrees
  double ANGLEX = 0.0;  // 7 angle of the maximum permeability from +x (2-D), degrees
  double ANGR1 = 0.0, ANGR2 = 0.0, ANGR3 = 0.0;     // 8-10 the angles in radians
  double ALMAX = 0.0, ALMID = 0.0, ALMIN = 0.0;     // 11-13 longitudinal dispersivities
  double ATMAX = 0.0, ATMID = 0.0, ATMIN = 0.0;     // 14-16 transverse dispersivities
  double AT2MAX = 0.0, AT2MID = 0.0, AT2MIN = 0.0;  // 17-19 second transverse triple
  // 20-28 permeability tensor in global axes, row by row.
  double PXX = 0.0, PXY = 0.0, PXZ = 0.0;
  double PYX = 0.0, PYY = 0.0, PYZ = 0.0;
  double PZX = 0.0, PZY = 0.0, PZZ = 0.0;
  double SLAMBDA = 0.0;  // 29 thermal conductivity of the solid matrix
};
inline constexpr int kElementZoneValues = 29;

// Sorption and production parameters of one nodal zone, one value per
// species each.
struct ProdSorpRecord {
  arrays::Array1<double> PRODF0;  // zero-order production in the fluid
  arrays::Array1<double> PRODS0;  // zero-order production in the sorbed phase
  arrays::Array1<double> PRODF1;  // first-order production in the fluid
  arrays::Array1<double> PRODS1;  // first-order production in the sorbed phase
  arrays::Array1<double> CHI1;    // sorption coefficients
  arrays::Array1<double> CHI2;
};

namespace TervaZoneModule {

struct Data {
  arrays::Array1<NodeZoneRecord> NodeZone;        // NodeZones records
  arrays::Array1<ElementZoneRecord> ElementZone;  // ElemZones records
  arrays::Array1<ProdSorpRecord> ProdSorpZone;    // NodeZones records
  arrays::Array1<int> NodeZoneNo;                 // NN: nodal zone of each node
  arrays::Array1<int> ElemZoneNo;                 // NE: element zone of each element
  // The second sorption coefficients of 0 or below that the zone file gave,
  // as written with their lines: whether one is wrong depends on the
  // isotherm of data set 11, read after the zones.
  struct NotedValue {
    int zone = 0, species = 0;
    double value = 0.0;
    std::string text;
    int line = 0;
  };
  std::vector<NotedValue> ZoneCHI2;
};

// True when the file list names a zone file.
inline bool ZoneFileListed() { return gFileTables.UnitTable(iZON) > 0; }

}  // namespace TervaZoneModule

inline TervaZoneModule::Data gTervaZoneModule;
