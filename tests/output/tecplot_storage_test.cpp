#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "model/modules.h"
#include "output/tecplot.h"

namespace {

using TecplotStorageTest = DriverTest;

const MemoryRecord& TplRow() { return gTotalStorage.Memory(TotalStorage::MemoryIndex("TPL")); }

// A mesh of `ne` elements with npe nodes each, numbered so that every
// position of INCID holds a distinct value.
void SetMesh(int nn, int ne, int npe) {
  RunParameters& rp = gRunParameters;
  rp.NN = nn;
  rp.NE = ne;
  rp.NPE = npe;
  gPrimaryStorage.INCID.allocate(ne * npe);
  for (int k = 1; k <= ne * npe; ++k) gPrimaryStorage.INCID(k) = (k * 7) % nn + 1;
}

TEST_F(TecplotStorageTest, CreatesTheStorageOfTheListedFilesAndFillsTheConnectivity) {
  const struct Case {
    int npe;
    bool nodeFile, elemFile, velocity;
    bool elementArrays, xyNode, zNode;
  } cases[] = {
      {8, true, true, true, true, true, true},
      {4, true, true, true, true, true, false},     // 2-D: no z velocity at the nodes
      {4, false, true, false, true, false, false},  // element file only, also in 2-D
      {8, true, false, false, false, false, false},
  };
  const int nn = 27, ne = 5;
  for (const Case& c : cases) {
    ResetModules();
    SetMesh(nn, ne, c.npe);
    gFileTables.UnitTable(iTPN) = c.nodeFile ? 41 : 0;
    gFileTables.UnitTable(iTPE) = c.elemFile ? 42 : 0;
    gRunParameters.TecplotVelocity = c.velocity;
    ASSERT_TRUE(Tecplot::AllocateTecplot());

    const Tecplot::Data& t = gTecplot;
    for (const auto* a :
         {&t.xCentroid, &t.yCentroid, &t.zCentroid, &t.vxElement, &t.vyElement, &t.vzElement}) {
      EXPECT_EQ(a->size(), c.elementArrays ? std::size_t(ne) : 0u) << c.npe;
    }
    EXPECT_EQ(t.vxNode.size(), c.xyNode ? std::size_t(nn) : 0u);
    EXPECT_EQ(t.vyNode.size(), c.xyNode ? std::size_t(nn) : 0u);
    EXPECT_EQ(t.vzNode.size(), c.zNode ? std::size_t(nn) : 0u);
    ASSERT_EQ(t.iConnection.extent1(), std::size_t(c.npe));
    ASSERT_EQ(t.iConnection.extent2(), std::size_t(ne));
    for (int e = 1; e <= ne; ++e) {
      for (int a = 1; a <= c.npe; ++a) {
        EXPECT_EQ(t.iConnection(a, e), gPrimaryStorage.INCID((e - 1) * c.npe + a));
      }
    }

    const MemoryRecord& row = TplRow();
    const int vectors =
        (c.elementArrays ? 6 * ne : 0) + (c.xyNode ? 2 * nn : 0) + (c.zNode ? nn : 0);
    EXPECT_EQ(row.RealVectors, 8 * vectors);
    EXPECT_EQ(row.IntArrays, 4 * c.npe * ne);
    EXPECT_FALSE(t.TecplotNodeHeaderDone);
    EXPECT_FALSE(t.TecplotElemHeaderDone);
  }
}

TEST_F(TecplotStorageTest, NodalVelocityKeepsTheLastValueAndNeedsItsStorage) {
  SetMesh(8, 1, 8);
  // No Tecplot file: the element routines may call it, nothing is stored.
  Tecplot::SetNodalVelocity(3, 1.0, 2.0, 3.0);
  Tecplot::SetNodalVelocity(3, 1.0, 2.0);
  EXPECT_FALSE(gTecplot.vxNode.allocated());

  gFileTables.UnitTable(iTPN) = 41;
  gRunParameters.TecplotVelocity = true;
  ASSERT_TRUE(Tecplot::AllocateTecplot());
  Tecplot::SetNodalVelocity(3, 1.0, 2.0, 3.0);
  Tecplot::SetNodalVelocity(3, -4.0, 5.0, -6.0);
  EXPECT_EQ(gTecplot.vxNode(3), -4.0);
  EXPECT_EQ(gTecplot.vyNode(3), 5.0);
  EXPECT_EQ(gTecplot.vzNode(3), -6.0);
  Tecplot::SetNodalVelocity(4, 7.0, 8.0);
  EXPECT_EQ(gTecplot.vxNode(4), 7.0);
  EXPECT_EQ(gTecplot.vzNode(4), 0.0);
}

// Steps 0 to MAXSTP at which the node and element zones are due.
std::vector<int> DueSteps(bool node, int kendAt = -1) {
  std::vector<int> due;
  RunParameters& rp = gRunParameters;
  for (int step = 0; step <= rp.MAXSTP; ++step) {
    rp.ISTEP = step;
    rp.TIME = 100.0 * step;
    EXPECT_TRUE(Tecplot::TecplotOutputDue(step == kendAt ? -1 : 0));
    if (node ? gTecplot.NodeZoneDue : gTecplot.ElemZoneDue) due.push_back(step);
  }
  return due;
}

// Ten steps, both Tecplot files listed, and an output-time file or none.
void SetSchedule(bool outputTimes) {
  RunParameters& rp = gRunParameters;
  rp.MAXSTP = 10;
  rp.TIMMAX = 1.0e9;
  gFileTables.UnitTable(iTPN) = 41;
  gFileTables.UnitTable(iTPE) = 42;
  gFileTables.UnitTable(iOTM) = outputTimes ? 43 : 0;
}

TEST_F(TecplotStorageTest, ScheduleWithoutOutputTimeFile) {
  RunParameters& rp = gRunParameters;
  SetSchedule(false);
  gRunParameters.TecplotNodeCycle = 0;
  gRunParameters.TecplotElemCycle = 3;
  EXPECT_EQ(DueSteps(true), (std::vector<int>{0, 1, 10}));
  EXPECT_EQ(gRunParameters.TecplotNodeCycle, 10);  // replaced by MAXSTP and kept
  EXPECT_EQ(DueSteps(false), (std::vector<int>{0, 1, 3, 6, 9, 10}));
  // A failed solution ends the run at step 5; reaching TIMMAX ends it too.
  EXPECT_EQ(DueSteps(true, 5), (std::vector<int>{0, 1, 5, 10}));
  rp.TIMMAX = 700.0;
  EXPECT_EQ(DueSteps(true), (std::vector<int>{0, 1, 7, 8, 9, 10}));

  // A file that is not listed is never due.
  gFileTables.UnitTable(iTPE) = 0;
  EXPECT_TRUE(DueSteps(false).empty());
}

TEST_F(TecplotStorageTest, ScheduleWithOutputTimeFile) {
  RunParameters& rp = gRunParameters;
  SetSchedule(true);
  gRunParameters.TecplotNodeCycle = 1;
  rp.DPTIME = 400.0 + 0.5e-10;  // within the tolerance of step 4
  EXPECT_EQ(DueSteps(true), (std::vector<int>{4, 10}));
  EXPECT_EQ(DueSteps(false), (std::vector<int>{4, 10}));
  rp.DPTIME = 400.0 + 2e-10;
  EXPECT_EQ(DueSteps(true), (std::vector<int>{10}));
}

}  // namespace
