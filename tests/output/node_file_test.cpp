#include <string>
#include <vector>

#include "output/output_fixture.h"

namespace {

std::string Rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

class NodeFileTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeModel(3, 1, 1, 3);
    Defaults();
    SetColumns(gInitialStorage.NODCOL, gRunParameters.NodeColumnCount, {1, 2, 3, 5, 6, 7});
  }
  void Defaults() {
    ConstantSteps(3);
    gRunParameters.KUNSAT = 1;
    gRunParameters.NCOLPR = 2;
    OpenFixed(9, "NODE.DAT");
  }

  void Write(int step) {
    AtStep(step);
    const PrimaryStorage& p = gPrimaryStorage;
    WRNOD(p.PVEC, p.UVEC, p.SW, p.INCID, p.X, p.Y, p.Z, Title("Title one"), Title("Title two"));
  }
};

TEST_F(NodeFileTest, HeaderListsTheStepsWrittenOnceTheRunEndsThenOneBlockPerStep) {
  OpenSlot(iNOD, "model.nod", 40);
  Write(0);  // step 0 writes nothing and leaves the header for later
  EXPECT_EQ(Text(40, "model.nod"), "");
  Write(1);
  const std::string rule = "## " + Rep(77, '=');
  // While the run goes on, titles and mesh stand before the blocks.
  std::vector<std::string> lines = FileLines(40, "model.nod");
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[3], "## 3-D, IRREGULAR MESH" + B(43) + "        3Nodes");
  EXPECT_EQ(lines[7].substr(0, 19), "## TIME STEP      1");
  // The run plans three steps and ends after two: the list names those.
  Write(2);
  FinishResultHeaders();
  lines = FileLines(40, "model.nod");
  const std::vector<std::string> expected = {
      "## Title one" + B(71),
      "## Title two" + B(71),
      "## ",
      "## 3-D, IRREGULAR MESH" + B(43) + "        3Nodes",
      "## ",
      rule,
      "## NODEWISERESULTS" + B(33) + "        2 Time steps printed",
      rule,
      "## ",
      "##  Time steps" + B(21) + "[Printed? / Latest time step computed]",
      "## in this file    Time (sec)" + B(9) + "Press" + B(11) + "Conc" + B(11) + " Sat",
      "## " + Rep(12, '-') + B(3) + Rep(12, '-') + " " + [] {
        std::string s;
        for (int i = 0; i < 11; ++i) s += B(3) + Rep(12, '-');
        return s;
      }(),
      "## " + B(3) + "       1" + B(3) + " 1.000000E+01" + B(5) + "Y        1" + B(5) +
          "Y        1" + B(5) + "Y        1",
      "## " + B(3) + "       2" + B(3) + " 2.000000E+01" + B(5) + "Y        2" + B(5) +
          "Y        2" + B(5) + "Y        2",
      "## ",
      rule,
      "## TIME STEP      1" + B(9) + "Duration:  1.0000E+01 sec" + B(6) + "Time:  1.0000E+01 sec",
      rule,
      "## " + B(2) + "Node" + B(14) + "X" + B(14) + "Y" + B(7) + "Pressure" + B(7) + "Species1" +
          B(5) + "Saturation",
      "        1    1.000000E+00    1.000000E+01    1.000000E+03    1.010000E+00    1.000000E+00",
      "        2    2.000000E+00    2.000000E+01    2.000000E+03    1.020000E+00    1.000000E+00",
      "        3    3.000000E+00    3.000000E+01    3.000000E+03    1.030000E+00    1.000000E+00",
  };
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) EXPECT_EQ(lines[j], expected[j]) << j;
  // The second block has no header again.
  ASSERT_EQ(lines.size(), expected.size() + 8);
  EXPECT_EQ(lines[expected.size() + 2].substr(0, 19), "## TIME STEP      2");

  // "NODE.DAT" holds the coordinates once, with the first block.
  EXPECT_EQ(Text(9, "NODE.DAT"),
            "  1.0000000E+00  1.0000000E+01  1.0000000E+02\n"
            "  2.0000000E+00  2.0000000E+01  2.0000000E+02\n"
            "  3.0000000E+00  3.0000000E+01  3.0000000E+02\n");
}

