/*
 * Runs the zone file reader RdZoneData, and CalcZoneSop after it, on small models and checks
 * stored zones, listing text, booked memory and error reports. Control passes through global
 * state: Model sets the mesh counts, ZoneFile writes a file and enters its unit in the file table,
 * and Read runs the reader and hands back its exit status. That order matters, since the reader
 * takes its counts and unit from those globals and leaves its results in gTervaZoneModule and
 * gErrorState. Tests that run the reader more than once close the units and reset the modules in
 * between, so that nothing carries over.
 */
#include "input/zones.h"

#include <cmath>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "model/tensors.h"

namespace {

class ZoneTest : public DriverTest {
 protected:
  // Must differ from 30, the listing unit that Read closes, and from 31, which the specific
  // storage test uses for its second listing.
  static constexpr int kZoneUnit = 25;

  // Counts of a small model; MSHTYP 3 (3-D) unless changed.
  static void Model(int NN, int NE, int NSPEC, int MSHTYP = 3) {
    gRunParameters.NN = NN;
    gRunParameters.NE = NE;
    gRunParameters.NSPEC = NSPEC;
    // The mesh type also sets the form of an element zone record: with 3 the zone number is
    // followed by 13 values, with 2 or -2 by 8, as there are no middle values and just one angle.
    gRunParameters.MSHTYP = MSHTYP;
  }
  // Writes the zone file and lists it.
  static void ZoneFile(const std::string& text) {
    WriteFile("model.zon", text);
    // A failed assertion leaves only this helper, not the calling test, so the slot below then
    // stays unset.
    ASSERT_EQ(textio::open(kZoneUnit, "model.zon", textio::OpenStatus::Old), 0);
    // This entry is what makes the reader look for a zone file; a test that skips ZoneFile runs
    // the case without one.
    gFileTables.UnitTable(iZON) = kZoneUnit;
  }
  // Runs RdZoneData with a listing; returns the console text.
  static std::string Read(int& status) {
    OpenListing();
    // The status comes back as -1 when RdZoneData returns normally and as the exit code, 1 here,
    // when it ends the run.
    const std::string console = CaptureConsole([] { TervaZoneModule::RdZoneData(); }, status);
    // The listing has to be closed before the tests read test.lst. After a fault the end of the
    // run has closed it already.
    textio::close(30);
    return console;
  }
  // Compares whole lines, so a shifted column or a trailing blank counts as a mismatch; where the
  // line stands in the text is not checked.
  static bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text)) {
      if (l == line) return true;
    }
    return false;
  }
};

// No unit is entered for iZON, so the zone counts must follow the mesh: 5 nodal zones from NN and
// 4 element zones from NE.
TEST_F(ZoneTest, WithoutAZoneFileEveryNodeAndElementIsItsOwnZone) {
  Model(5, 4, 2);
  int status = 0;
  Read(status);
  ASSERT_EQ(status, -1);
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ(gRunParameters.NodeZones, 5);
  EXPECT_EQ(gRunParameters.ElemZones, 4);
  EXPECT_EQ(zm.NodeZone.size(), 5u);
  EXPECT_EQ(zm.ElementZone.size(), 4u);
  EXPECT_EQ(zm.NodeZoneNo.size(), 5u);
  EXPECT_EQ(zm.ElemZoneNo.size(), 4u);
  // An assertion rather than an expectation, because the loop below proves nothing if the array is
  // empty.
  ASSERT_EQ(zm.ProdSorpZone.size(), 5u);
  for (const ProdSorpRecord& r : zm.ProdSorpZone) {
    // Each of the six arrays has one entry per species, 2 here, and starts from zero.
    for (const auto* a : {&r.PRODF0, &r.PRODS0, &r.PRODF1, &r.PRODS1, &r.CHI1, &r.CHI2}) {
      EXPECT_EQ(a->size(), 2u);
      EXPECT_EQ((*a)(1), 0.0);
    }
  }
  EXPECT_TRUE(gErrorState.LRESULT);
  // Booked under ZON: 4 x 5 + 29 x 4 + 6 x 2 x 5 doubles, 5 + 4 integers.
  const MemoryRecord& zon = gTotalStorage.Memory(TotalStorage::MemoryIndex("ZON"));
  // The figures below are bytes: 8 per double gives 8 x 196 = 1568, and 4 per integer gives 4 x 9
  // = 36 for the two zone maps. The 4 doubles per nodal zone are POR, COMPMA, RHOS and SOP.
  EXPECT_TRUE(zon.Used);
  EXPECT_EQ(zon.RealVectors, 8 * (20 + 116 + 60));
  EXPECT_EQ(zon.IntVectors, 4 * 9);

  // Only the first seven lines are compared, so what the reader lists after the closing rule is
  // left open.
  const auto lines = Lines(ReadFile("test.lst"));
  const std::vector<std::string> expected = {
      "",
      "",
      std::string(132, '-'),
      " TERVA-MS ZONE FILE is not specified",
      " Number of   nodal zones = number of    nodes [NN =       5 ]",
      " Number of element zones = number of elements [NE =       4 ]",
      std::string(132, '-')};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), expected);
}

