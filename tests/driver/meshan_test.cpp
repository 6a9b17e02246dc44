/*
 * Runs MESHAN on short node lists and checks the bandwidth it leaves in gRunParameters and the
 * listing it writes. Each run needs the listing open and NPE and NE set before the call. Unit 30
 * is closed before test.lst is read back.
 */
#include "driver/meshan.h"

#include <string>
#include <vector>

#include "driver_fixture.h"

namespace {

class MeshanTest : public DriverTest {};

TEST_F(MeshanTest, BandWidthOfSmallMeshes) {
  // With d the largest difference of two node numbers in one element, NBAND is 2d + 1 and NBHLF is
  // d + 1. Nodes 1, 2, 12, 11 give d = 11, so 23 and 12. Without elements d is 0 and the element
  // listed is 0.
  const struct {
    const char* name;
    int NPE;
    std::vector<int> incid;  // NPE nodes per element
    int NBAND, NBHLF, element;
  } cases[] = {
      {"2-D, 10 nodes a row", 4, {1, 2, 12, 11, 2, 3, 13, 12}, 23, 12, 1},
      {"largest spread in element 2", 4, {1, 2, 4, 3, 3, 4, 9, 8}, 13, 7, 2},
      {"tie keeps the first element", 4, {5, 6, 2, 1, 1, 2, 6, 5, 3, 4, 8, 7}, 11, 6, 1},
      {"3-D hexahedron", 8, {1, 2, 5, 4, 10, 11, 14, 13}, 27, 14, 1},
      {"no element with two node numbers", 4, {3, 3, 3, 3, 7, 7, 7, 7}, 1, 1, 1},
      {"no elements", 4, {}, 1, 1, 0},
  };
  for (const auto& c : cases) {
    ResetModules();
    OpenListing();
    gRunParameters.NPE = c.NPE;
    gRunParameters.NE = static_cast<int>(c.incid.size()) / c.NPE;
    // Room for eight nodes an element, though the values are packed NPE to an element from the
    // start.
    arrays::Array1<int> INCID(8 * static_cast<std::size_t>(gRunParameters.NE));
    std::copy(c.incid.begin(), c.incid.end(), INCID.data());
    MESHAN(INCID);
    textio::close(30);
    EXPECT_EQ(gRunParameters.NBAND, c.NBAND) << c.name;
    EXPECT_EQ(gRunParameters.NBHLF, c.NBHLF) << c.name;
    const auto lines = Lines(ReadFile("test.lst"));
    ASSERT_EQ(lines.size(), 25u) << c.name;
    EXPECT_EQ(lines[9], "             ACTUAL MAXIMUM FULL BANDWIDTH, " +
                            textio::sformat("(I5)", c.NBAND) + ", WAS CALCULATED IN ELEMENT " +
                            textio::sformat("(I9)", c.element))
        << c.name;
  }
}

TEST_F(MeshanTest, ListingAndLargeBandWidth) {
  OpenListing();
  gRunParameters.NPE = 4;
  gRunParameters.NE = 1;
  arrays::Array1<int> INCID(8);
  const int corners[] = {1, 2, 60001, 60000};
  std::copy(std::begin(corners), std::end(corners), INCID.data());
  MESHAN(INCID);
  textio::close(30);
  // d is 60001 - 1 = 60000, so the full bandwidth has six digits. The I5 field of the listing
  // cannot hold it and shows asterisks, while the stored number stays exact.
  EXPECT_EQ(gRunParameters.NBAND, 120001);
  EXPECT_EQ(gRunParameters.NBHLF, 60001);
  const std::vector<std::string> expected = {
      "",
      "",
      "",
      "",
      "           **** MESH ANALYSIS ****",
      "",
      "",
      "",
      "",
      "             ACTUAL MAXIMUM FULL BANDWIDTH, *****, WAS CALCULATED IN ELEMENT         1",
      "             -------INPUT FULL BANDWIDTH IS *****",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      std::string(132, '-'),
      "",
      "",
      "                                          E N D   O F   I N P U T   F R O M   U N I T - 5",
      "",
      std::string(132, '-')};
  EXPECT_EQ(Lines(ReadFile("test.lst")), expected);
}

}  // namespace