TEST_F(NodeFileTest, NothingIsWrittenWithoutANodeFile) {
  Write(1);
  EXPECT_TRUE(gRunParameters.NodeHeaderDone);
  EXPECT_EQ(Text(9, "NODE.DAT"), "");
}

TEST_F(NodeFileTest, ColumnsNotStartingWithTheNodeNumber) {
  OpenSlot(iNOD, "model.nod", 40);
  RunParameters& rp = gRunParameters;
  // X and P, then a total-head column (Tecplot only), which has no value.
  SetColumns(gInitialStorage.NODCOL, rp.NodeColumnCount, {2, 5, 9});
  Write(1);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(40, "model.nod");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[17], "## " + B(12) + "X" + B(7) + "Pressure");
  EXPECT_EQ(lines[18], "     1.000000E+00    1.000000E+03");
}

TEST_F(NodeFileTest, TecplotOnlyColumnsBeforeWrittenOnes) {
  OpenSlot(iNOD, "model.nod", 40);
  RunParameters& rp = gRunParameters;
  // N X H P U as the reader leaves them: five codes listed, the total head
  // (code 9) for Tecplot only, four columns written.
  SetColumns(gInitialStorage.NODCOL, rp.NodeColumnCount, {1, 2, 9, 5, 6});
  rp.TecplotHead = true;
  rp.NodeColumnCount = 4;
  Write(1);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(40, "model.nod");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[17], "## " + B(2) + "Node" + B(14) + "X" + B(7) + "Pressure" + B(7) + "Species1");
  EXPECT_EQ(lines[18], "        1    1.000000E+00    1.000000E+03    1.010000E+00");
}

TEST_F(NodeFileTest, AnEmptyColumnListStillGivesTheCoordinates) {
  OpenSlot(iNOD, "model.nod", 40);
  gRunParameters.NodeColumnCount = 0;
  Write(1);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(40, "model.nod");
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines.back(), "## " + Rep(77, '='));
  EXPECT_EQ(FileLines(9, "NODE.DAT").size(), 3u);
}

TEST_F(NodeFileTest, HeaderFlagsAndStepsFollowTheRun) {
  struct Case {
    int nspec, kunsat, kstflo, npcyc;
    std::vector<int> codes;
    std::vector<std::string> entryLines;  // lines of the entry of step 3
  };
  const std::string n = "N        ";
  const Case cases[] = {
      // Saturated run: the saturation flag stays "N".  Pressure every other step.
      {1, 0, 0, 2, {1, 5, 6, 7},
       {"## " + B(3) + "       3" + B(3) + " 3.000000E+01" + B(5) + "Y        2" + B(5) +
        "Y        3" + B(5) + "N        2"}},
      // Steady flow: no pressure or saturation step; no species column.
      {1, 1, 2, 1, {1, 5, 7},
       {"## " + B(3) + "       3" + B(3) + " 3.000000E+01" + B(5) + "Y        0" + B(5) +
        "N        3" + B(5) + "Y        0"}},
      // Ten species: the twelfth flag pair goes on to a line of its own.
      {10, 1, 0, 1, {1},
       {"## " + B(3) + "       3" + B(3) + " 3.000000E+01" + [&] {
          std::string s;
          for (int k = 0; k < 11; ++k) s += B(5) + n.substr(0, 2) + "       3";
          return s;
        }(),
        B(5) + "N        3"}},
  };
  for (const Case& c : cases) {
    StartClean();
    MakeModel(3, 1, c.nspec, 3);
    Defaults();
    RunParameters& rp = gRunParameters;
    rp.KUNSAT = c.kunsat;
    rp.KSTFLO = c.kstflo;
    rp.NPCYC = c.npcyc;
    SetColumns(gInitialStorage.NODCOL, rp.NodeColumnCount, c.codes);
    OpenSlot(iNOD, "model.nod", 40);
    for (int step = 1; step <= 3; ++step) Write(step);
    FinishResultHeaders();
    const std::vector<std::string> lines = FileLines(40, "model.nod");
    const std::size_t first = c.nspec == 10 ? 16 : 14;  // the entry of step 3
    ASSERT_GT(lines.size(), first + c.entryLines.size());
    for (std::size_t j = 0; j < c.entryLines.size(); ++j) {
      EXPECT_EQ(lines[first + j], c.entryLines[j]) << "nspec " << c.nspec << " kstflo " << c.kstflo;
    }
  }
}

}  // namespace
