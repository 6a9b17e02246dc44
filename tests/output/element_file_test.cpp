/*
 * Checks the text that WRELE writes for a mesh of one element: the result file model.ele and the
 * centroids in ELEMENT.DAT. SetUp builds a regular 2-D element and opens the centroid file; a test
 * then opens the model.ele slot, chooses columns, calls Write for some steps and compares lines by
 * position. Slot and columns are set before the first Write, and the step entries of the header
 * are read after FinishResultHeaders. The case is varied through the global parameters and
 * storage.
 */
#include <cmath>
#include <string>
#include <vector>

#include "output/output_fixture.h"

namespace {

class ElementFileTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeQuad();
    OpenFixed(10, "ELEMENT.DAT");
  }
  // One regular 2-D element on the nodes 1 to 4; velocity 2 at 30 degrees.
  void MakeQuad() {
    MakeModel(4, 1, 1, -2);
    RunParameters& rp = gRunParameters;
    rp.NN1 = 2;
    rp.NN2 = 2;
    ConstantSteps(7);
    // With an interval of 3 and 7 steps, the steps due are 1, 3, 6 and, as the last one, 7.
    rp.LCOLPR = 3;
    PrimaryStorage& p = gPrimaryStorage;
    for (int a = 1; a <= 4; ++a) p.INCID(a) = a;
    p.VELMAG(1) = 2.0;
    p.VELANG1(1) = 30.0;
    p.VELANG2(1) = 45.0;  // not used in 2-D
  }
  void Write(int step) {
    // WRELE takes no step argument, so the global step has to be set before the call.
    AtStep(step);
    const PrimaryStorage& p = gPrimaryStorage;
    WRELE(p.VELMAG, p.VELANG1, p.VELANG2, p.INCID, p.X, p.Y, p.Z, Title("T1"), Title("T2"));
  }
};

TEST_F(ElementFileTest, TwoDimensionalHeaderAndRows) {
  OpenSlot(iELE, "model.ele", 41);
  SetColumns(gInitialStorage.ELECOL, gRunParameters.ElemColumnCount, {1, 2, 3, 5, 6});
  for (int step : {1, 3, 6, 7}) Write(step);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(41, "model.ele");
  // Twelve header lines, one entry for each printed step and six lines for each step's block: 12 +
  // 4 + 4 x 6 = 40.
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[3], "## 2-D, REGULAR MESH  " + B(14) + "(        1)*(        1) =         1 Elements");
  EXPECT_EQ(lines[6], "## VELOCITYRESULTS" + B(33) + "        4 Time steps printed");
  EXPECT_EQ(lines[9], "##  Time steps" + B(20) + "[Printed? / Time step on which V is based]");
  EXPECT_EQ(lines[10], "## in this file    Time (sec)" + B(10) + "Vx" + B(13) + "Vy" + B(13) + "Vz");
  // Steps 1, 3, 6 and the closing 7; the velocity of a step is that of the
  // pressure solved before it, the closing entry's its own.
  const char* entries[] = {"       1", "       3", "       6", "       7"};
  const char* based[] = {"       0", "       2", "       5", "       7"};
  for (int j = 0; j < 4; ++j) {
    const std::string v = std::string(based[j]);
    EXPECT_EQ(lines[12 + j].substr(0, 14), "## " + B(3) + entries[j]);
    // The flags follow the chosen columns: 5 and 6 give Y for Vx and Vy, and the absent 7 gives N
    // for Vz, which still carries the step number.
    EXPECT_EQ(lines[12 + j].substr(30), B(5) + "Y " + v + B(5) + "Y " + v + B(5) + "N " + v);
  }
  EXPECT_EQ(lines[20], "## Element        X origin       Y origin     X velocity     Y velocity");
  // The rounded degree-to-radian factor is repeated here so that the printed digits agree.
  const double vx = 2.0 * std::cos(30.0 * 0.017453292);
  const double vy = 2.0 * std::sin(30.0 * 0.017453292);
  EXPECT_EQ(lines[21], "        1  " + textio::sformat("(4E15.7)", 2.5, 25.0, vx, vy));
  // Four steps were written but the centroid appears once, with its z value although the mesh is
  // 2-D.
  EXPECT_EQ(Text(10, "ELEMENT.DAT"), "  2.5000000E+00  2.5000000E+01  2.5000000E+02\n");
}

