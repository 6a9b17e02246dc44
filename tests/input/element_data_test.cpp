/*
 * Checks the reading of data set 15: the scale factors (15A), the element lines (15B), the
 * dispersivity multipliers of the species (15C) and the solid conductivities (15D). Model sets up
 * the input and a mesh shape, the test then adjusts gRunParameters, DrawElementRandomNumbers
 * supplies the random numbers, and ReadElementData takes them along with the input and fills the
 * zone records of gTervaZoneModule. Results are looked up in those records, in the echo and in two
 * files of random numbers. The last test covers the generator by itself.
 */
#include <string>
#include <vector>

#include "input/property_sections.h"
#include "input/random_numbers.h"
#include "property_fixture.h"

namespace {

using textio::pad;

class ElementDataTest : public PropertyTest {
 protected:
  // Reads data set 15; `r` replaces the random numbers of the element lines.
  static void ReadElements(const std::vector<double>& r = {}) {
    Read([&] {
      // The draw takes place even if its numbers are then replaced, so the calls run in the same
      // order as in the other tests. A replacement needs one number for each element line, in the
      // order of the lines.
      std::vector<double> drawn = DrawElementRandomNumbers();
      if (!r.empty()) drawn = r;
      ReadElementData(drawn);
    });
  }
  static void ExpectElementError(const std::string& code, const std::string& message) {
    // Both calls run inside the checked function, so an error raised by the draw counts as well as
    // one raised by the reader.
    ExpectInputError([] { ReadElementData(DrawElementRandomNumbers()); }, code, message, message);
  }
  // The lines of a file of random numbers, published as the time loop's
  // set-up does (they are new files until then).
  static std::vector<std::string> FileLines(const std::string& name) {
    // Both units are handled whichever file is asked for, and flushing comes before reading so
    // that buffered lines are not missed.
    textio::publish(519);
    textio::publish(520);
    textio::flush(519);
    textio::flush(520);
    return Lines(ReadFile(name));
  }
  // Marks a zone file as listed, with `zones` element zones.
  static void ZoneFile(int zones) {
    // With a unit set here, an element line holds just the element and its zone number, and a zone
    // number above `zones` is refused.
    gFileTables.UnitTable(iZON) = 50;
    gRunParameters.ElemZones = zones;
  }
};

// Describes an irregular two-dimensional mesh. NN remains 6 whatever NE is, since these tests deal
// with element properties and not with the nodes.
ModelShape Elements2D(int NE = 2) {
  ModelShape shape;
  shape.MSHTYP = 2;
  shape.NN = 6;
  shape.NE = NE;
  return shape;
}

// The factors of 15A are 2 for the maximum permeability, 3 for the minimum and 0.5 for the angle.
// The angles therefore become 30 x 0.5 = 15 and 180 x 0.5 = 90 degrees. Element 2 comes before
// element 1, which separates what goes by line from what goes by element.
const std::string k2D =
    "ELEMENT 2.0 3.0 0.5 1.0 1.0 1.0 1.0\n"
    "# 15B\n"
    "2 7 3.0 1.0 30.0 2.0 1.0 0.2 0.1\n"
    "1 7 5.0 4.0 180.0 2.0 1.0 0.2 0.1\n"
    "next\n";

TEST_F(ElementDataTest, PermeabilityScalingModes) {
  const std::vector<double> r = {-0.5, 0.5};  // by line: element 2, then element 1
  const double a = 0.4;
  // With a = 0.4 the factors are 1 - 0.2 = 0.8 for element 2 and 1 + 0.2 = 1.2 for element 1.
  const double lo = 1.0 + a * r[0], hi = 1.0 + a * r[1];
  const struct {
    // Goes into CONTROL(4). Mode 0 applies the factors of 15A, mode 1 multiplies by the random
    // factor as well, and mode 2 keeps the permeabilities as read. In mode 1 the maximum of
    // element 2 is 3 x 2 x 0.8 = 4.8.
    int mode;
    double pmax2, pmin2, pmax1, pmin1;
  } cases[] = {
      {0, 3.0 * 2.0, 1.0 * 3.0, 5.0 * 2.0, 4.0 * 3.0},
      {1, 3.0 * 2.0 * lo, 1.0 * 3.0 * lo, 5.0 * 2.0 * hi, 4.0 * 3.0 * hi},
      {2, 3.0, 1.0, 5.0, 4.0},  // no scaling of the permeabilities
  };
  for (const auto& c : cases) {
    Model(k2D, Elements2D());
    gRunParameters.CONTROL(4) = c.mode;
    gRunParameters.CONTROL(5) = a;
    ReadElements(r);
    EXPECT_EQ(NextInputLine(), "next");
    const TervaZoneModule::Data& zm = gTervaZoneModule;
    const ElementZoneRecord& e1 = zm.ElementZone(1);
    const ElementZoneRecord& e2 = zm.ElementZone(2);
    // The comparison is exact, so the products in the table have to be formed in the same order as
    // in the reader; regrouping them could change the last bit.
    EXPECT_EQ((std::vector<double>{e2.PMAX, e2.PMIN, e1.PMAX, e1.PMIN}),
              (std::vector<double>{c.pmax2, c.pmin2, c.pmax1, c.pmin1}))
        << c.mode;
    // The other values take their factors in every mode.
    EXPECT_EQ(e2.ANGLEX, 15.0) << c.mode;
    EXPECT_EQ(e2.ATMIN, 0.1) << c.mode;
    // Without a zone file each element has its own zone, numbered like the element. The 7 in the
    // element lines does not become the zone number.
    EXPECT_EQ(zm.ElemZoneNo(2), 2) << c.mode;
    // 180 degrees scaled by 0.5: the maximum permeability of element 1 lies
    // along y, within the precision of the 2-D degree factor.
    EXPECT_NEAR(e1.PXX, e1.PMIN, 1e-12 * e1.PMAX) << c.mode;
    EXPECT_NEAR(e1.PYY, e1.PMAX, 1e-12 * e1.PMAX) << c.mode;
    EXPECT_EQ(e1.PXY, e1.PYX);
    // The file follows the order of the element lines, so element 2 comes first, and it holds the
    // permeabilities after scaling.
    EXPECT_EQ(FileLines("RANDOM_PERMEABILITY.DAT"),
              (std::vector<std::string>{textio::sformat("(3(E15.7))", c.pmax2, c.pmin2),
                                        textio::sformat("(3(E15.7))", c.pmax1, c.pmin1)}))
        << c.mode;
  }
}

// Every element line is randomly scaled, however many there are.
TEST_F(ElementDataTest, RandomScalingOfEveryLine) {
  const int NE = 73291;
  std::string input = "ELEMENT 1 1 1 1 1 1 1\n";
  // The elements are written in ascending order, so line e of the file of random numbers belongs
  // to element e. The lookup below relies on that.
  for (int e = 1; e <= NE; ++e) input += std::to_string(e) + " 1 1.0 1.0 0.0 1 1 1 1\n";
  Model(input, Elements2D(NE));
  gRunParameters.CONTROL(4) = 1;
  gRunParameters.CONTROL(5) = 0.5;
  Read([] { ReadElementData(DrawElementRandomNumbers()); });
  const auto numbers = FileLines("RANDOM_NUMBER.DAT");
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(NE));
  // Samples the first line and the last two. With an amplitude of 0.5 and numbers from -1 up to
  // but not including 1, the factor stays between 0.5 and 1.5.
  for (int e : {1, 73290, 73291}) {
    const double r = std::stod(numbers[static_cast<std::size_t>(e - 1)]);
    EXPECT_GE(r, -1.0);
    EXPECT_LT(r, 1.0);
    // The random number comes back from text, so the file must carry enough digits to reproduce
    // the same factor for this exact comparison.
    EXPECT_EQ(gTervaZoneModule.ElementZone(e).PMAX, 1.0 * 1.0 * (1.0 + 0.5 * r)) << e;
  }
  EXPECT_EQ(FileLines("RANDOM_PERMEABILITY.DAT").size(), static_cast<std::size_t>(NE));
}

