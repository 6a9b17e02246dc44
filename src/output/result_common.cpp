/*
 * Builds the shared parts of the node, element and observation result files: heads, step blocks,
 * the numbers recorded for each step, and element centroids and velocities. Writing a head stores
 * the file position just after it in that file's ResultFileSteps. FinishResultHeaders uses that
 * position at the end of the run to insert the list of steps, which is not known in full before
 * then. Run sizes, time and cycles come from gRunParameters. ArgList collects values for records
 * of varying length and passes them to a layout.
 */
#include "output/result_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {
// Degrees to radians, as the result files have always converted the angles.
constexpr double kDegree = 0.017453292;
}  // namespace

void WriteTitleRecords(int unit, const Title& TITLE1, const Title& TITLE2) {
  textio::write_fmt(unit, "(\"## \", A, /, \"## \", A, /, \"## \")", TITLE1, TITLE2);
}

void WriteFileHead(int unit, const Title& TITLE1, const Title& TITLE2,
                   const MeshLineStyle& style, int count, ResultFileSteps& steps) {
  WriteTitleRecords(unit, TITLE1, TITLE2);
  WriteMeshLine(unit, style, count);
  // The size is taken before the first block is written, so it marks the end of the head; taken
  // later, it would put the list among the results.
  steps.ListAt = textio::size_of(unit);
}

void WriteMeshLine(int unit, const MeshLineStyle& style, int count) {
  const RunParameters& rp = gRunParameters;
  const int dims = std::abs(rp.MSHTYP);
  const int off = style.cellOffset;
  // The sign of MSHTYP gives the mesh kind, negative for regular, and its magnitude the
  // dimensions.
  if (rp.MSHTYP >= 0) {
    const std::string layout = "(\"## \", I1, \"-D, IRREGULAR MESH\", " +
                               std::to_string(style.irregularGap) + "X, I9, A, /, \"## \")";
    textio::write_fmt(unit, layout, dims, count, style.irregularWord);
  } else if (dims == 3) {
    const std::string layout = "(\"## \", I1, \"-D, REGULAR MESH  \", " +
                               std::to_string(style.regular3Gap) +
                               "X, \"(\", 2(I9, \")*(\"), I9, \") = \", I9, A, /, \"## \")";
    textio::write_fmt(unit, layout, 3, rp.NN1 - off, rp.NN2 - off, rp.NN3 - off, count,
                      style.regular3Word);
  } else {
    // With cellOffset 1, a direction of 11 nodes is printed as 10 elements.
    const std::string layout = "(\"## \", I1, \"-D, REGULAR MESH  \", " +
                               std::to_string(style.regular2Gap) +
                               "X, \"(\", I9, \")*(\", I9, \") = \", I9, A, /, \"## \")";
    textio::write_fmt(unit, layout, dims, rp.NN1 - off, rp.NN2 - off, count, style.regular2Word);
  }
}

void WriteStepBlock(int unit) {
  const RunParameters& rp = gRunParameters;
  textio::write_fmt(unit,
                    "(\"## \", /, \"## \", 77(\"=\"), /, \"## TIME STEP \", I6, 9X, "
                    "\"Duration: \", E11.4, \" sec\", 6X, \"Time: \", E11.4, \" sec\", /, "
                    "\"## \", 77(\"=\"))",
                    rp.ISTEP, rp.DELT, rp.TIME);
}

int LatestOnCycle(int n, int cycle) {
  const int before = gRunParameters.ISTEP0;
  // Steps count on from ISTEP0. With cycle 3 and ISTEP0 0, n = 7 gives 6; with ISTEP0 4, 7 + 4 =
  // 11 leaves 2, so the result is 5, overall step 9.
  const int m = cycle >= 1 ? n - (n + before) % cycle : 0;
  // Below 1 no cycle step has come yet: a run from step 0 answers 1, its first step, and a
  // continued run 0.
  return m >= 1 ? m : before == 0 ? 1 : 0;
}

WrittenStep CurrentStep() {
  const RunParameters& rp = gRunParameters;
  WrittenStep s;
  s.step = rp.ISTEP;
  s.time = rp.TIME;
  s.pressureStep = rp.KSTFLO == 2 ? 0 : LatestOnCycle(rp.ISTEP, rp.NPCYC);
  s.transportStep = LatestOnCycle(rp.ISTEP, rp.NUCYC);
  return s;
}

void FinishResultHeaders() {
  struct File {
    ResultFileSteps& steps;
    FileSlot slot;
    std::string (*list)();
  };
  ResultSteps& r = gResultSteps;
  for (const File& f : {File{r.Node, iNOD, NodeStepList}, File{r.Elem, iELE, ElementStepList},
                        File{r.Obs, iOBS, ObservationStepList}}) {
    // A negative position marks a file with no head awaiting its list.
    if (f.steps.ListAt < 0) continue;
    // A refused write stays with the unit, which the end of the step reports.
    (void)textio::insert_bytes(gFileTables.UnitTable(f.slot), f.steps.ListAt, f.list());
    // Resetting the position keeps a second call from inserting the list again.
    f.steps.ListAt = -1;
  }
}

std::array<double, 3> ElementCentroid(int L, const IntVector& INCID, const RealVector& X,
                                      const RealVector& Y, const RealVector& Z) {
  const int npe = gRunParameters.NPE;
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int a = 1; a <= npe; ++a) {
    // INCID is one flat list, npe entries per element: with npe 8, element 3 takes entries 17 to
    // 24.
    const int node = INCID((L - 1) * npe + a);
    sx += X(node);
    sy += Y(node);
    sz += Z(node);
  }
  const double w = 1.0 / npe;
  return {sx * w, sy * w, sz * w};
}

std::array<double, 3> ElementVelocity(int L, const RealVector& VELMAG, const RealVector& VELANG1,
                                      const RealVector& VELANG2) {
  const RunParameters& rp = gRunParameters;
  // 0 in 2-D and 1 in 3-D, so in 2-D theta2 vanishes and the third component is 0.
  const double dimFactor = std::abs(rp.MSHTYP) - 2;
  const double theta1 = VELANG1(L) * kDegree;
  // The index stops at NE3D, so a larger L reads that last entry.
  const double theta2 = VELANG2(std::min(L, rp.NE3D)) * dimFactor * kDegree;
  const double vmag = VELMAG(L);
  const double cos2 = std::cos(theta2);
  return {vmag * cos2 * std::cos(theta1), vmag * cos2 * std::sin(theta1), vmag * std::sin(theta2)};
}

ArgList& ArgList::Add(std::string_view text) {
  texts_.push_back(std::make_unique<std::string>(text));
  // The argument views the heap copy, whose address stays put when texts_ grows.
  args_.emplace_back(std::string_view(*texts_.back()));
  return *this;
}

void ArgList::Clear() {
  args_.clear();
  texts_.clear();
}

int ArgList::Write(int unit, std::string_view layout) const {
  return Write(unit, textio::cached_format(layout));
}

std::string ArgList::Text(std::string_view layout) const {
  return textio::format_args(textio::cached_format(layout), args_) + "\n";
}

int ArgList::Write(int unit, const textio::Format& layout) const {
  return textio::write_args(unit, layout, args_);
}