// A 3-D zone file with comments before the header and between the groups,
// a blank line inside a group and a record continued on the next line.
TEST_F(ZoneTest, ReadsAThreeDimensionalZoneFile) {
  // The mesh counts differ from the zone counts in the file, 4 nodes against 2 nodal zones and 2
  // elements against 1 element zone, so that a mix-up of the two shows in the array sizes.
  Model(4, 2, 2);
  // After the header with the two counts come three groups, each closed by a record 0. The
  // sorption group needs one record per zone and species, 2 x 2 = 4. Comment lines are accepted
  // here because they stand between groups; the same line inside a group is a fault, as
  // FaultsEndTheRun shows.
  ZoneFile(
      "# zone file\n2 1\n"
      "# nodal zones\n1 0.30 1.0e-8 2650.0\n\n2 0.25 2.0e-8 2600.0\n0\n"
      "# sorption and production\n#\n"
      "1 1 0.1 0.2 0.3 0.4 0.5 0.6\n1 2 1.1 1.2 1.3 1.4 1.5 1.6\n"
      "2 1 2.1 2.2 2.3 2.4 2.5 2.6\n2 2 3.1 3.2\n3.3 3.4 3.5 3.6\n0\n"
      "# element zones\n"
      "1 1.0e-10 5.0e-11 1.0e-11 30.0 10.0 5.0 10.0 5.0 1.0 1.0 0.5 0.1 2.5\n0\n");
  int status = 0;
  const std::string console = Read(status);
  ASSERT_EQ(status, -1) << console;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ(gRunParameters.NodeZones, 2);
  EXPECT_EQ(gRunParameters.ElemZones, 1);
  // The data set code moves on with the reading, ZH1 for the header, then ZN1, ZN2 and ZE1, so a
  // finished read leaves the code of the last group.
  EXPECT_EQ(gErrorState.DSCODE, "ZE1");
  EXPECT_EQ(zm.NodeZoneNo.size(), 4u);  // the maps follow the mesh
  EXPECT_EQ(zm.ElemZoneNo.size(), 2u);

  EXPECT_EQ(zm.NodeZone(2).POR, 0.25);
  EXPECT_EQ(zm.NodeZone(2).COMPMA, 2.0e-8);
  EXPECT_EQ(zm.NodeZone(2).RHOS, 2600.0);
  EXPECT_EQ(zm.NodeZone(2).SOP, 0.0);  // set later by CalcZoneSop
  const ProdSorpRecord& p = zm.ProdSorpZone(2);
  // This is the record split over two lines: 3.1 and 3.2 stand on the first, the other four on the
  // second. The file order is CHI1, CHI2, PRODF0, PRODS0, PRODF1, PRODS1, which is not the order
  // used in the memory test above.
  EXPECT_EQ(std::vector<double>(
                {p.CHI1(2), p.CHI2(2), p.PRODF0(2), p.PRODS0(2), p.PRODF1(2), p.PRODS1(2)}),
            std::vector<double>({3.1, 3.2, 3.3, 3.4, 3.5, 3.6}));
  EXPECT_EQ(zm.ProdSorpZone(1).PRODS1(1), 0.6);

  const ElementZoneRecord& e = zm.ElementZone(1);
  EXPECT_EQ(e.PMID, 5.0e-11);
  // ANGLE2 keeps the degrees of the file, while the ANGR fields hold the same angles in radians.
  EXPECT_EQ(e.ANGLE2, 10.0);
  // Exact equality needs the very same conversion factor. The 3-D factor has more digits than the
  // 0.01745329 of the 2-D case, so the two can't be exchanged.
  EXPECT_EQ(e.ANGR1, 30.0 * 0.01745329252);
  EXPECT_EQ(e.ANGR3, 5.0 * 0.01745329252);
  EXPECT_EQ(e.ALMIN, 1.0);
  EXPECT_EQ(e.ATMAX, 1.0);
  EXPECT_EQ(e.ATMIN, 0.1);
  EXPECT_EQ(e.AT2MAX, e.ATMAX);  // the second transverse triple is a copy
  EXPECT_EQ(e.AT2MID, e.ATMID);
  EXPECT_EQ(e.AT2MIN, e.ATMIN);
  EXPECT_EQ(e.SLAMBDA, 2.5);
  // The tensor is the rotation of the principal values by the three angles.
  double r[9];
  TENROT(1.0e-10, 0, 0, 0, 5.0e-11, 0, 0, 0, 1.0e-11, e.ANGR1, e.ANGR2, e.ANGR3, r[0], r[1], r[2],
         r[3], r[4], r[5], r[6], r[7], r[8], 1);
  // Row by row, in the order in which TENROT returns its nine results. As the expected values come
  // from TENROT too, the comparison covers the arguments the reader passes and the fields it
  // fills, not the rotation itself.
  const double tensor[9] = {e.PXX, e.PXY, e.PXZ, e.PYX, e.PYY, e.PYZ, e.PZX, e.PZY, e.PZZ};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tensor[i], r[i]) << i;
  // With all angles zero the tensor would stay diagonal, so a nonzero PXY shows that the rotation
  // had an effect.
  EXPECT_NE(e.PXY, 0.0);

  const std::string listing = ReadFile("test.lst");
  // Angles are listed in degrees, 3.00000E+01 for the first. The last line is built from the
  // stored tensor, because the rotated values are no round figures that could be written out here.
  for (const std::string& line : {
           std::string(" NODAL ZONES"),
           std::string("       Zone        Porosity Matrix Compres.  Matrix Density"),
           std::string("          2     2.50000E-01     2.00000E-08     2.60000E+03"),
           std::string("       Zone    Species            CHI1            CHI2          PRODF0"
                       "          PRODS0          PRODF1          PRODS1"),
           std::string("          2          2     3.10000E+00     3.20000E+00     3.30000E+00"
                       "     3.40000E+00     3.50000E+00     3.60000E+00"),
           std::string(" ELEMENT ZONE         1"),
           std::string(" Maximum Permea.  Middle Permea. Minimum Permea.         Angle 1"
                       "         Angle 2         Angle 3"),
           std::string("     1.00000E-10     5.00000E-11     1.00000E-11     3.00000E+01"
                       "     1.00000E+01     5.00000E+00"),
           std::string(" Long. Disp. Max Long. Disp. Mid Long. Disp. Min Tran. Disp. Max"
                       " Tran. Disp. Mid Tran. Disp. Min"),
           std::string(" Matrix T. Cond."),
           std::string("     2.50000E+00"),
           " |   zx   zy   zz|          | " +
               textio::sformat("(3(E15.5, 1X), A)", e.PZX, e.PZY, e.PZZ, "|"),
       }) {
    EXPECT_TRUE(HasLine(listing, line)) << "[" << line << "]\n" << listing;
  }
}

