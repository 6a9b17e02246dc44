// Data sets 14A and 14B: the scale factors and one line per node (number,
// zone, coordinates or thickness, porosity), the storage coefficient of each
// node's zone and the listing echo; then the nodewise sorption and
// production of data sets 14C and 14D.
#include <cstdlib>
#include <string>
#include <vector>

#include "input/input_utils.h"
#include "input/nodewise_sorption_production.h"
#include "input/numbered_lists.h"
#include "input/property_sections.h"
#include "input/zones.h"

namespace {

struct NodeScale {
  double x = 0.0, y = 0.0, third = 0.0, porosity = 0.0;  // third: z scale or thickness factor
  // The thickness and porosity factors as written, for messages.
  std::string thirdText, porosityText;
};

std::string On14B(int i) { return OnLine(i, "14B"); }
std::string NodeOwner(int n) { return "node " + std::to_string(n); }

// The third value of a node line: z in 3-D, the thickness in 2-D.
std::string ThirdName() { return std::abs(gRunParameters.MSHTYP) == 3 ? "z" : "the thickness"; }

// Reads the NN node lines; returns the number of zone changes along them.
int ReadNodeLines(const NodeScale& f) {
  const RunParameters& rp = gRunParameters;
  TervaZoneModule::Data& zm = gTervaZoneModule;
  PrimaryStorage& p = gPrimaryStorage;
  const bool zoneFile = TervaZoneModule::ZoneFileListed();
  const int inp = InputUnit();
  EveryNumberOnce lines("node", "NN", rp.NN, "14B");
  int changes = 1;
  int previousZone = 0;
  for (int i = 1; i <= rp.NN; ++i) {
    const int n = lines.Read(i);
    int number = 0;
    if (zoneFile) {
      CheckLineRead(ReadLineOnly(inp, number, zm.NodeZoneNo(n), p.X(n), p.Y(n), p.Z(n)),
                    "Error specifying nodewise data" + On14B(i),
                    {"the node number", "the zone", "x", "y", ThirdName()});
      CheckZoneNumber(zm.NodeZoneNo(n), rp.NodeZones, "nodal", "node", n, On14B(i));
    } else {
      int zoneValue = 0;  // read and discarded: the node is its own zone
      CheckLineRead(
          ReadLineOnly(inp, number, zoneValue, p.X(n), p.Y(n), p.Z(n), zm.NodeZone(n).POR),
          "Error specifying nodewise data" + On14B(i),
          {"the node number", "the zone", "x", "y", ThirdName(), "the porosity"});
      zm.NodeZoneNo(n) = n;
    }
    // A value checked is named as written, with its line and factor (the
    // unit has read nothing since the line).
    p.X(n) *= f.x;
    p.Y(n) *= f.y;
    p.Z(n) *= f.third;
    // A 2-D mesh holds the thickness in Z: the node's volumes and flows are
    // proportional to it.
    if (std::abs(rp.MSHTYP) != 3 && !(p.Z(n) > 0.0)) {
      ScaledValueError("thickness",
                       LineValue(5, f.third, f.thirdText, "the thickness factor of data set 14A"),
                       NodeOwner(n), p.Z(n), "above 0");
    }
    const int zone = zm.NodeZoneNo(n);
    if (!zoneFile) {
      NodeZoneRecord& r = zm.NodeZone(zone);
      r.POR *= f.porosity;
      if (!(r.POR > 0.0 && r.POR <= 1.0)) {
        ScaledValueError(
            "porosity",
            LineValue(6, f.porosity, f.porosityText, "the porosity factor of data set 14A"),
            NodeOwner(n), r.POR, "above 0 and at most 1");
      }
      r.SOP = rp.COMPFL * r.POR + (1.0 - r.POR) * r.COMPMA;
    }
    if (i > 1 && zone != previousZone) ++changes;
    previousZone = zone;
  }
  return changes;
}

// A node line beyond the NN lines of data set 14B is refused here, under
// 14B: the data set after it would report it as one of its own lines (data
// set 15A begins with a word; the lines of 14C and 14D with node numbers up
// to NN).
void RefuseFurtherNodeLine(bool nodeListFollows) {
  const int nn = gRunParameters.NN;
  const int inp = InputUnit();
  int comments = 0;
  SKIPCM(inp, comments);  // as the next data set's reader does
  std::string line;
  if (textio::read_line(inp, line) != textio::kOk) return;  // SKIPCM has reported an end
  textio::backspace(inp);
  int n = 0;
  if (textio::read_list_text(line, n) != textio::kOk) return;  // not a node line
  if (nodeListFollows && n <= nn) return;  // a line of 14C or 14D, or the 0 that ends it
  InputError("Error: Data Set 14B has more than NN [" + std::to_string(nn) +
             "] node lines: the line after them begins with node number [" + std::to_string(n) +
             "]" + (nodeListFollows ? " (or Data Set 14C or 14D begins with a node above NN)" : ""));
}

void WriteNodeTable(bool withZones) {
  const RunParameters& rp = gRunParameters;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  const PrimaryStorage& p = gPrimaryStorage;
  const bool threeD = std::abs(rp.MSHTYP) == 3;
  // The header, then one line per node (the header's closing "/" leaves the
  // empty line before the first node).
  std::string header =
      R"f(("1", /, /, 11X, "N O D E   I N F O R M A T I O N", /, /, 13X, "NODE", )f";
  if (withZones) header += R"f(3X, "REGION", )f";
  header += threeD ? R"f(7X, "X", 16X, "Y", 21X, "Z", 10X, "POROSITY", /))f"
                   : R"f(7X, "X", 16X, "Y", 17X, "THICKNESS", 6X, "POROSITY", /))f";
  const int lst = ListUnit();
  textio::write_fmt(lst, header);
  static const textio::Format row("(8X, I9, 3(3X, E14.5), 6X, F8.5)");
  static const textio::Format zoneRow("(8X, I9, 3X, I6, 3(3X, E14.5), 6X, F8.5)");
  for (int n = 1; n <= rp.NN; ++n) {
    const int zone = zm.NodeZoneNo(n);
    const double por = zm.NodeZone(zone).POR;
    if (withZones) {
      textio::write_fmt(lst, zoneRow, n, zone, p.X(n), p.Y(n), p.Z(n), por);
    } else {
      textio::write_fmt(lst, row, n, p.X(n), p.Y(n), p.Z(n), por);
    }
  }
}

void WriteNodeScaleFactors(const NodeScale& f, int changes) {
  const RunParameters& rp = gRunParameters;
  const bool threeD = std::abs(rp.MSHTYP) == 3;
  const int lst = ListUnit();
  textio::write_fmt(
      lst,
      std::string(R"f(("1", /, /, /, /, 11X, "N O D E   I N F O R M A T I O N", /, /, 16X, )f") +
          (threeD ? R"f("PRINTOUT OF NODE COORDINATES AND POROSITIES ", )f"
                  : R"f("PRINTOUT OF NODE COORDINATES, THICKNESSES AND POROSITIES ", )f") +
          R"f("CANCELLED.", /, /, 16X, "SCALE FACTORS :", /, 33X, E15.4, 5X, "X-SCALE", /, )f"
          R"f(33X, E15.4, 5X, "Y-SCALE", /, 33X, E15.4, 5X, )f" +
          (threeD ? R"f("Z-SCALE")f" : R"f("THICKNESS FACTOR")f") +
          R"f(, /, 33X, E15.4, 5X, "POROSITY FACTOR"))f",
      f.x, f.y, f.third, f.porosity);
  if (rp.KUNSAT == 1) WriteRegionCount(changes, "NODES");
}

}  // namespace

void ReadNodeData() {
  const RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet("14A", inp);
  FixedText<10> keyword;
  NodeScale f;
  CheckRead(textio::read_list(inp, keyword, f.x, f.y, f.third, f.porosity),
            "Error specifying nodewise multiplier data");
  f.thirdText = textio::last_read_text(4);
  f.porosityText = textio::last_read_text(5);
  if (!(keyword == "NODE")) InputError("Error: Dataset 14A must begin with the word \"NODE\"");

  StartDataSet("14B", inp);
  const int changes = ReadNodeLines(f);
  const bool zoneFile = TervaZoneModule::ZoneFileListed();
  RefuseFurtherNodeLine(!zoneFile && ProdSorp::Present());

  if (rp.CNODAL == 1) {
    WriteNodeTable(rp.KUNSAT == 1 || zoneFile);
  } else {
    WriteNodeScaleFactors(f, changes);
  }
  if (!zoneFile) {
    ProdSorp::ReadSorption();
    ProdSorp::ReadProduction();
  }
}
