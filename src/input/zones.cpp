#include "input/zones.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "model/storage_group.h"
#include "model/utils.h"
#include "model/tensors.h"

namespace {

constexpr const char* kRdZoneData = "Error in TervaZoneModule::RdZoneData";

// Degrees to radians as the zone file's angles are converted: the 3-D
// angles with the longer factor, the 2-D angle with the shorter one (which
// leaves 90 degrees just short of a right angle).
constexpr double kRadians3D = 0.01745329252;
constexpr double kRadians2D = 0.01745329;

std::string Bracketed(std::int64_t n) {
  std::string text = "[";
  text += std::to_string(n);
  text += ']';
  return text;
}

// Ends the run when the status of the last read is not 0.
void CheckRead(int status, const std::string& message) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(message + ReadFaultText());
}

void CheckAllocation(int status, std::string_view message) {
  gErrorState.IOSTS = status;
  if (status != arrays::kAllocOk) INPERR(std::string(message) + TotalStorage::RequestedText());
}

// Reads one group of the zone file up to its record with a first value of 0
// and returns the number of records accepted.  A record is accepted when its
// zone number lies in 1..zoneCount; the others are passed over without a
// message.  For an accepted zone, `record` reads the whole record (the unit
// is positioned at its start) and returns whether it counts.
std::int64_t ReadGroup(int unit, int zoneCount, const char* recordKind,
                       const std::function<bool(int zone)>& record) {
  int comments = 0;
  SKIPCM(unit, comments);
  std::int64_t accepted = 0;
  for (int position = 1;; ++position) {
    // A null first value leaves the sentinel: the record has no zone number.
    constexpr long long kNoZone = LLONG_MIN;
    long long zone = kNoZone;
    int linesRead = 0;
    const int status = ReadFirstValue(unit, zone, linesRead);
    if (status != textio::kOk || zone == kNoZone) {
      gErrorState.IOSTS = status;
      INPERR(std::string(kRdZoneData) + " specifying the zone number of " + recordKind +
             " record " + Bracketed(position) + " (a group ends with a zone number of 0)");
    }
    if (zone == 0) return accepted;
    if (zone < 0 || zone > zoneCount) continue;
    StepBack(unit, linesRead);
    if (record(static_cast<int>(zone))) ++accepted;
  }
}

void CheckCount(std::int64_t expected, std::int64_t counted, const char* what) {
  if (counted == expected) return;
  gErrorState.IOSTS = 0;
  INPERR(std::string(kRdZoneData) + "  - " + Bracketed(expected) + " " + what + " but only " +
         Bracketed(counted) + " zones found in zone file");
}

void WriteNoZoneFileBlock() {
  const RunParameters& rp = gRunParameters;
  textio::write_fmt(ListingUnit(),
                    "(/, /, 132(\"-\"), /, 1X, A, /, 2(1X, A, 1X, I6, 1X, A, /), "
                    "132(\"-\"), /)",
                    "TERVA-MS ZONE FILE is not specified",
                    "Number of   nodal zones = number of    nodes [NN = ", rp.NN, "]",
                    "Number of element zones = number of elements [NE = ", rp.NE, "]");
}

// Permeabilities and dispersivities of an element zone cannot be negative,
// as in the element data.  Each is named as written, with its line: the
// values are the targets of the zone's read, the zone number first.
void CheckElementZone(int zone, const ElementZoneRecord& r, bool threeD) {
  struct Checked {
    const char* name;
    double value;
    int target;
  };
  const std::vector<Checked> checked =
      threeD ? std::vector<Checked>{{"maximum permeability", r.PMAX, 2},
                                    {"middle permeability", r.PMID, 3},
                                    {"minimum permeability", r.PMIN, 4},
                                    {"longitudinal dispersivity (maximum)", r.ALMAX, 8},
                                    {"longitudinal dispersivity (middle)", r.ALMID, 9},
                                    {"longitudinal dispersivity (minimum)", r.ALMIN, 10},
                                    {"transverse dispersivity (maximum)", r.ATMAX, 11},
                                    {"transverse dispersivity (middle)", r.ATMID, 12},
                                    {"transverse dispersivity (minimum)", r.ATMIN, 13}}
             : std::vector<Checked>{{"maximum permeability", r.PMAX, 2},
                                    {"minimum permeability", r.PMIN, 3},
                                    {"longitudinal dispersivity (maximum)", r.ALMAX, 5},
                                    {"longitudinal dispersivity (minimum)", r.ALMIN, 6},
                                    {"transverse dispersivity (maximum)", r.ATMAX, 7},
                                    {"transverse dispersivity (minimum)", r.ATMIN, 8}};
  for (const Checked& c : checked) {
    RequireReadRange(c.value, std::string(c.name) + " of element zone " + std::to_string(zone),
                     kZeroOrMore, c.target);
  }
}

