// Pieces shared by the result writers: the header and block records of the
// node, element and observation files, element centroids and velocity
// components, and write lists of run-dependent length.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"

// Wording and spacing of the mesh line of one result file.
struct MeshLineStyle {
  int irregularGap;           // blanks before the count on an irregular mesh
  int regular3Gap;            // blanks before the "(" of a regular 3-D mesh
  int regular2Gap;            // blanks before the "(" of a regular 2-D mesh
  int cellOffset;             // 0 counts nodes per direction, 1 elements
  std::string_view irregularWord;
  std::string_view regular3Word;
  std::string_view regular2Word;
};
inline constexpr MeshLineStyle kNodeMeshLine{43, 5, 17, 0, "Nodes", "    Nodes", "Nodes"};
inline constexpr MeshLineStyle kElementMeshLine{40, 2, 14, 1, "Elements", "Elements", " Elements"};

// The two title lines of data set 1, all 80 characters each, then "## ".
void WriteTitleRecords(int unit, const Title& TITLE1, const Title& TITLE2);
// The mesh kind and its size in nodes or elements (`count`).
void WriteMeshLine(int unit, const MeshLineStyle& style, int count);
// The head of a node, element or observation file, written with its first
// block: the titles and the mesh line; the list of the steps it holds goes
// in where the head ends (steps.ListAt) once the run ends.
void WriteFileHead(int unit, const Title& TITLE1, const Title& TITLE2,
                   const MeshLineStyle& style, int count, ResultFileSteps& steps);
// The block that opens the rows of one output step: step, length, time.
void WriteStepBlock(int unit);

// The current step as a block of the node, element or observation file
// records it for the list of steps: its number and time, and the latest
// steps that solved the pressure (none under steady flow) and the
// transport (LatestOnCycle of NPCYC, of NUCYC).
WrittenStep CurrentStep();
// The latest step up to n (1 or more) that solves the equation of the cycle
// (SolvesOnCycle); 0 where the run has none yet (a warm start that goes on
// with its restart's cycles: the restart's run solved it last).
int LatestOnCycle(int n, int cycle);

// The list of the steps each file holds, the records that go after the
// file's mesh line once the run ends.
std::string NodeStepList();
std::string ElementStepList();
std::string ObservationStepList();

// Centroid of element L: the mean of the coordinates of its NPE nodes.
std::array<double, 3> ElementCentroid(int L, const IntVector& INCID, const RealVector& X,
                                      const RealVector& Y, const RealVector& Z);
// Velocity components of element L from its magnitude and its two angles in
// degrees; the second angle counts only in 3-D.
std::array<double, 3> ElementVelocity(int L, const RealVector& VELMAG, const RealVector& VELANG1,
                                      const RealVector& VELANG2);

// Calls visit(i) for the first node i of every row of a regular mesh (i MOD
// NN1 = 1), in node order.  An irregular mesh (NN1 = 0) has no rows, and
// neither has a mesh with one node per row (NN1 = 1).
template <class Visit>
void ForEachRowStart(Visit&& visit) {
  const RunParameters& rp = gRunParameters;
  if (rp.NN1 < 2) return;
  for (int i = 1; i <= rp.NN; i += rp.NN1) visit(i);
}

// A write list built value by value, for records whose length depends on
// the run.  Texts are copied, so temporaries may be added.
class ArgList {
 public:
  ArgList& Add(int v) {
    args_.emplace_back(v);
    return *this;
  }
  ArgList& Add(double v) {
    args_.emplace_back(v);
    return *this;
  }
  ArgList& Add(std::string_view text);
  void Clear();
  int Write(int unit, std::string_view layout) const;
  int Write(int unit, const textio::Format& layout) const;
  // The records the layout makes of the values, each ended by a line end.
  std::string Text(std::string_view layout) const;
  std::size_t size() const { return args_.size(); }

 private:
  std::vector<textio::Arg> args_;
  std::vector<std::unique_ptr<std::string>> texts_;
};
