// The readers of the parameter zones (model/zone_data.h): the zone file,
// the specific storage of its nodal zones, and the values an element zone
// derives from its principal values and angles.
#pragma once

#include "model/zone_data.h"

// The values an element zone derives from its principal values and angles,
// whether it comes from the zone file or from the element data: in 3-D the
// second transverse dispersivities (copies of the first), the three angles in
// radians and the permeability tensor; in 2-D the angle in radians and the
// tensor entries xx, xy, yx and yy.
void DeriveElementZoneValues(ElementZoneRecord& r, bool threeD);

namespace TervaZoneModule {

// Sizes the zone tables and maps and books them; with a zone file reads
// the zones from it and echoes them to the listing.  Every fault ends the
// run through INPERR; returns true.
bool RdZoneData();
// With a zone file, the specific storage of every nodal zone from its
// porosity, its matrix compressibility and the fluid compressibility,
// echoed to the listing; without one nothing.  Returns true.
bool CalcZoneSop(double COMPFL);
// With a zone file, ends the run where a nodal zone gives the isotherm of
// data set 11 a second coefficient it cannot take (Freundlich: above 0;
// Langmuir: 0 or more), named as written with its line.
void CheckZoneSorption();

}  // namespace TervaZoneModule