// Group ZN1: porosity, matrix compressibility and grain density.
void ReadNodalZones(int unit) {
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const int lst = ListingUnit();
  textio::write_fmt(lst, "(/, /, 1X, A, /, 132(\"-\"), /, 1X, A10, 1X, 3(A15, 1X))", "NODAL ZONES",
                    "      Zone", "       Porosity", "Matrix Compres.", " Matrix Density");
  const std::int64_t counted =
      ReadGroup(unit, gRunParameters.NodeZones, "nodal zone", [&](int zone) {
        int z = 0;
        double por = 0.0, compma = 0.0, rhos = 0.0;
        CheckRead(textio::read_list(unit, z, por, compma, rhos),
                  std::string(kRdZoneData) + " specifying nodal zone values for zone entry " +
                      Bracketed(zone));
        NodeZoneRecord& r = zm.NodeZone(zone);
        r.POR = por;
        r.COMPMA = compma;
        r.RHOS = rhos;
        textio::write_fmt(lst, "(1X, I10, 1X, 3(E15.5, 1X))", zone, por, compma, rhos);
        // Each value is named as written, with its line.  As data set 10's
        // values: a negative compressibility or grain density gives negative
        // storage.
        static constexpr ValueRange kPorosity{0.0, 1.0, false, true, "above 0 and at most 1"};
        const std::string of = " of nodal zone " + std::to_string(zone);
        RequireReadRange(por, "porosity" + of, kPorosity, 2);
        RequireReadRange(compma, "COMPMA" + of, kZeroOrMore, 3);
        RequireReadRange(rhos, "RHOS" + of, kZeroOrMore, 4);
        return true;
      });
  CheckCount(gRunParameters.NodeZones, counted, "node zones defined");
}

// Group ZN2: sorption and production parameters per zone and species.  A
// species outside 1..NSPEC is passed over like a zone out of range.
void ReadProdSorpZones(int unit) {
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const RunParameters& rp = gRunParameters;
  const int lst = ListingUnit();
  textio::write_fmt(lst, "(/, /, 1X, A, /, 132(\"-\"), /, 1X, 2(A10, 1X), 6(A15, 1X))",
                    "NODAL ZONES", "      Zone", "   Species", "           CHI1", "           CHI2",
                    "         PRODF0", "         PRODS0", "         PRODF1", "         PRODS1");
  const std::int64_t counted = ReadGroup(unit, rp.NodeZones, "nodal zone", [&](int zone) {
    int z = 0, species = 0;
    double v[6] = {};  // CHI1, CHI2, PRODF0, PRODS0, PRODF1, PRODS1
    CheckRead(textio::read_list(unit, z, species, std::span<double>(v)),
              std::string(kRdZoneData) + " specifying nodal zone values for zone entry " +
                  Bracketed(zone));
    if (species < 1 || species > rp.NSPEC) return false;
    if (v[1] <= 0.0) {
      zm.ZoneCHI2.push_back({zone, species, v[1], textio::last_read_text(4),
                             textio::last_read_line(4)});
    }
    ProdSorpRecord& r = zm.ProdSorpZone(zone);
    r.CHI1(species) = v[0];
    r.CHI2(species) = v[1];
    r.PRODF0(species) = v[2];
    r.PRODS0(species) = v[3];
    r.PRODF1(species) = v[4];
    r.PRODS1(species) = v[5];
    textio::write_fmt(lst, "(1X, 2(I10, 1X), 6(E15.5, 1X))", zone, species,
                      std::span<const double>(v));
    return true;
  });
  CheckCount(static_cast<std::int64_t>(rp.NodeZones) * rp.NSPEC, counted,
             "node zones defined for ProdSorp");
}