TEST_F(ZoneTest, TwoDimensionalElementZones) {
  Model(4, 1, 1, -2);
  // The element record holds two permeabilities, one angle, two longitudinal and two transverse
  // dispersivities and the conductivity, nine numbers with the zone.
  ZoneFile("1 1\n1 0.3 1e-8 2650\n0\n1 1 0 0 0 0 0 0\n0\n1 2.0 1.0 90.0 10.0 1.0 0.5 0.1 2.5\n0\n");
  int status = 0;
  Read(status);
  ASSERT_EQ(status, -1);
  const ElementZoneRecord& e = gTervaZoneModule.ElementZone(1);
  EXPECT_EQ(e.ANGLEX, 90.0);
  EXPECT_EQ(e.ANGR1, 90.0 * 0.01745329);
  EXPECT_EQ(e.ALMIN, 1.0);
  EXPECT_EQ(e.ATMIN, 0.1);
  EXPECT_EQ(e.SLAMBDA, 2.5);
  // 90 times the 2-D factor falls just short of a right angle.
  EXPECT_NEAR(e.PXX, 1.0, 1e-12);
  // A turn of nearly 90 degrees swaps the principal values: the maximum 2.0 goes to PYY and the
  // minimum 1.0 to PXX. The diagonal is off by the square of the angle error, about 5e-14, which
  // is within the tolerance.
  EXPECT_NEAR(e.PYY, 2.0, 1e-12);
  // 90 x 0.01745329 = 1.5707961 lies 2.268e-7 below half of pi. The off-diagonal term is (2.0 -
  // 1.0) times the sine and cosine of the angle, which is just that shortfall.
  EXPECT_NEAR(e.PXY, 2.268e-7, 1e-10);
  EXPECT_EQ(e.PYX, e.PXY);
  EXPECT_EQ(e.PXZ, 0.0);
  EXPECT_EQ(e.PZZ, 0.0);
  const std::string listing = ReadFile("test.lst");
  // The headings have no middle columns and the tensor row shows two values, unlike the 3-D
  // listing.
  for (const std::string& line : {
           std::string(" Maximum Permea. Minimum Permea.         Angle 1"),
           std::string("     2.00000E+00     1.00000E+00     9.00000E+01"),
           std::string(" Long. Disp. Max Long. Disp. Min Tran. Disp. Max Tran. Disp. Min"),
           std::string("     1.00000E+01     1.00000E+00     5.00000E-01     1.00000E-01"),
           " |   yx   yy|          | " + textio::sformat("(2(E15.5, 1X), A)", e.PYX, e.PYY, "|"),
       }) {
    EXPECT_TRUE(HasLine(listing, line)) << "[" << line << "]\n" << listing;
  }
}