TEST_F(ElementDataTest, ZoneFileLeavesTheZonesAlone) {
  ModelShape shape = Elements2D(3);
  // The factors of 9 would turn the preset 7.0 into 63 if they were applied to the zones. The
  // element lines are out of order to show that zone numbers are stored by element.
  Model("ELEMENT 9 9 9 9 9 9 9\n3 2\n1 1\n2 2\nnext\n", shape);
  ZoneFile(2);
  // The random scaling does not apply, so its amplitude is not checked.
  gRunParameters.CONTROL(4) = 1;
  gRunParameters.CONTROL(5) = 1.5;
  // Asks for the table of elements, which the last check of this test reads; a test further down
  // leaves it unset and gets the "CANCELLED" text instead.
  gRunParameters.CELMNT = 1;
  // Stands in for a value taken from a zone file, and must be set before the read to show that the
  // read preserves it.
  gTervaZoneModule.ElementZone(2).PMAX = 7.0;
  ReadElements();
  EXPECT_EQ(NextInputLine(), "next");
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ((std::vector<int>{zm.ElemZoneNo(1), zm.ElemZoneNo(2), zm.ElemZoneNo(3)}),
            (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(zm.ElementZone(2).PMAX, 7.0);
  // No permeability is scaled here, so this file stays empty, while one random number per element
  // is still drawn and written.
  EXPECT_TRUE(FileLines("RANDOM_PERMEABILITY.DAT").empty());
  EXPECT_EQ(FileLines("RANDOM_NUMBER.DAT").size(), 3u);
  // 2-D element lines show their zone's values.
  const auto echo = Echo();
  const std::string rest = Blanks(12) + "0.000" + Blanks(10) + "0.000" + Blanks(10) + "0.000" +
                           Blanks(10) + "0.000" + Blanks(10) + "0.000";
  // The rows come in input order, element 3 before element 1, and show the values of the zone each
  // element belongs to: 7.0 from zone 2 and 0 from zone 1.
  ExpectBlock(echo, {Blanks(11) + "3" + Blanks(5) + "2" + Blanks(5) + "7.00000E+00" + Blanks(5) +
                         "0.00000E+00" + rest,
                     Blanks(11) + "1" + Blanks(5) + "1" + Blanks(5) + "0.00000E+00" + Blanks(5) +
                         "0.00000E+00" + rest});
}

TEST_F(ElementDataTest, ElementTable3D) {
  ModelShape shape;
  shape.NE = 1;
  shape.KUNSAT = 1;
  // A three-dimensional record needs twelve factors and, behind the region, three permeabilities,
  // three angles and six dispersivities. With all angles at 0 the permeability tensor is diagonal
  // and holds the three values as they were read.
  Model("ELEMENT 1 1 1 1 1 1 1 1 1 1 1 1\n1 5 3.0e-12 2.0e-12 1.0e-12 0 0 0 1 2 3 4 5 6\n", shape);
  gRunParameters.CELMNT = 1;
  ReadElements();
  const ElementZoneRecord& z = gTervaZoneModule.ElementZone(1);
  EXPECT_EQ((std::vector<double>{z.PXX, z.PXY, z.PXZ, z.PYY, z.PYZ, z.PZZ}),
            (std::vector<double>{3.0e-12, 0.0, 0.0, 2.0e-12, 0.0, 1.0e-12}));
  // The input has no separate values for the second transverse set. It repeats the first one,
  // which is why 4, 5, 6 appear twice in the table row.
  EXPECT_EQ((std::vector<double>{z.AT2MAX, z.AT2MID, z.AT2MIN}), (std::vector<double>{4, 5, 6}));
  const auto echo = Echo();
  ExpectBlock(
      echo, {Blanks(22) + "PERMEABILITY    PERMEABILITY    PERMEABILITY  (IN DEGREES)   "
                          "(IN DEGREES)   (IN DEGREES)   DISPERSIVITY     DISPERSIVITY     "
                          "DISPERSIVITY     DISPERSIVITY_1  DISPERSIVITY_1  DISPERSIVITY_1  "
                          "DISPERSIVITY_2  DISPERSIVITY_2  DISPERSIVITY_2",
             "", Blanks(14) + "REGION", "", "",
             Blanks(11) + "1" + Blanks(5) + "1" + Blanks(5) + "3.00000E-12" + Blanks(5) +
                 "2.00000E-12" + Blanks(5) + "1.00000E-12" + Blanks(7) + "0.000" + Blanks(10) +
                 "0.000" + Blanks(10) + "0.000" + Blanks(8) + "1.00000E+00" + Blanks(5) +
                 "2.00000E+00" + Blanks(5) + "3.00000E+00" + Blanks(5) + "4.00000E+00" + Blanks(5) +
                 "5.00000E+00" + Blanks(5) + "6.00000E+00" + Blanks(5) + "4.00000E+00" + Blanks(5) +
                 "5.00000E+00" + Blanks(5) + "6.00000E+00"});
}

TEST_F(ElementDataTest, CancelledTableShowsTheScaleFactors) {
  ModelShape shape;
  shape.NE = 1;
  shape.KUNSAT = 1;
  // The factors run from 1 to 12, so each printed value can be traced to its place in 15A. Factors
  // 10 to 12 serve both transverse sets and are listed twice.
  Model("ELEMENT 1 2 3 4 5 6 7 8 9 10 11 12\n1 5 1 1 1 0 0 0 1 1 1 1 1 1\n", shape);
  ReadElements();
  const auto echo = Echo();
  const std::size_t at = ExpectBlock(
      echo, {Blanks(16) + "PRINTOUT OF ELEMENT PERMEABILITIES AND DISPERSIVITIES CANCELLED.", "",
             Blanks(16) + "SCALE FACTORS :",
             Blanks(33) + "     1.0000E+00     MAXIMUM PERMEABILITY FACTOR",
             Blanks(33) + "     2.0000E+00     MIDDLE PERMEABILITY FACTOR ",
             Blanks(33) + "     3.0000E+00     MINIMUM PERMEABILITY FACTOR"});
  // Starting at the end of the first block keeps the order of the listing under test; the lines
  // between the two blocks are left unchecked.
  ExpectBlock(
      echo,
      {Blanks(33) +
           "     1.2000E+01     FACTOR FOR TRANSVERSE DISPERSIVITY_1 IN MIN-PERM DIRECTION",
       Blanks(33) +
           "     1.0000E+01     FACTOR FOR TRANSVERSE DISPERSIVITY_2 IN MAX-PERM DIRECTION",
       Blanks(33) +
           "     1.1000E+01     FACTOR FOR TRANSVERSE DISPERSIVITY_2 IN MID-PERM DIRECTION",
       Blanks(33) +
           "     1.2000E+01     FACTOR FOR TRANSVERSE DISPERSIVITY_2 IN MIN-PERM DIRECTION",
       Blanks(33) +
           "ONLY ONE REGION OF UNSATURATED PROPERTIES HAS BEEN SPECIFIED AMONG THE ELEMENTS."},
      at);
}

TEST_F(ElementDataTest, SolidConductivityPerElement) {
  ModelShape heat = Elements2D(6);
  heat.ME = +1;
  heat.KENRGY = 1;
  const std::string elements =
      "ELEMENT 1 1 1 1 1 1 1\n1 1 1 1 0 1 1 1 1\n2 1 1 1 0 1 1 1 1\n3 1 1 1 0 1 1 1 1\n"
      "4 1 1 1 0 1 1 1 1\n5 1 1 1 0 1 1 1 1\n6 1 1 1 0 1 1 1 1\n";
  // The law may be written in lower case. The list that follows covers elements 2 and 4, and a 0
  // ends it.
  Model(elements + "# 15D\ngeometric\n# elements\n2 2.0\n4 4.0\n0\nnext\n", heat);
  // A negative SIGMAS calls for element values, with its magnitude as the default: elements not
  // listed get 1.5, elements 2 and 4 get their own 2.0 and 4.0.
  gRunParameters.SIGMAS = -1.5;
  ReadElements();
  EXPECT_EQ(NextInputLine(), "next");
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_FALSE(gRunParameters.AverageConductivity);
  EXPECT_EQ((std::vector<double>{zm.ElementZone(1).SLAMBDA, zm.ElementZone(2).SLAMBDA,
                                 zm.ElementZone(3).SLAMBDA, zm.ElementZone(4).SLAMBDA}),
            (std::vector<double>{1.5, 2.0, 1.5, 4.0}));
  EXPECT_EQ(gRunParameters.SIGMAS, -1.5);
  const auto echo = Echo();
  const std::size_t end = ExpectBlock(
      echo, {"Geometric Mean Bulk Thermal Conductivity Equation Used for Heat Transport Equation"});
  // Five elements fit on one echo line, so the six elements need a second line.
  ExpectBlock(echo,
              {"           1  1.50000000E+00         2  2.00000000E+00         3  1.50000000E+00"
               "         4  4.00000000E+00         5  1.50000000E+00",
               "           6  1.50000000E+00"},
              end);

  // "AVERAGE"; without a law the first line is an element line.
  for (const char* law : {"AVERAGE\n1 3.0\n0\n", "1 3.0\n0\n"}) {
    Model(elements + law + "next\n", heat);
    gRunParameters.SIGMAS = -1.5;
    // Preset to false so that "AVERAGE" has to switch it on. The second round, which names no law,
    // must end with false.
    gRunParameters.AverageConductivity = false;
    ReadElements();
    EXPECT_EQ(NextInputLine(), "next");
    EXPECT_EQ(gRunParameters.AverageConductivity, law[0] == 'A');
    EXPECT_EQ(gTervaZoneModule.ElementZone(1).SLAMBDA, 3.0);
  }

  // Heat and solute: no element values with SIGMAS of 0 or more, and SIGMAS
  // becomes 0 (the conductivity lives in the zones).
  heat.ME = 0;
  // No 15D follows the element lines here, so the marker line directly after them must still be
  // unread.
  Model(elements + "next\n", heat);
  gRunParameters.SIGMAS = 2.5;
  ReadElements();
  EXPECT_EQ(NextInputLine(), "next");
  EXPECT_EQ(gRunParameters.SIGMAS, 0.0);
  EXPECT_EQ(gTervaZoneModule.ElementZone(3).SLAMBDA, 2.5);
}

TEST_F(ElementDataTest, DispersivityMultipliers) {
  ModelShape shape = Elements2D(1);
  shape.NSPEC = 3;
  shape.names = {"SALT", "TRACER", "A_VERY_LONG_NAME"};
  // Species 4 lies beyond the three of the model. Its entry is skipped with a warning and the
  // reading goes on, whereas an element number that is too high stops the run.
  Model("ELEMENT 1 1 1 1 1 1 1\n1 1 1 1 0 1 1 1 1\n# 15C\n4 9.0\n3 0.25\n0\nnext\n", shape);
  ReadElements();
  EXPECT_EQ(NextInputLine(), "next");
  EXPECT_EQ(gInitialStorage.DISPMULT(3), 0.25);
  // A species without an entry keeps a multiplier of 1, which leaves its dispersivity unchanged.
  EXPECT_EQ(gInitialStorage.DISPMULT(1), 1.0);
  const auto echo = Echo();
  ExpectBlock(echo,
              {"  W A R N I N G", "  ERROR IN DATASET 15C",
               "  SPECIES   4 EXCEEDS THE TOTAL NUMBER OF SPECIES [   3 ] SPECIFIED IN DATASET 3",
               "  I G N O R I N G  E N T R Y"});
  // The table cuts names to 10 characters, so "A_VERY_LONG_NAME" is printed as "A_VERY_LON".
  ExpectBlock(echo, {"     SPECIES  NAME             MULTIPLER", std::string(48, '-'),
                     "           1        SALT   1.00000000E+00",
                     "           2      TRACER   1.00000000E+00",
                     "           3  A_VERY_LON   2.50000000E-01"});

  // The message names the species without its trailing blanks only.
  shape.names[1] = "    SOLUTE";
  Model("ELEMENT 1 1 1 1 1 1 1\n1 1 1 1 0 1 1 1 1\n2 x\n", shape);
  ExpectElementError("15C",
                     "Error specifying species number for dispersivity multiplier for species" +
                         Blanks(15) + "2 [    SOLUTE]: line 3 of file main.inp holds [x] where "
                         "the multiplier, a number, belongs");
}

TEST_F(ElementDataTest, Faults) {
  // These messages print numbers right-justified in 16 columns, hence the 15 blanks before a
  // single digit.
  const std::string ne = "NE [" + Blanks(15) + "2]";
  const std::string line1 = " - error on line [" + Blanks(15) + "1] of Data Set 15B";
  const std::string line2 = " - error on line [" + Blanks(15) + "2] of Data Set 15B";
  const std::string ok1 = "1 1 1 1 0 1 1 1 1\n";
  const std::string ok2 = "2 1 1 1 0 1 1 1 1\n";
  const struct {
    std::string input;  // from data set 15A on
    const char* code;
    // Where a value does not read, the count includes the word ELEMENT: three factors make four
    // values, so the missing one is reported as value 5.
    std::string message;
    int zones = 0;           // element zones of a zone file
    // An amplitude of exactly 1 is refused although no element line follows, so it is checked
    // before 15B is read. With random numbers down to -1, it would allow a factor of 1 - 1 = 0.
    double amplitude = 0.0;  // random scaling when not 0
    // Two species make the reader expect 15C after the element lines; with one species it is
    // passed over.
    int NSPEC = 1;
    // +1 makes it an energy run, which brings in 15D.
    int ME = -1;
  } cases[] = {
      {"element 1 1 1 1 1 1 1\n", "15A", "Error: Dataset 15A must begin with the word \"ELEMENT\""},
      {"ELEMENT 1 1 1\n", "15A", "Error specifying elementwise multiplier data"
       ": the file main.inp ends after line 1 where value 5, a number, belongs"},
      {"ELEMENT 1 1 1 1 1 1 1\n", "15A",
       "Error: amplitude of the random permeability perturbation (CONTROL(5) of ET.INP) [1.000000] "
       "must lie between -1 and 1",
       0, 1.0},
      {"ELEMENT 1 1 1 1 1 1 1\n3 1 1 1 0 1 1 1 1\n", "15B",
       "Error: Specified element number [" + Blanks(15) + "3] exceeds " + ne},
      {"ELEMENT 1 1 1 1 1 1 1\n0 1 1 1 0 1 1 1 1\n", "15B",
       "Error: Specified element number [" + Blanks(15) + "0] is below 1" + line1},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok1, "15B",
       "Error: Specified element number [" + Blanks(15) + "1] is given twice" + line2},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + "x\n", "15B",
       "Error specifying element number" + line2 +
           ": line 3 of file main.inp holds [x] where the element number, an integer, belongs"},
      {"ELEMENT 1 1 1 1 1 1 1\n1 1 1 x\n", "15B",
       "Error specifying elementwise data" + line1 +
           ": line 2 of file main.inp holds [x] where kmin, a number, belongs"},
      // A short line ends there: the next line's values are not its own.
      {"ELEMENT 1 1 1 1 1 1 1\n1 1 1 1 0 1 1 1\n2 1 1 1 0 1 1 1 1\n", "15B",
       "Error specifying elementwise data" + line1 +
           ": line 2 of file main.inp ends where atmin, a number, belongs (a line of this list "
           "is read on its own: it does not go on to the next line)"},
      {"ELEMENT 1 1 1 1 1 1 1\n1 3\n", "15B",
       "Error: Specified element zone [" + Blanks(15) + "3] of element [" + Blanks(15) +
           "1] is not one of the " + Blanks(15) + "2 element zones" + line1,
       2},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok2 + "2 x\n", "15C",
       "Error specifying species number for dispersivity multiplier for species" + Blanks(15) +
           "2 [TRACER]: line 4 of file main.inp holds [x] where the multiplier, a number, belongs",
       0, 0.0, 2},
      // Permeabilities and dispersivities, as scaled, are not below 0; 0
      // itself is accepted.
      {"ELEMENT 1 1 1 1 1 1 1\n1 1 -1.0E-12 1 0 1 1 1 1\n", "15B",
       "Error: permeability kmax [-1.0E-12] of element 1 must be 0 or more (line 2 of file "
       "main.inp)"},
      // A factor of data set 15A that made it wrong, with what it gave.
      {"ELEMENT 1 -2 1 1 1 1 1\n" + ok1, "15B",
       "Error: permeability kmin [1] of element 1, times its factor of data set 15A [-2], is "
       "-2.000000, must be 0 or more (line 2 of file main.inp)"},
      {"ELEMENT 1 1 1 1 1 1 1\n1 1 1 1 0 -0.5 1 1 1\n", "15B",
       "Error: longitudinal dispersivity almax [-0.5] of element 1 must be 0 or more (line 2 of "
       "file main.inp)"},
      {"ELEMENT 1 1 1 1 1 1 1\n1 1 0 0 0 0 0 0 0\n2 1 1 1 0 1 1 1 -0.1\n", "15B",
       "Error: transverse dispersivity atmin [-0.1] of element 2 must be 0 or more (line 3 of "
       "file main.inp)"},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok2 + "2 -0.5\n0\n", "15C",
       "Error: dispersivity multiplier [-0.5] of species 2 [TRACER] must not be below 0 (line 4 "
       "of file main.inp)",
       0, 0.0, 2},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok2 + "AVERAGE\n3 1.0\n0\n", "15D",
       "Error: Specified element number [" + Blanks(15) + "3] exceeds " + ne, 0, 0.0, 1, +1},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok2 + "AVERAGE\nGEOMETRIC\n", "15D",
       "Error specifying element number for lambda modification.  Confirm that CEQ is either "
       "\"AVERAGE\" or \"GEOMETRIC\": line 5 of file main.inp holds [GEOMETRIC] where the number "
       "that begins the line, an integer, belongs",
       0, 0.0, 1, +1},
      {"ELEMENT 1 1 1 1 1 1 1\n" + ok1 + ok2 + "2 x\n", "15D",
       "Error specifying solid thermal conductivity of element [" + Blanks(15) +
           "2] in Data Set 15D: line 4 of file main.inp holds [x] where the conductivity, a "
           "number, belongs",
       0, 0.0, 1, +1},
  };
  for (const auto& c : cases) {
    ModelShape shape = Elements2D();
    shape.NSPEC = c.NSPEC;
    shape.ME = c.ME;
    if (c.ME != -1) shape.KENRGY = 1;
    Model(c.input, shape);
    if (c.zones > 0) ZoneFile(c.zones);
    // Random scaling is switched on just for a row that gives an amplitude, since CONTROL(4)
    // decides whether CONTROL(5) matters at all.
    if (c.amplitude != 0.0) {
      gRunParameters.CONTROL(4) = 1;
      gRunParameters.CONTROL(5) = c.amplitude;
    }
    // Element conductivities are read when SIGMAS is negative, so the energy rows need -1 to get
    // as far as the errors of 15D.
    gRunParameters.SIGMAS = c.ME == +1 ? -1.0 : 0.0;
    ExpectElementError(c.code, c.message);
  }
}

// The generator reproduces the published SplitMix64 sequence, so runs repeat
// exactly everywhere; its uniform numbers are the top 53 bits as a fraction.
TEST(UniformRandomTest, PublishedSequence) {
  UniformRandom bits(0);
  EXPECT_EQ(bits.NextBits(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(bits.NextBits(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(bits.NextBits(), 0x06C45D188009454FULL);
  // A second generator with the same seed starts the sequence over, so its first number derives
  // from the first 64 bits checked above.
  UniformRandom uniform(0);
  // Shifting by 11 keeps 64 - 11 = 53 bits, and 9007199254740992 is 2 to the power 53. The
  // quotient is therefore exact in a double and stays below 1.
  EXPECT_EQ(uniform.Next(), static_cast<double>(0xE220A8397B1DCDAFULL >> 11) / 9007199254740992.0);
  // Two generators made without a seed must run in step, which shows that the default seed is
  // fixed and not taken from the clock.
  UniformRandom run, again;
  for (int i = 0; i < 1000; ++i) {
    const double u = run.Next();
    EXPECT_EQ(u, again.Next());
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

}  // namespace