// Echo of a 3-D element zone.
void WriteElementZone3D(int lst, int zone, const ElementZoneRecord& r) {
  textio::write_fmt(lst, "(/, /, 1X, A, I10, /, 132(\"-\"), /, 1X, 6(A15, 1X))", "ELEMENT ZONE",
                    zone, "Maximum Permea.", " Middle Permea.", "Minimum Permea.",
                    "        Angle 1", "        Angle 2", "        Angle 3");
  textio::write_fmt(lst, "(1X, 6(E15.5, 1X))", r.PMAX, r.PMID, r.PMIN, r.ANGLE1, r.ANGLE2,
                    r.ANGLE3);
  textio::write_fmt(lst, "(/, 1X, 6(A15, 1X))", "Long. Disp. Max", "Long. Disp. Mid",
                    "Long. Disp. Min", "Tran. Disp. Max", "Tran. Disp. Mid", "Tran. Disp. Min");
  textio::write_fmt(lst, "(1X, 6(E15.5, 1X))", r.ALMAX, r.ALMID, r.ALMIN, r.ATMAX, r.ATMID,
                    r.ATMIN);
  textio::write_fmt(lst, "(/, 1X, 1(A15, 1X))", "Matrix T. Cond.");
  textio::write_fmt(lst, "(1X, 6(E15.5, 1X))", r.SLAMBDA);
  textio::write_fmt(lst,
                    "(/, 3(1X, A, 3(A5), A, 10X, A, 1X, 3(E15.5, 1X), A, /), /, 132(\"-\"), /)",
                    "|", "xx", "xy", "xz", "|", "|", r.PXX, r.PXY, r.PXZ, "|",  //
                    "|", "yx", "yy", "yz", "|", "|", r.PYX, r.PYY, r.PYZ, "|",  //
                    "|", "zx", "zy", "zz", "|", "|", r.PZX, r.PZY, r.PZZ, "|");
}

// Echo of a 2-D element zone.
void WriteElementZone2D(int lst, int zone, const ElementZoneRecord& r) {
  textio::write_fmt(lst, "(/, /, 1X, A, I10, /, 132(\"-\"), /, 1X, 3(A15, 1X))", "ELEMENT ZONE",
                    zone, "Maximum Permea.", "Minimum Permea.", "        Angle 1");
  textio::write_fmt(lst, "(1X, 3(E15.5, 1X))", r.PMAX, r.PMIN, r.ANGLEX);
  textio::write_fmt(lst, "(/, 1X, 4(A15, 1X))", "Long. Disp. Max", "Long. Disp. Min",
                    "Tran. Disp. Max", "Tran. Disp. Min");
  textio::write_fmt(lst, "(1X, 6(E15.5, 1X))", r.ALMAX, r.ALMIN, r.ATMAX, r.ATMIN);
  textio::write_fmt(lst, "(/, 1X, 1(A15, 1X))", "Matrix T. Cond.");
  textio::write_fmt(lst, "(1X, 6(E15.5, 1X))", r.SLAMBDA);
  textio::write_fmt(lst,
                    "(/, 2(1X, A, 2(A5), A, 10X, A, 1X, 2(E15.5, 1X), A, /), /, 132(\"-\"), /)",
                    "|", "xx", "xy", "|", "|", r.PXX, r.PXY, "|",  //
                    "|", "yx", "yy", "|", "|", r.PYX, r.PYY, "|");
}