// The count rules: records with a zone number out of range (and species out
// of range) are passed over and not counted; duplicated records count each
// time; every group must count its expected number.
TEST_F(ZoneTest, RecordCountRules) {
  // Two blanks before the dash belong to the message, which is compared to the letter.
  const std::string kRd = "Error in TervaZoneModule::RdZoneData  - ";
  // The lists give the leading numbers of the records in file order. Nodal zones 1, 3, 3 with a
  // count of 3 pass, since three records lie in range although zone 2 is absent; 1, 2, 4 fail with
  // 2 of 3. The sorption group needs zones times species, 2 x 3 = 6, and neither species 4 nor
  // species 0 adds to it.
  const struct {
    const char* name;
    int nodeZones, nspec;
    std::vector<int> zn1;
    std::vector<std::pair<int, int>> zn2;  // zone, species
    // Left empty where an earlier group already ends the run, because the reader never gets this
    // far.
    std::vector<int> ze1;
    std::string message;  // empty: the file is accepted
    // The code of the group being read when the reader stopped; an accepted file ends with ZE1.
    const char* dscode;
  } cases[] = {
      {"zone 3 twice, zone 2 omitted",
       3,
       1,
       {1, 3, 3},
       {{1, 1}, {2, 1}, {3, 1}},
       {1, 2},
       "",
       "ZE1"},
      {"zones beyond the count and negative ones are passed over",
       3,
       1,
       {4, 1, -2, 2, 3},
       {{1, 1}, {2, 1}, {-1, 1}, {3, 1}},
       {3, 1, 2},
       "",
       "ZE1"},
      {"a zone beyond the count does not count",
       3,
       1,
       {1, 2, 4},
       {},
       {},
       kRd + "[3] node zones defined but only [2] zones found in zone file",
       "ZN1"},
      {"two zones and three species need six records",
       2,
       3,
       {1, 2},
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}},
       {},
       kRd + "[6] node zones defined for ProdSorp but only [5] zones found in zone file",
       "ZN2"},
      {"a species beyond the count is passed over",
       2,
       3,
       {1, 2},
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 4}},
       {},
       kRd + "[6] node zones defined for ProdSorp but only [5] zones found in zone file",
       "ZN2"},
      {"six records with a duplicate",
       2,
       3,
       {1, 2},
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 2}, {2, 0}},
       {1, 2},
       "",
       "ZE1"},
      {"one element zone missing",
       1,
       1,
       {1},
       {{1, 1}},
       {2},
       kRd + "[2] element zones defined but only [1] zones found in zone file",
       "ZE1"},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, the same unit numbers and the global modules. Without closing
    // and resetting, a case could meet units still open and zones or a data set code left by the
    // one before.
    textio::close_all();
    ResetModules();
    // Six nodes and four elements exceed every zone count in the table, so a count taken from the
    // mesh would be noticed.
    Model(6, 4, c.nspec, 2);
    std::string text = std::to_string(c.nodeZones) + " 2\n";
    for (int z : c.zn1) text += std::to_string(z) + " 0.3 1e-8 " + std::to_string(2000 + z) + "\n";
    text += "0\n";
    for (auto [z, k] : c.zn2)
      text += std::to_string(z) + " " + std::to_string(k) + " 1 2 3 4 5 6\n";
    text += "0\n";
    for (int z : c.ze1) text += std::to_string(z) + " 2.0 1.0 0.0 10.0 1.0 0.5 0.1 2.5\n";
    text += "0\n";
    ZoneFile(text);
    int status = 0;
    const std::string console = Read(status);
    EXPECT_EQ(gErrorState.DSCODE, c.dscode) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(status, -1) << c.name << console;
    } else {
      EXPECT_EQ(status, 1) << c.name;
      // The listing is searched, not the console, as the console would break these long messages
      // at 80 columns. The newline in the search text shows that nothing follows the message.
      EXPECT_NE(ReadFile("test.lst").find("     " + c.message + "\n"), std::string::npos)
          << c.name << "\n"
          << ReadFile("test.lst");
    }
  }
  // The first case: the later record of zone 3 holds, zone 2 stays empty.
  textio::close_all();
  ResetModules();
  Model(6, 4, 1, 2);
  // The porosities 0.1, 0.2 and 0.3 tell the three nodal records apart, which the equal 0.3 of the
  // loop can't do.
  ZoneFile(
      "3 1\n1 0.1 0 0\n3 0.2 0 0\n3 0.3 0 0\n0\n1 1 0 0 0 0 0 0\n2 1 0 0 0 0 0 0\n"
      "3 1 0 0 0 0 0 0\n0\n1 1 1 0 1 1 1 1 1\n0\n");
  int status = 0;
  Read(status);
  ASSERT_EQ(status, -1);
  EXPECT_EQ(gTervaZoneModule.NodeZone(3).POR, 0.3);
  // Three records in range satisfied the count, so the missing zone 2 goes unreported and keeps
  // its initial zero.
  EXPECT_EQ(gTervaZoneModule.NodeZone(2).POR, 0.0);
}

