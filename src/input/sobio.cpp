// Observation locations: reading the file and matching each point to a node.
#include "input/sobio.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/input_utils.h"

namespace {

// Both labels are 15 characters wide, to fill the A15 column of the listing. LocateSobPoints later
// searches the label for "Outside" to choose its console messages, so that word must stay in this
// one only.
constexpr std::string_view kInside = "    Inside Mesh";
constexpr std::string_view kOutside = "   Outside Mesh";

std::string EntryError(int i) {
  return "Error: Reading x,y,z from SOB entry [" + std::string(IntToStr(i).stripped()) + "]";
}


// The smallest and largest node coordinates: a location lies inside the
// mesh when, along each axis of the mesh, some node is at or below it and
// some node at or above it.
struct MeshBox {
  double low[3] = {0.0, 0.0, 0.0};
  double high[3] = {0.0, 0.0, 0.0};
  bool any = false;

  bool Holds(const SobLocation& loc) const {
    const double point[3] = {loc.x, loc.y, loc.z};
    // Starting from any makes a box built from no nodes hold nothing, instead of the point at the
    // origin.
    bool inside = any;
    // In a 2-D mesh z takes no part in the test.
    for (int c = 0; c < (ThreeD() ? 3 : 2); ++c) {
      inside = inside && low[c] <= point[c] && high[c] >= point[c];
    }
    return inside;
  }
};

MeshBox NodeBox() {
  const PrimaryStorage& p = gPrimaryStorage;
  MeshBox box;
  for (int k = 1; k <= gRunParameters.NN; ++k) {
    const double at[3] = {p.X(k), p.Y(k), p.Z(k)};
    for (int c = 0; c < 3; ++c) {
      // The first node sets both limits outright. Otherwise the initial zeros would stretch the
      // box: nodes with x from 5 to 10 would give a low of 0 instead of 5.
      box.low[c] = box.any ? std::min(box.low[c], at[c]) : at[c];
      box.high[c] = box.any ? std::max(box.high[c], at[c]) : at[c];
    }
    box.any = true;
  }
  return box;
}

// The node chosen for a location and its distances from it; node NN + 1
// when none qualifies.
struct NodeMatch {
  int node = 0;
  double horizontal = 0.0;
  double vertical = 1.0e12;
};

// Of the nodes whose vertical distance from the location does not exceed
// their horizontal one, the nearest; the lowest number among equally near
// ones.
NodeMatch NearestNode(const SobLocation& loc) {
  const PrimaryStorage& p = gPrimaryStorage;
  const int nn = gRunParameters.NN;
  const bool threeD = ThreeD();
  NodeMatch match;
  match.node = nn + 1;
  // Also a cutoff: a node at a distance of 1.0e12 or more is never chosen, and match then keeps
  // node NN + 1.
  double best = 1.0e12;
  for (int k = 1; k <= nn; ++k) {
    const double dx = p.X(k) - loc.x;
    const double dy = p.Y(k) - loc.y;
    const double g = std::sqrt(dx * dx + dy * dy);
    double d = g;
    double h = 0.0;
    if (threeD) {
      const double dz = p.Z(k) - loc.z;
      d = std::sqrt(dx * dx + dy * dy + dz * dz);
      h = std::abs(dz);
    }
    // The strict comparison keeps the lower number on a tie. For a location at the origin, a node
    // at (0, 0, 1) has h = 1 above g = 0 and is passed over, while one at (3, 0, 2) has h = 2, g =
    // 3 and qualifies at d = 3.606. A node exactly at the location passes with both at 0, and in
    // 2-D h stays 0, so this test excludes nothing.
    if (best > d && h <= g) {
      match = {k, g, h};
      best = d;
    }
  }
  return match;
}

}  // namespace