TEST_F(ElementFileTest, AnEmptyColumnListStillGivesTheCentroids) {
  OpenSlot(iELE, "model.ele", 41);
  gRunParameters.ElemColumnCount = 0;
  Write(1);
  const std::vector<std::string> lines = FileLines(41, "model.ele");
  EXPECT_EQ(lines.back(), "## " + std::string(77, '='));
  EXPECT_EQ(Text(10, "ELEMENT.DAT"), "  2.5000000E+00  2.5000000E+01  2.5000000E+02\n");
}

TEST_F(ElementFileTest, TransportEveryOtherStepShowsNoVelocityStepOnOddSteps) {
  OpenSlot(iELE, "model.ele", 41);
  gRunParameters.NUCYC = 2;
  gRunParameters.LCOLPR = 1;
  gRunParameters.MAXSTP = 4;
  SetColumns(gInitialStorage.ELECOL, gRunParameters.ElemColumnCount, {1, 5});
  for (int step = 1; step <= 4; ++step) Write(step);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(41, "model.ele");
  // Step 4 is the last but also falls on the print interval of 1, so it shows 3, the step before
  // it, and not its own number as the closing 7 does in the first test.
  const char* based[] = {"       0", "       1", "       0", "       3"};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(lines[12 + j].substr(37, 8), based[j]) << j;
}

TEST_F(ElementFileTest, SteadyFlowListsOneEntryAndWritesOnlyStepOne) {
  OpenSlot(iELE, "model.ele", 41);
  gRunParameters.KSTFLO = 2;
  SetColumns(gInitialStorage.ELECOL, gRunParameters.ElemColumnCount, {1, 5});
  Write(1);
  // This call must add nothing: 12 header lines, one entry and one block of six make the 19
  // expected below.
  Write(3);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(41, "model.ele");
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[6], "## VELOCITYRESULTS" + B(33) + "        1 Time steps printed");
  EXPECT_EQ(lines[12].substr(30), B(5) + "Y        0" + B(5) + "N        0" + B(5) + "N        0");
  EXPECT_EQ(lines[15].substr(0, 19), "## TIME STEP      1");
}

TEST_F(ElementFileTest, ThreeDimensionalVelocityComponents) {
  // A unit cube: magnitude 2, angle 1 of 90 degrees, angle 2 of 0.
  StartClean();
  MakeModel(8, 1, 1, 3);
  ConstantSteps(1);
  PrimaryStorage& p = gPrimaryStorage;
  for (int a = 1; a <= 8; ++a) p.INCID(a) = a;
  p.VELMAG(1) = 2.0;
  p.VELANG1(1) = 90.0;
  p.VELANG2(1) = 0.0;
  OpenSlot(iELE, "model.ele", 41);
  SetColumns(gInitialStorage.ELECOL, gRunParameters.ElemColumnCount, {5, 6, 7});
  Write(1);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(41, "model.ele");
  EXPECT_EQ(lines[3], "## 3-D, IRREGULAR MESH" + B(40) + "        1Elements");
  EXPECT_EQ(lines[17], "## " + B(3) + "X velocity     Y velocity     Z velocity");
  // cos(90 x 0.017453292) is not exactly 0.
  const double vx = 2.0 * std::cos(90.0 * 0.017453292);
  // The rounded factor puts the angle about 4.7e-8 below a right angle, so vx is about 9.4e-8 and
  // is printed as such, not as 0.
  EXPECT_GT(vx, 0.0);
  EXPECT_EQ(lines[18], " " + textio::sformat("(3E15.7)", vx, 2.0, 0.0));
}

}  // namespace
