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

}  // namespace

std::string ElementStepList() {
  const std::vector<int> codes = WrittenElementColumns();
  std::array<const char*, 3> flags = {"N", "N", "N"};
  for (int c : codes) {
    if (c >= 5) flags[c - 5] = "Y";
  }
  const std::vector<WrittenStep>& steps = gResultSteps.Elem.Steps;
  std::string list = textio::sformat(
      "(\"## \", 77(\"=\"), /, \"## \", A, 33X, I9, \" Time steps printed\", /, "
      "\"## \", 77(\"=\"), /, \"## \", /, \"##  Time steps\", 20X, "
      "\"[Printed? / Time step on which V is based]\", /, "
      "\"## in this file    Time (sec)\", 10X, A2, 13X, A2, 13X, A2, /, "
      "\"## \", 12(\"-\"), 3X, 12(\"-\"), 1X, 3(3X, 12(\"-\")))",
      "VELOCITYRESULTS", static_cast<int>(steps.size()), "Vx", "Vy", "Vz") + "\n";
  const RunParameters& rp = gRunParameters;
  for (const WrittenStep& s : steps) {
    // The velocities of a step that solves the transport come from the
    // pressure of the latest solution before it, those of the last step,
    // written off its cycle, from its own; step 1 starts from the initial
    // conditions, and steady flow has no pressure step.
    int v = 0;
    if (rp.KSTFLO != 2 && s.step > 1) {
      if (&s == &steps.back() && !IsMultipleOf(s.step, rp.LCOLPR)) {
        v = s.pressureStep;
      } else if (OnCycle(s.step, rp.NUCYC)) {
        v = LatestOnCycle(s.step - 1, rp.NPCYC);
      }
    }
    list += textio::sformat("(\"## \", 3X, I8, 3X, E13.6, 3(5X, A1, 1X, I8))", s.step, s.time,
                            flags[0], v, flags[1], v, flags[2], v) + "\n";
  }
  return list;
}

void WRELE(const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
           const IntVector& INCID, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const Title& TITLE1, const Title& TITLE2) {
  RunParameters& rp = gRunParameters;
  if (rp.ISTEP == 0) return;

  const int unit = gFileTables.UnitTable(iELE);
  // The first block brings the head of the file: titles and mesh; the list
  // of the steps the file holds follows them once the run ends.
  const bool first = !rp.ElemHeaderDone;
  if (first) {
    if (unit >= 1)
      WriteFileHead(unit, TITLE1, TITLE2, kElementMeshLine, rp.NE, gResultSteps.Elem);
    rp.ElemHeaderDone = true;
  }
  // Under steady flow the velocities never change after the first block.
  if (unit < 1 || (rp.KSTFLO == 2 && !first)) return;

  gResultSteps.Elem.Steps.push_back(CurrentStep());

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
    if (first) {
      textio::write_fmt(kElementCentroidUnit, centroidLayout, centroid[0], centroid[1],
                        centroid[2]);
    }
  }
}