// Each file has one fault, which must end the run with exit code 1, the data set code of the group
// concerned, and both the message and the status text in the listing.
TEST_F(ZoneTest, FaultsEndTheRun) {
  const std::string kRd = "Error in TervaZoneModule::RdZoneData";
  const std::string zn1 = "1 0.3 1e-8 2650\n0\n";
  const std::string zn2 = "1 1 0 0 0 0 0 0\n0\n";
  const struct {
    const char* name;
    std::string file;
    // Searched for as the start of a line's text, so the listing may carry on after it. The record
    // number in a message includes the record being read: one good record followed by a bad one
    // gives [2].
    std::string message;
    const char* dscode;
    // Tells failed reads from refused values. Text where a number belongs gives 4 or 5 and a
    // missing record gives -1, but a value out of range was read without trouble and reports 0. So
    // does a leading comma, which leaves the zone number empty without a read error.
    const char* status;
  } cases[] = {
      {"empty file", "", "Error: the file model.zon is empty", "ZH1", "End of File      [ -1]"},
      {"header not a count", "1 x\n", kRd + " specifying NodeZones and ElemZones", "ZH1", "[  4]"},
      {"negative count", "1 -3\n",
       "Error: the number of element zones [-3] must be 0 or more (line 1 of file model.zon)",
       "ZH1",
       "Normal           [  0]"},
      {"nodal value not a number", "1 1\n1 0.3 x 2650\n0\n",
       kRd + " specifying nodal zone values for zone entry [1]", "ZN1", "[  5]"},
      {"comment line inside a group", "1 1\n" + zn1 + "1 1 0 0 0 0 0 0\n# more\n0\n",
       kRd + " specifying the zone number of nodal zone record [2]", "ZN2", "[  4]"},
      {"zone number that is not an integer", "1 1\n1.5 0.3 0 0\n0\n",
       kRd + " specifying the zone number of nodal zone record [1]", "ZN1", "[  4]"},
      {"record without a zone number", "1 1\n" + zn1 + ", 1 0 0 0 0 0 0\n0\n",
       kRd + " specifying the zone number of nodal zone record [1]", "ZN2", "[  0]"},
      {"element value not a number", "1 1\n" + zn1 + zn2 + "1 2.0 1.0 0.0 'a' 1.0 0.5 0.1 2.5\n0\n",
       kRd + " specifying element zone values for zone entry [1]", "ZE1", "[  5]"},
      {"group without its 0 record", "1 1\n" + zn1 + zn2 + "1 2.0 1.0 0.0 10.0 1.0 0.5 0.1 2.5\n",
       kRd + " specifying the zone number of element zone record [2]", "ZE1",
       "End of File      [ -1]"},
      // Values that cannot be right, as in data sets 14 and 15.
      {"porosity 0", "1 1\n1 0.0 1e-8 2650\n0\n",
       "Error: porosity of nodal zone 1 [0.0] must be above 0 and at most 1 (line 2 of file "
       "model.zon)", "ZN1",
       "Normal           [  0]"},
      {"porosity above 1", "1 1\n1 1.5 1e-8 2650\n0\n",
       "Error: porosity of nodal zone 1 [1.5] must be above 0 and at most 1 (line 2 of file "
       "model.zon)", "ZN1",
       "Normal           [  0]"},
      {"negative permeability", "1 1\n" + zn1 + zn2 + "1 2.0 -1.0 0.0 10.0 1.0 0.5 0.1 2.5\n0\n",
       "Error: minimum permeability of element zone 1 [-1.0] must be 0 or more (line 6 of file "
       "model.zon)", "ZE1",
       "Normal           [  0]"},
      {"negative longitudinal dispersivity",
       "1 1\n" + zn1 + zn2 + "1 2.0 1.0 0.0 10.0 -1.0 0.5 0.1 2.5\n0\n",
       "Error: longitudinal dispersivity (minimum) of element zone 1 [-1.0] must be 0 or more "
       "(line 6 of file model.zon)",
       "ZE1", "Normal           [  0]"},
      {"negative transverse dispersivity",
       "1 1\n" + zn1 + zn2 + "1 2.0 1.0 0.0 10.0 1.0 0.5 -0.1 2.5\n0\n",
       "Error: transverse dispersivity (minimum) of element zone 1 [-0.1] must be 0 or more (line "
       "6 of file model.zon)",
       "ZE1", "Normal           [  0]"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    Model(4, 2, 1, 2);
    ZoneFile(c.file);
    int status = 0;
    const std::string console = Read(status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, c.dscode) << c.name;
    const std::string listing = ReadFile("test.lst");
    EXPECT_NE(listing.find("     " + c.message), std::string::npos) << c.name << "\n" << listing;
    EXPECT_NE(listing.find(c.status), std::string::npos) << c.name << "\n" << listing;
  }
}

// The storage of a zone is (1 - POR) x COMPMA plus the fluid compressibility x POR. For zone 2
// that is 0.5 x 2e-8 + 4.4e-10 x 0.5 = 1.022e-8, the figure in the last listed line.
TEST_F(ZoneTest, SpecificStorageOfTheNodalZones) {
  // Without a zone file nothing happens: the node data set the storage.
  Model(2, 1, 1);
  int status = 0;
  Read(status);
  // A separate file and unit keep the output of CalcZoneSop apart from test.lst, which Read has
  // closed by now.
  OpenListing("sop.lst", 31);
  EXPECT_TRUE(TervaZoneModule::CalcZoneSop(4.4e-10));
  textio::close(31);
  // The call succeeds but leaves the zone at zero and writes nothing, even though a
  // compressibility was passed.
  EXPECT_EQ(gTervaZoneModule.NodeZone(1).SOP, 0.0);
  EXPECT_EQ(ReadFile("sop.lst"), "");

  // The second half needs a fresh start: the run above left one zone per node and no zone file
  // unit.
  textio::close_all();
  ResetModules();
  Model(4, 1, 1, 2);
  ZoneFile(
      "2 1\n1 0.3 1e-8 2650\n2 0.5 2e-8 2600\n0\n1 1 0 0 0 0 0 0\n2 1 0 0 0 0 0 0\n0\n"
      "1 2.0 1.0 0.0 10.0 1.0 0.5 0.1 2.5\n0\n");
  Read(status);
  ASSERT_EQ(status, -1);
  OpenListing("sop.lst", 31);
  EXPECT_TRUE(TervaZoneModule::CalcZoneSop(4.4e-10));
  textio::close(31);
  EXPECT_EQ(gTervaZoneModule.NodeZone(1).SOP, 0.7 * 1e-8 + 4.4e-10 * 0.3);
  EXPECT_EQ(gTervaZoneModule.NodeZone(2).SOP, 0.5 * 2e-8 + 4.4e-10 * 0.5);
  const auto lines = Lines(ReadFile("sop.lst"));
  // Has to hold before lines are picked by index. The table has one row per zone, so zone 2 is the
  // last line.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], " SOP for NODAL ZONES");
  EXPECT_EQ(lines[4],
            "       Zone        Porosity Matrix Compres.  Fluid Compres. SpecificStorage");
  EXPECT_EQ(lines[6],
            "          2     5.00000E-01     2.00000E-08     4.40000E-10     1.02200E-08");
}

}  // namespace