// Group ZE1: permeabilities, angles, dispersivities and solid conductivity;
// the permeability tensor follows from the principal values and the angles.
void ReadElementZones(int unit) {
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const bool threeD = std::abs(gRunParameters.MSHTYP) == 3;
  const int lst = ListingUnit();
  const std::int64_t counted =
      ReadGroup(unit, gRunParameters.ElemZones, "element zone", [&](int zone) {
        int z = 0;
        ElementZoneRecord r;
        const std::string message = std::string(kRdZoneData) +
                                    " specifying element zone values for zone entry " +
                                    Bracketed(zone);
        if (threeD) {
          CheckRead(
              textio::read_list(unit, z, r.PMAX, r.PMID, r.PMIN, r.ANGLE1, r.ANGLE2, r.ANGLE3,
                                r.ALMAX, r.ALMID, r.ALMIN, r.ATMAX, r.ATMID, r.ATMIN, r.SLAMBDA),
              message);
          DeriveElementZoneValues(r, true);
          WriteElementZone3D(lst, zone, r);
        } else {
          CheckRead(textio::read_list(unit, z, r.PMAX, r.PMIN, r.ANGLEX, r.ALMAX, r.ALMIN, r.ATMAX,
                                      r.ATMIN, r.SLAMBDA),
                    message);
          DeriveElementZoneValues(r, false);
          WriteElementZone2D(lst, zone, r);
        }
        CheckElementZone(zone, r, threeD);
        zm.ElementZone(zone) = r;
        return true;
      });
  CheckCount(gRunParameters.ElemZones, counted, "element zones defined");
}

// Allocates the zone tables and maps, the species arrays of every
// sorption and production record, and books them.
void AllocateZones() {
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const RunParameters& rp = gRunParameters;
  const std::string hydraulic =
      "TervaZoneModule::RdZoneData could not allocate arrays for hydraulic zones";
  // The tables are measured first: storage that cannot be held is not asked
  // of the allocator.
  std::int64_t bytes = StorageBytes(rp.NodeZones, sizeof(NodeZoneRecord));
  bytes = SumBytes(bytes, StorageBytes(rp.ElemZones, sizeof(ElementZoneRecord)));
  bytes = SumBytes(bytes, StorageBytes(std::int64_t{rp.NN} + rp.NE, sizeof(int)));
  bytes = SumBytes(bytes, StorageBytes(rp.NodeZones, sizeof(ProdSorpRecord)));
  bytes = SumBytes(bytes, StorageBytes(rp.NodeZones, StorageBytes(6 * std::int64_t{rp.NSPEC},
                                                                  sizeof(double))));
  if (!TotalStorage::Fits(bytes)) INPERR(hydraulic + TotalStorage::RequestedText());
  CheckAllocation(zm.NodeZone.allocate(rp.NodeZones), hydraulic);
  CheckAllocation(zm.ElementZone.allocate(rp.ElemZones), hydraulic);
  CheckAllocation(zm.NodeZoneNo.allocate(rp.NN), hydraulic);
  CheckAllocation(zm.ElemZoneNo.allocate(rp.NE), hydraulic);
  CheckAllocation(zm.ProdSorpZone.allocate(rp.NodeZones),
                  "TervaZoneModule::RdZoneData could not allocate arrays for sorption and "
                  "production parameter zones");
  for (ProdSorpRecord& r : zm.ProdSorpZone) {
    for (arrays::Array1<double>* a :
         {&r.PRODF0, &r.PRODS0, &r.PRODF1, &r.PRODS1, &r.CHI1, &r.CHI2}) {
      CheckAllocation(a->allocate(rp.NSPEC),
                      "TervaZoneModule::RdZoneData could not allocate species variables for "
                      "sorption and production parameter zones");
    }
  }

  const int zon = TotalStorage::MemoryIndex("ZON");
  auto book = [&](const char* kind, std::int64_t count) {
    TotalStorage::AddMemoryInParts(zon, kind, count);
  };
  book("Vec", 4LL * rp.NodeZones);
  book("Vec", static_cast<std::int64_t>(kElementZoneValues) * rp.ElemZones);
  book("Int", rp.NN);
  book("Int", rp.NE);
  book("Vec", 6LL * rp.NSPEC * rp.NodeZones);
}

}  // namespace

