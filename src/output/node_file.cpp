// The node result file and "NODE.DAT".
#include <string>
#include <vector>

#include "output/output.h"
#include "output/result_common.h"

namespace {

// Column codes of the node result file: 1 node number, 2 to 4 coordinates,
// 5 pressure, 5 + k species k, NSPEC + 6 saturation.
constexpr int kNodeCode = 1;
constexpr int kPressureCode = 5;

// Label of column code `code` (1 to NSPEC + 6), 15 characters.  The species
// labels are kept in NODLBL.
FixedText<15> NodeColumnLabel(int code) {
  const int nspec = gRunParameters.NSPEC;
  switch (code) {
    case 1: return FixedText<15>("Node");
    case 2: return FixedText<15>(textio::sformat("(A15)", "X"));
    case 3: return FixedText<15>(textio::sformat("(A15)", "Y"));
    case 4: return FixedText<15>(textio::sformat("(A15)", "Z"));
    case 5: return FixedText<15>(textio::sformat("(A15)", "Pressure"));
    default: break;
  }
  if (code == nspec + 6) return FixedText<15>(textio::sformat("(A15)", "Saturation"));
  return gInitialStorage.NODLBL(code - 5);
}

// The species labels: each name without its trailing blanks, cut to 15
// characters, right-adjusted.
void BuildSpeciesLabels() {
  InitialStorage& s = gInitialStorage;
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    s.NODLBL(k) = textio::sformat("(A15)", s.SPCNAM(k).trimmed());
  }
}

// The columns the file writes: the codes of the column list that name a
// value of a node row.  NodeColumnCount does not count the Tecplot-only
// quantities (density, total head, velocity), which the list may give
// before written columns: they are passed over, so that the file keeps
// every column it counts.
std::vector<int> WrittenNodeColumns() {
  const RunParameters& rp = gRunParameters;
  int listed = rp.NodeColumnCount;
  for (bool tecplotOnly : {rp.TecplotDensity, rp.TecplotHead, rp.TecplotVelocity}) {
    if (tecplotOnly) ++listed;
  }
  std::vector<int> codes;
  for (int m = 1; m <= listed && static_cast<int>(codes.size()) < rp.NodeColumnCount; ++m) {
    const int code = gInitialStorage.NODCOL(m);
    if (code >= 1 && code <= rp.NSPEC + 6) codes.push_back(code);
  }
  return codes;
}

bool HasColumn(const std::vector<int>& codes, int code) {
  for (int c : codes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

std::string NodeStepList() {
  const RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;
  const std::vector<int> codes = WrittenNodeColumns();
  const char* pressureFlag = HasColumn(codes, kPressureCode) ? "Y" : "N";
  const char* speciesFlag = HasColumn(codes, kPressureCode + 1) ? "Y" : "N";
  // Any unsaturated mode counts: the element and nodewise routines switch
  // KUNSAT between its unsaturated modes during a step.
  const char* saturationFlag = HasColumn(codes, nspec + 6) && rp.KUNSAT != 0 ? "Y" : "N";
  const std::vector<WrittenStep>& steps = gResultSteps.Node.Steps;

  ArgList args;
  args.Add(std::string_view("NODEWISERESULTS")).Add(static_cast<int>(steps.size()));
  args.Add(std::string_view("Pressure"));
  for (int k = 1; k <= nspec; ++k) {
    // An energy-only run has the temperature as its one species.
    const bool temperature =
        rp.ME >= 1 ? k == 1 : nspec > 1 && rp.KENRGY > 0 && k == rp.KENRGY;
    args.Add(std::string_view(temperature ? "Temperature" : "Concentration"));
  }
  args.Add(std::string_view("Sat"));
  std::string list = args.Text(
      "(\"## \", 77(\"=\"), /, \"## \", A, 33X, I9, \" Time steps printed\", /, "
      "\"## \", 77(\"=\"), /, \"## \", /, \"##  Time steps\", 21X, "
      "\"[Printed? / Latest time step computed]\", /, "
      "\"## in this file    Time (sec)\", 9X, A5, 20(11X, A4))");
  list += textio::sformat("(\"## \", 12(\"-\"), 3X, 12(\"-\"), 1X, 11(3X, 12(\"-\")))") + "\n";

  for (const WrittenStep& s : steps) {
    args.Clear();
    args.Add(s.step).Add(static_cast<double>(static_cast<float>(s.time)));
    args.Add(std::string_view(pressureFlag)).Add(s.pressureStep);
    for (int k = 1; k <= nspec; ++k) args.Add(std::string_view(speciesFlag)).Add(s.transportStep);
    args.Add(std::string_view(saturationFlag)).Add(s.pressureStep);
    list += args.Text("(\"## \", 3X, I8, 3X, E13.6, 11(5X, A1, 1X, I8))");
  }
  return list;
}

void WRNOD(const RealVector& PVEC, const RealArray& UVEC, const RealVector& SW,
           const IntVector& /*INCID*/, const RealVector& X, const RealVector& Y,
           const RealVector& Z, const Title& TITLE1, const Title& TITLE2) {
  RunParameters& rp = gRunParameters;
  BuildSpeciesLabels();
  if (rp.ISTEP == 0) return;

  const int unit = gFileTables.UnitTable(iNOD);
  // The first block brings the head of the file: titles and mesh; the list
  // of the steps the file holds follows them once the run ends.
  const bool first = !rp.NodeHeaderDone;
  if (first) {
    if (unit >= 1) WriteFileHead(unit, TITLE1, TITLE2, kNodeMeshLine, rp.NN, gResultSteps.Node);
    rp.NodeHeaderDone = true;
  }
  if (unit < 1) return;
  gResultSteps.Node.Steps.push_back(CurrentStep());

  WriteStepBlock(unit);
  const std::vector<int> codes = WrittenNodeColumns();
  // Without columns the block has no title and no rows, but the
  // coordinates still go to their file.
  const bool columns = !codes.empty();
  const bool numbered = columns && codes.front() == kNodeCode;

  ArgList args;
  for (std::size_t m = 0; m < codes.size(); ++m) {
    const FixedText<15> label = NodeColumnLabel(codes[m]);
    if (m == 0 && !numbered) {
      args.Add(label.view().substr(2));
    } else {
      args.Add(label.view());
    }
  }
  if (columns) {
    args.Write(unit, numbered ? "(\"## \", 2X, A4, 19(A15))" : "(\"## \", A13, 19(A15))");
  }

  const int nspec = rp.NSPEC;
  const textio::Format& rowLayout =
      textio::cached_format(numbered ? "(I9, 19(E16.6))" : "(1X, 20(E16.6))");
  const textio::Format& coordinateLayout = textio::cached_format("(3E15.7)");
  for (int i = 1; i <= rp.NN; ++i) {
    if (columns) {
      args.Clear();
      if (numbered) args.Add(i);
      for (std::size_t m = numbered ? 1 : 0; m < codes.size(); ++m) {
        const int code = codes[m];
        double v = 0.0;
        if (code == 1) {
          v = i;
        } else if (code == 2) {
          v = X(i);
        } else if (code == 3) {
          v = Y(i);
        } else if (code == 4) {
          v = Z(i);
        } else if (code == kPressureCode) {
          v = PVEC(i);
        } else if (code == nspec + 6) {
          v = SW(i);
        } else {
          v = UVEC(i, code - kPressureCode);
        }
        args.Add(v);
      }
      args.Write(unit, rowLayout);
    }
    if (first) textio::write_fmt(kNodeCoordinateUnit, coordinateLayout, X(i), Y(i), Z(i));
  }
}
