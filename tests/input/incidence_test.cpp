/*
 * Checks RDINCI, which reads data set 22, the corner nodes of the elements, into the flat array
 * INCID and lists them. A test sets the mesh with Model, supplies the lines with Input, runs the
 * reader through Rdinci and then looks at the status, the listing and the stored nodes. Status -1
 * stands for a normal return and 1 for a stop on an error. The reader works on global modules, so
 * the error cases reset them before each run.
 */
#include "input/incidence.h"

#include <string>
#include <vector>

#include "list_fixture.h"

namespace {

class IncidenceTest : public ListInputTest {
 protected:
  static std::string Rdinci(std::string& listing, int& status) {
    return Run([] { RDINCI(gPrimaryStorage.INCID); }, listing, status);
  }
  // Both ends are included and count from 1. With four corners per element, element n starts at 4
  // * (n - 1) + 1, so element 2 fills 5 to 8.
  static std::vector<int> Incid(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(gPrimaryStorage.INCID(i));
    return v;
  }
  // A number of a message of data set 22: right-aligned in 16 columns.
  static std::string Field(const std::string& n) {
    return Blanks(16 - static_cast<int>(n.size())) + n;
  }
};

TEST_F(IncidenceTest, TwoDimensionalMeshPrinted) {
  Counts counts;
  counts.NE = 2;
  counts.MSHTYP = 2;
  Model(counts);
  // Asks for the element lines in the listing; without it the listing says that the printout is
  // cancelled.
  gRunParameters.CINCID = 1;
  // Tries the looser forms that are accepted: a comment line, a word after the keyword, a fifth
  // node number (99) that is ignored, commas as separators, and element number -2 read as 2.
  Input("# mesh\nINCIDENCE extra\n1 1 2 12 11 99\n-2, 2, 3, 13, 12\nnext\n");
  std::string listing;
  int status = 0;
  Rdinci(listing, status);
  ASSERT_EQ(status, -1) << listing;
  EXPECT_EQ(Incid(1, 8), (std::vector<int>{1, 2, 12, 11, 2, 3, 13, 12}));
  // The data set code stays set after a successful read too.
  EXPECT_EQ(gErrorState.DSCODE, " 22");
  EXPECT_EQ(NextInputLine(), "next");
  const std::vector<std::string> expected = {
      "1",
      "",
      "",
      "",
      "           M E S H   C O N N E C T I O N   D A T A",
      "",
      "",
      "           **** NODAL INCIDENCES ****",
      "",
      "",
      "",
      "           ELEMENT        1      NODES AT :       CORNERS *****        1        2       "
      "12       11",
      "           ELEMENT        2      NODES AT :       CORNERS *****        2        3       "
      "13       12"};
  EXPECT_EQ(Lines(listing), expected);
}

TEST_F(IncidenceTest, ThreeDimensionalMeshPrintedWithClosingStars) {
  Counts counts;
  counts.NE = 1;
  // The sign does not matter to the corner count: -3 still means eight corners per element. Their
  // line ends in stars, which the four-corner lines lack.
  counts.MSHTYP = -3;
  Model(counts);
  gRunParameters.CINCID = 1;
  Input("INCIDENCE\n1 1 2 4 3 5 6 8 7\n");
  std::string listing;
  int status = 0;
  Rdinci(listing, status);
  ASSERT_EQ(status, -1);
  EXPECT_EQ(Incid(1, 8), (std::vector<int>{1, 2, 4, 3, 5, 6, 8, 7}));
  EXPECT_EQ(Lines(listing).back(),
            "           ELEMENT        1      NODES AT :       CORNERS *****        1        2"
            "        4        3        5        6        8        7 *****");
}

TEST_F(IncidenceTest, PrintoutCancelledAndNoElements) {
  Counts counts;
  // The keyword line is still required and consumed, but no element line is read, so "next" must
  // be left over.
  counts.NE = 0;
  Model(counts);
  Input("INCIDENCE\nnext\n");
  std::string listing;
  int status = 0;
  Rdinci(listing, status);
  ASSERT_EQ(status, -1);
  EXPECT_EQ(NextInputLine(), "next");
  EXPECT_EQ(Lines(listing),
            (std::vector<std::string>{"1", "", "", "",
                                      "           M E S H   C O N N E C T I O N   D A T A", "",
                                      "                PRINTOUT OF NODAL INCIDENCES CANCELLED."}));
}

TEST_F(IncidenceTest, Errors) {
  const struct {
    const char* name;
    const char* input;
    std::string message;
  } cases[] = {
      {"keyword in lower case", "incidence\n1 1 2 3 4\n",
       "DATASET 22 must begin with the word \"INCIDENCE\""},
      {"longer keyword", "INCIDENCES\n", "DATASET 22 must begin with the word \"INCIDENCE\""},
      {"no keyword line", "", "Error: the file model.inp is empty"},
      {"elements out of order", "INCIDENCE\n1 1 2 3 4\n2 2 3 4 5\n4 3 4 5 6\n",
       "Incidence data for element [4] is not in numerical order in the data set: element 3 "
       "belongs here (line 4 of file model.inp)"},
      {"element above NE, nodes unreadable", "INCIDENCE\n5 x y\n",
       "Error: Specified element number [5] exceeds NE [4] (line 2 of file model.inp)"},
      {"element number unreadable", "INCIDENCE\n1 1 2 3 4\nx 2 3 4 5\n",
       "Error specifying element number - error on line [" + Field("2") + "] of Data Set 22"},
      {"too few lines", "INCIDENCE\n1 1 2 3 4\n",
       "Error specifying element number - error on line [" + Field("2") + "] of Data Set 22"},
      {"node numbers unreadable", "INCIDENCE\n1 1 2 3 x\n",
       "Error specifying incidence data - error on line [" + Field("1") + "] of Data Set 22"},
      {"node 0", "INCIDENCE\n1 1 2 3 0\n",
       "Error: node number [0] of element 1 (corner 4) is outside 1 to NN [20] (line 2 of file "
       "model.inp)"},
      {"node above NN", "INCIDENCE\n1 1 2 3 4\n2 21 2 3 4\n",
       "Error: node number [21] of element 2 (corner 1) is outside 1 to NN [20] (line 3 of file "
       "model.inp)"},
      {"negative node", "INCIDENCE\n1 1 -2 3 4\n",
       "Error: node number [-2] of element 1 (corner 2) is outside 1 to NN [20] (line 2 of file "
       "model.inp)"},
  };
  for (const auto& c : cases) {
    // DSCODE is " 22" after each case, so a value left from the previous one could hide a failure
    // to set it.
    ResetModules();
    Counts counts;
    counts.NE = 4;
    Model(counts);
    Input(c.input);
    std::string listing;
    int status = 0;
    Rdinci(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, " 22") << c.name;
    // The newline in the pattern makes the message end its line, so extra text after it would
    // fail.
    EXPECT_TRUE(Contains(listing, "     " + c.message + "\n")) << c.name << listing;
  }
  // The corners of the line out of order are stored under its position.
  ResetModules();
  Counts counts;
  counts.NE = 4;
  Model(counts);
  Input("INCIDENCE\n1 1 2 3 4\n2 2 3 4 5\n4 3 4 5 6\n");
  std::string listing;
  int status = 0;
  Rdinci(listing, status);
  // The third line names element 4, but its corners go to 9 to 12, the place of element 3, and not
  // to 13 to 16.
  EXPECT_EQ(Incid(9, 12), (std::vector<int>{3, 4, 5, 6}));
}

}  // namespace