void DeriveElementZoneValues(ElementZoneRecord& r, bool threeD) {
  if (threeD) {
    r.AT2MAX = r.ATMAX;
    r.AT2MID = r.ATMID;
    r.AT2MIN = r.ATMIN;
    r.ANGR1 = r.ANGLE1 * kRadians3D;
    r.ANGR2 = r.ANGLE2 * kRadians3D;
    r.ANGR3 = r.ANGLE3 * kRadians3D;
    TENROT(r.PMAX, 0.0, 0.0, 0.0, r.PMID, 0.0, 0.0, 0.0, r.PMIN, r.ANGR1, r.ANGR2, r.ANGR3, r.PXX,
           r.PXY, r.PXZ, r.PYX, r.PYY, r.PYZ, r.PZX, r.PZY, r.PZZ, 1);
    return;
  }
  r.ANGR1 = r.ANGLEX * kRadians2D;
  const double s = std::sin(r.ANGR1);
  const double c = std::cos(r.ANGR1);
  r.PXX = r.PMAX * c * c + r.PMIN * s * s;
  r.PYY = r.PMAX * s * s + r.PMIN * c * c;
  r.PXY = s * c * (r.PMAX - r.PMIN);
  r.PYX = r.PXY;
}

bool TervaZoneModule::RdZoneData() {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  es.LRESULT = false;
  const int unit = gFileTables.UnitTable(iZON);

  if (ZoneFileListed()) {
    es.DSCODE = "ZH1";
    int comments = 0;
    SKIPCM(unit, comments);
    CheckRead(textio::read_list(unit, rp.NodeZones, rp.ElemZones),
              std::string(kRdZoneData) + " specifying NodeZones and ElemZones");
    // The counts size the zone tables; each is named as written, with its
    // line.
    RequireReadRange(rp.NodeZones, "the number of nodal zones", kZeroOrMore, 1);
    RequireReadRange(rp.ElemZones, "the number of element zones", kZeroOrMore, 2);
  } else {
    rp.NodeZones = rp.NN;
    rp.ElemZones = rp.NE;
  }

  AllocateZones();

  if (!ZoneFileListed()) {
    WriteNoZoneFileBlock();
    es.LRESULT = true;
    return true;
  }

  es.DSCODE = "ZN1";
  ReadNodalZones(unit);
  es.DSCODE = "ZN2";
  ReadProdSorpZones(unit);
  es.DSCODE = "ZE1";
  ReadElementZones(unit);

  es.LRESULT = true;
  return true;
}

bool TervaZoneModule::CalcZoneSop(double COMPFL) {
  gErrorState.LRESULT = false;
  if (ZoneFileListed()) {
    const int lst = ListingUnit();
    textio::write_fmt(lst, "(/, /, 1X, A, /, 132(\"-\"), /, 1X, A10, 1X, 4(A15, 1X))",
                      "SOP for NODAL ZONES", "      Zone", "       Porosity", "Matrix Compres.",
                      " Fluid Compres.", "SpecificStorage");
    for (int i = 1; i <= gRunParameters.NodeZones; ++i) {
      NodeZoneRecord& r = gTervaZoneModule.NodeZone(i);
      r.SOP = (1.0 - r.POR) * r.COMPMA + COMPFL * r.POR;
      textio::write_fmt(lst, "(1X, I10, 1X, 4(E15.5, 1X))", i, r.POR, r.COMPMA, COMPFL, r.SOP);
    }
  }
  gErrorState.LRESULT = true;
  return true;
}

void TervaZoneModule::CheckZoneSorption() {
  const InitialStorage& ini = gInitialStorage;
  for (const Data::NotedValue& v : gTervaZoneModule.ZoneCHI2) {
    const std::string_view model = ini.ADSMOD(v.species).trimmed();
    // The Freundlich isotherm divides by CHI2; the Langmuir denominator
    // 1 + CHI2 * RHOW0 * U vanishes at a positive concentration when CHI2
    // is negative.
    const ValueRange* range = model == "FREUNDLICH" ? &kAboveZero
                              : model == "LANGMUIR"  ? &kZeroOrMore
                                                     : nullptr;
    if (range == nullptr || v.species == gRunParameters.KENRGY) continue;
    gErrorState.DSCODE = "ZN2";
    RequireInRange(v.value,
                   "CHI2 of the " + std::string(model) + " isotherm of species " +
                       std::to_string(v.species) + " [" +
                       std::string(ini.SPCNAM(v.species).stripped()) + "] in nodal zone " +
                       std::to_string(v.zone),
                   *range, v.line, textio::name_of(gFileTables.UnitTable(iZON)), v.text);
  }
}