// Reads the count and cycle (SB1), sizes the storage from them, then reads one line per location
// (SB2). The count and cycle go back through the arguments as well as into gSOBIO. The nodes are
// not matched here; LocateSobPoints does that from the stored locations.
bool SOBIO::Allo_Rd_SobData(int& NOBSIN, int& NOBCYC) {
  SOBIO::Data& sob = gSOBIO;
  arrays::Array1<FixedText<128>>& names = gOBS.OBSNAM;
  const int unit = gFileTables.UnitTable(iSOB);
  const bool threeD = ThreeD();
  // Stays false until the last location is read, so an early return leaves the failure recorded.
  gErrorState.LRESULT = false;

  StartDataSet("SB1", unit);
  CheckRead(textio::read_list(unit, sob.NSOB, sob.SOBCYC),
            "Error: Reading SobObs from SOB (specified observation locations) file");
  // The count sizes the locations; observations are due every cycle steps.
  RequireReadRange(sob.NSOB, "the number of SOB (specified observation locations)", kZeroOrMore,
                   1);
  RequireReadRange(sob.SOBCYC, "the observation cycle", kOneOrMore, 2);
  NOBSIN = sob.NSOB;
  NOBCYC = sob.SOBCYC;

  const std::size_t n = static_cast<std::size_t>(sob.NSOB);
  gErrorState.IOSTS = sob.SobIOData.allocate(n);
  if (gErrorState.IOSTS != arrays::kAllocOk) {
    INPERR("SOBIO::Allo_Rd_SobData Error allocating SobIOData and cInMesh");
  }
  // Names that are already allocated are kept. A failure here returns false to the caller, whereas
  // a failed allocation of the locations goes through INPERR.
  if (!names.allocated()) {
    gErrorState.IOSTS = names.allocate(n);
    if (gErrorState.IOSTS != arrays::kAllocOk) return false;
  }
  const int row = TotalStorage::MemoryIndex("SOB");
  // The tally per location is one integer, five reals (three coordinates and two distances), the
  // 15 characters of the mesh label and the 128 of the name.
  gErrorState.IOSTS = TotalStorage::AddMemory(row, "Int", sob.NSOB);
  for (int i = 0; i < 5; ++i) gErrorState.IOSTS = TotalStorage::AddMemory(row, "Vec", sob.NSOB);
  gErrorState.IOSTS = TotalStorage::AddMemory(row, "Chr", 15 * sob.NSOB);
  gErrorState.IOSTS = TotalStorage::AddMemory(row, "Chr", 128 * sob.NSOB);

  StartDataSet("SB2", unit);
  for (int i = 1; i <= sob.NSOB; ++i) {
    SobLocation& loc = sob.SobIOData(i);
    std::string line;
    CheckRead(textio::read_line(unit, line), EntryError(i));
    const FixedText<256> buffer(line);
    FixedText<128> name;
    // The name is optional. The line is held as text so that it can be parsed twice: first with a
    // name, then, if that fails, for the coordinates alone.
    const int withName =
        threeD ? textio::read_list_text(buffer.view(), loc.x, loc.y, loc.z, name)
               : textio::read_list_text(buffer.view(), loc.x, loc.y, name);
    if (withName == textio::kOk) {
      loc.name = name;
      names(i) = name;
    } else {
      gErrorState.IOSTS = threeD ? textio::read_list_text(buffer.view(), loc.x, loc.y, loc.z)
                                 : textio::read_list_text(buffer.view(), loc.x, loc.y);
      if (gErrorState.IOSTS != textio::kOk) {
        // The whole line has already been consumed, so the line at fault is the one before the
        // unit's current line.
        INPERR(EntryError(i) + ReadFaultText({"x", "y", threeD ? "z" : "the name"},
                                             textio::name_of(unit),
                                             textio::line_number(unit) - 1));
      }
    }
    // A 2-D line has no z; 0 gives the listing a defined value to print.
    if (!threeD) loc.z = 0.0;
  }
  gErrorState.LRESULT = true;
  return true;
}

// Needs the node coordinates and the locations stored by Allo_Rd_SobData. It frees those locations
// at the end, so it can run only once per read.
bool SOBIO::LocateSobPoints() {
  SOBIO::Data& sob = gSOBIO;
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  const int lst = ListUnit();
  gErrorState.LRESULT = false;

  const MeshBox box = NodeBox();
  for (int i = 1; i <= sob.NSOB; ++i) {
    SobLocation& loc = sob.SobIOData(i);
    // The label only informs: a point outside the mesh is still matched to a node and observed
    // there.
    loc.cInMesh = box.Holds(loc) ? kInside : kOutside;
    const NodeMatch match = NearestNode(loc);
    // A point that no node may stand for would be observed at no node.
    if (match.node > rp.NN) {
      InputError("Error: no mesh node qualifies for SOB location [" +
                 std::string(IntToStr(i).stripped()) + "]");
    }
    loc.node = match.node;
    // OBSNOD outlives the locations freed below. Nothing keeps two locations from getting the same
    // node.
    p.OBSNOD(i) = match.node;
    loc.horizontalDistance = match.horizontal;
    loc.verticalDistance = match.vertical;
  }

  gErrorState.LRESULT = true;
  textio::write_fmt(lst, R"f((/, /, /, /, 11X, "O B S E R V A T I O N   N O D E S"))f");
  textio::write_fmt(lst, R"f((/, /, 11X, "OBSERVATIONS WILL BE MADE EVERY ", I5, " TIME STEPS,", /, )f"
                         R"f(11X, "AS WELL AS ON THE FIRST AND LAST TIME STEP,", /, )f"
                         R"f(11X, "FOR A TOTAL OF ", I5, " TIME STEPS."))f",
                    rp.NOBCYC, gOBS.NTOBS);
  textio::write_fmt(lst, R"f((/, /, 2X, "              X", 1X, "              Y", 1X, )f"
                         R"f("              Z", 1X, "      NODE", 1X, "HORIZ. DISTANCE", 1X, )f"
                         R"f(" VERT. DISTANCE", "  MESH LOCATION", " Observation Name", /, 92("-")))f");
  for (int i = 1; i <= sob.NSOB; ++i) {
    const SobLocation& loc = sob.SobIOData(i);
    textio::write_fmt(lst, "(2X, 3(F15.7, 1X), I10, 2(1X, F15.7), A15, 1X, A)", loc.x, loc.y,
                      loc.z, p.OBSNOD(i), loc.horizontalDistance, loc.verticalDistance,
                      loc.cInMesh, gOBS.OBSNAM(i).stripped());
  }
  // A separate pass after the table, so that the console names the outside points without ending
  // the run.
  for (int i = 1; i <= sob.NSOB; ++i) {
    if (sob.SobIOData(i).cInMesh.view().find("Outside") != std::string_view::npos) {
      textio::write_fmt(textio::kConsole, "(1X, A, 1X, I10, 1X, A)", "SOB Location", i,
                        "is located outside of the TERVA mesh");
    }
  }
  // The distances and mesh labels are gone after this; the node numbers in OBSNOD and the names in
  // OBSNAM remain.
  sob.SobIOData.deallocate();
  return true;
}
