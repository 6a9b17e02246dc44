// The element result file and "ELEMENT.DAT".
#include <array>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "output/result_common.h"
#include "output/step_replay.h"

namespace {

// Labels of the element column codes 1 to 7.
constexpr std::array<std::string_view, 7> kElementLabels = {
    "Element        ", "       X origin", "       Y origin", "       Z origin",
    "     X velocity", "     Y velocity", "     Z velocity"};
constexpr int kElementCode = 1;

std::vector<int> WrittenElementColumns() {
  std::vector<int> codes;
  for (int m = 1; m <= gRunParameters.ElemColumnCount; ++m) {
    const int code = gInitialStorage.ELECOL(m);
    if (code >= 1 && code <= 7) codes.push_back(code);
  }
  return codes;
}

void WriteElementHeader(int unit, const Title& TITLE1, const Title& TITLE2) {
  const RunParameters& rp = gRunParameters;
  const std::vector<int> codes = WrittenElementColumns();
  std::array<const char*, 3> flags = {"N", "N", "N"};
  for (int c : codes) {
    if (c >= 5) flags[c - 5] = "Y";
  }

  // The velocity of a listed step is that of the latest pressure solution
  // before the step when the step solves the transport, none otherwise;
  // the closing entry takes the step's own latest pressure solution.
  std::vector<ReplayedStep> steps = ReplayOutputSteps(rp.LCOLPR);
  std::vector<int> basedOn;
  for (const ReplayedStep& s : steps) {
    int v = 0;
    if (s.closing) {
      v = s.pressureStep;
    } else if (s.step > 1 && IsMultipleOf(s.step, rp.NUCYC)) {
      v = s.previousPressureStep;
    }
    basedOn.push_back(v);
  }
  // Under steady flow the velocities never change after step 1.
  if (rp.KSTFLO == 2) {
    steps.resize(1);
    basedOn.assign(1, 0);
  }

  WriteTitleRecords(unit, TITLE1, TITLE2);
  WriteMeshLine(unit, kElementMeshLine, rp.NE);
  textio::write_fmt(unit,
                    "(\"## \", 77(\"=\"), /, \"## \", A, 33X, I9, \" Time steps printed\", /, "
                    "\"## \", 77(\"=\"), /, \"## \", /, \"##  Time steps\", 20X, "
                    "\"[Printed? / Time step on which V is based]\", /, "
                    "\"## in this file    Time (sec)\", 10X, A2, 13X, A2, 13X, A2, /, "
                    "\"## \", 12(\"-\"), 3X, 12(\"-\"), 1X, 3(3X, 12(\"-\")))",
                    "VELOCITYRESULTS", static_cast<int>(steps.size()), "Vx", "Vy", "Vz");
  for (std::size_t j = 0; j < steps.size(); ++j) {
    const int v = basedOn[j];
    textio::write_fmt(unit, "(\"## \", 3X, I8, 3X, E13.6, 3(5X, A1, 1X, I8))", steps[j].step,
                      steps[j].time, flags[0], v, flags[1], v, flags[2], v);
  }
}

}  // namespace

void WRELE(const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
           const IntVector& INCID, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const Title& TITLE1, const Title& TITLE2) {
  RunParameters& rp = gRunParameters;
  if (rp.ISTEP == 0) return;

  const int unit = gFileTables.UnitTable(iELE);
  if (!rp.ElemHeaderDone) {
    if (unit >= 1) WriteElementHeader(unit, TITLE1, TITLE2);
    rp.ElemHeaderDone = true;
  }
  if (unit < 1 || (rp.KSTFLO == 2 && rp.ISTEP >= 2)) return;

  WriteStepBlock(unit);
  const std::vector<int> codes = WrittenElementColumns();
  // Without columns the block has no title and no rows, but the centroids
  // still go to their file.
  const bool columns = !codes.empty();
  const bool numbered = columns && codes.front() == kElementCode;

  ArgList args;
  for (std::size_t m = 0; m < codes.size(); ++m) {
    const std::string_view label = kElementLabels[codes[m] - 1];
    args.Add(m == 0 && !numbered ? label.substr(2) : label);
  }
  if (columns) {
    args.Write(unit, numbered ? "(\"## \", A8, 19(A15))" : "(\"## \", A13, 19(A15))");
  }

  const textio::Format& rowLayout =
      textio::cached_format(numbered ? "(I9, 2X, 19(E15.7))" : "(1X, 20(E15.7))");
  const textio::Format& centroidLayout = textio::cached_format("(3E15.7)");
  for (int L = 1; L <= rp.NE; ++L) {
    const std::array<double, 3> centroid = ElementCentroid(L, INCID, X, Y, Z);
    if (columns) {
      const std::array<double, 3> velocity = ElementVelocity(L, VELMAG, VELANG1, VELANG2);
      args.Clear();
      if (numbered) args.Add(L);
      for (std::size_t m = numbered ? 1 : 0; m < codes.size(); ++m) {
        const int code = codes[m];
        if (code == 1) {
          args.Add(static_cast<double>(L));
        } else if (code <= 4) {
          args.Add(centroid[code - 2]);
        } else {
          args.Add(velocity[code - 5]);
        }
      }
      args.Write(unit, rowLayout);
    }
    if (rp.ISTEP == 1) {
      textio::write_fmt(kElementCentroidUnit, centroidLayout, centroid[0], centroid[1],
                        centroid[2]);
    }
  }
}
