/*
 * Runs RDPROP over data sets 8 to 15 for two complete models and checks the stored parameters, the
 * zone records, the listing and the files written on the way. The first model is 3-D with a solute
 * and heat, and the second is 2-D with sorption, unsaturated flow and randomly scaled
 * permeabilities. Model allocates the storage and sizes the zones, after which RDPROP fills them.
 * The expected values are mostly products of an input number and the scale factor from the head
 * line of its data set. Both inputs end with "next", which must still be unread afterwards.
 */
#include <cmath>
#include <string>
#include <vector>

#include "input/datasets.h"
#include "input/property_sections.h"
#include "input/random_numbers.h"
#include "property_fixture.h"

namespace {

using textio::pad;

class RdpropTest : public PropertyTest {};

// A 3-D model of two hexahedra on 12 nodes: a solute (SALT) and heat.
const char* const kModel3D = R"(# 8A
1 Y Y N Y Y
# 8B
5 N X Y Z P U -
# 8C
5 E X Y Z VX VY VZ -
# 8D
3 6 0
# 9A
4.47e-10 4182.0 1.0e-9 1000.0 0.0 700.0 1.0e-3
# 9B
2 0.6 20.0 -0.375 1.0
0
# 10
1.0e-8 840.0 -3.5 2650.0
# 11
1 LINEAR 2.0e-4 0.0
0
# 12
1 0.0 0.0 -1.0e-9 0.0
2 1.0e-3 0.0 0.0 0.0
0
# 13
0.0 0.0 -9.81
# 14A
NODE 2.0 1.0 1.0 0.5
# 14B
1 1 0.0 0.0 0.0 0.6
2 1 5.0 0.0 0.0 0.6
3 1 0.0 10.0 0.0 0.6
4 1 5.0 10.0 0.0 0.6
5 1 0.0 0.0 10.0 0.6
6 1 5.0 0.0 10.0 0.6
7 1 0.0 10.0 10.0 0.6
8 1 5.0 10.0 10.0 0.6
12 1 5.0 10.0 20.0 0.4
11 1 0.0 10.0 20.0 0.4
10 1 5.0 0.0 20.0 0.4
9 1 0.0 0.0 20.0 0.4
# 14C
3 3.0e-4 0.0 0.5 0.5
0
# 14D
5 0.0 0.0 -2.0e-9 0.0 1.0 2.0 3.0 4.0
0
# 15A
ELEMENT 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 2.0 2.0 2.0
# 15B
2 1 1.0e-11 5.0e-12 1.0e-12 90.0 0.0 0.0 10.0 5.0 1.0 1.0 0.5 0.1
1 1 2.0e-11 2.0e-11 2.0e-11 0.0 0.0 0.0 10.0 10.0 10.0 1.0 1.0 1.0
# 15C
2 0.5
0
# 15D
GEOMETRIC
1 2.5
0
next
)";

TEST_F(RdpropTest, Model3D) {
  ModelShape shape;
  shape.NN = 12;
  shape.NE = 2;
  shape.NSPEC = 2;
  // ME = 0 with KENRGY = 2 makes species 2 the energy species, so the second default name, TRACER,
  // is replaced by HEAT.
  shape.ME = 0;
  shape.KENRGY = 2;
  shape.NOBSIN = 1;
  shape.names = {"SALT", "HEAT"};
  Model(kModel3D, shape);
  Read(RDPROP);
  EXPECT_EQ(NextInputLine(), "next");

  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const PrimaryStorage& p = gPrimaryStorage;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  // Data set 8.
  EXPECT_EQ(rp.NodeColumnCount, 7);
  // E, three centroid coordinates and three velocity components make seven columns.
  EXPECT_EQ(rp.ElemColumnCount, 7);
  EXPECT_EQ(rp.NOBCYC, 3);
  EXPECT_EQ(p.OBSNOD(1), 6);
  // Data sets 9 to 13: the energy species neither sorbs nor decays at first
  // order, and SIGMAS is 0 once the element conductivities are set.
  EXPECT_EQ(ini.SIGMAW(1), 1.0e-9);
  // The line "2 0.6 20.0 -0.375 1.0" of data set 9B supplies this value and the next three for
  // species 2. Species 1 keeps what 9A gave it.
  EXPECT_EQ(ini.SIGMAW(2), 0.6);
  EXPECT_EQ(ini.URHOW0(2), 20.0);
  EXPECT_EQ(ini.DRWDU(2), -0.375);
  EXPECT_EQ(ini.VISC0(2), 1.0);
  EXPECT_EQ(rp.BaseViscosity, 1.0e-3);
  EXPECT_EQ(ini.ADSMOD(1), "LINEAR");
  // Data set 11 has no line for species 2, which leaves it without a sorption model.
  EXPECT_EQ(ini.ADSMOD(2), "NONE");
  // A line of data set 12 holds the species, then PRODF0, PRODS0, PRODF1 and PRODS1, so -1.0e-9 is
  // the third value after the species.
  EXPECT_EQ(ini.PRODF1(1), -1.0e-9);
  EXPECT_EQ(ini.PRODF0(2), 1.0e-3);
  EXPECT_EQ(rp.SIGMAS, 0.0);
  EXPECT_EQ(rp.GRAVZ, -9.81);
  // Data set 14: coordinates scaled, porosity halved, storage from both
  // compressibilities; every node its own zone.
  EXPECT_EQ(p.X(12), 10.0);
  // X of node 12 is 5.0 times the factor 2.0, and Z is 20.0 times 1.0. Nodes 12 to 9 stand in
  // falling order in the input, so this also shows that a line is stored by its node number and
  // not by its position.
  EXPECT_EQ(p.Z(12), 20.0);
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(zm.NodeZoneNo(n), n);
    const NodeZoneRecord& z = zm.NodeZone(n);
    // The porosity factor is 0.5, so 0.6 becomes 0.3 for nodes 1 to 8 and 0.4 becomes 0.2 for the
    // rest.
    const double por = n <= 8 ? 0.3 : 0.2;
    EXPECT_DOUBLE_EQ(z.POR, por);
    // The fluid compressibility counts with the pore share and the matrix compressibility with the
    // solid share. For node 1 this is 4.47e-10 * 0.3 + 0.7 * 1.0e-8 = 7.1341e-9.
    EXPECT_DOUBLE_EQ(z.SOP, 4.47e-10 * por + (1.0 - por) * 1.0e-8);
    EXPECT_EQ(z.COMPMA, 1.0e-8);
    EXPECT_EQ(z.RHOS, 2650.0);
    const ProdSorpRecord& ps = zm.ProdSorpZone(n);
    // Data set 14C names node 3 alone, so the other nodes keep the 2.0e-4 that data set 11 gives
    // for the whole model.
    EXPECT_EQ(ps.CHI1(1), n == 3 ? 3.0e-4 : 2.0e-4) << n;
    // The 14D line of node 5 holds four values for species 1 and then four for species 2, in the
    // order PRODF0, PRODS0, PRODF1, PRODS1.
    EXPECT_EQ(ps.PRODF1(1), n == 5 ? -2.0e-9 : -1.0e-9) << n;
    EXPECT_EQ(ps.PRODF0(2), n == 5 ? 1.0 : 1.0e-3) << n;
    // The input does give species 2 nonzero values here, 0.5 and 0.5 at node 3 and 3.0 and 4.0 at
    // node 5. They are dropped because it is the energy species.
    EXPECT_EQ(ps.CHI1(2) + ps.CHI2(2) + ps.PRODF1(2) + ps.PRODS1(2), 0.0) << n;
  }
  // Data set 15: element 2 has its maximum permeability turned from x to y.
  const ElementZoneRecord& e1 = zm.ElementZone(1);
  const ElementZoneRecord& e2 = zm.ElementZone(2);
  EXPECT_EQ(zm.ElemZoneNo(2), 2);
  EXPECT_EQ(e1.PXX, 2.0e-11);
  EXPECT_EQ(e1.PXY, 0.0);
  // A turn by 90 degrees swaps the x and y permeabilities. The comparison needs a tolerance,
  // because the cosine of the converted angle is not exactly 0; 1e-22 is ten orders below the
  // smallest value here.
  EXPECT_NEAR(e2.PXX, 5.0e-12, 1e-22);
  EXPECT_NEAR(e2.PYY, 1.0e-11, 1e-22);
  EXPECT_NEAR(e2.PZZ, 1.0e-12, 1e-22);
  EXPECT_NEAR(e2.PXY, 0.0, 1e-22);
  EXPECT_DOUBLE_EQ(e2.ANGR1, 90.0 * 0.01745329252);
  // The transverse factor 2.0 turns the input 0.1 into 0.2. The line has a single set of three
  // transverse values, and it serves for both the AT and the AT2 fields.
  EXPECT_EQ(e2.ATMIN, 0.2);
  EXPECT_EQ(e2.AT2MIN, 0.2);
  EXPECT_EQ(e1.SLAMBDA, 2.5);
  // Data set 15D lists element 1 alone. Element 2 falls back on the -3.5 of data set 10, stored as
  // its magnitude.
  EXPECT_EQ(e2.SLAMBDA, 3.5);
  EXPECT_EQ(ini.DISPMULT(1), 1.0);
  // Data set 15C gives species 2 the multiplier 0.5, and a species it does not list keeps 1.
  EXPECT_EQ(ini.DISPMULT(2), 0.5);
  EXPECT_FALSE(rp.AverageConductivity);

  const auto echo = Echo();
  ExpectBlock(echo, {std::string(132, '-'), "TERVA-MS Viscosity Equation",
                     pad("Viscosity = Base Viscosity + (dViscosity/dSALT * SALT) + (Viscosity "
                         "Multiplier * TERVA Temperature Function)",
                         128),
                     pad("Viscosity = 1.000000E-03 + (0.000000 * SALT) + (1.000000 * TERVA "
                         "Temperature Function)",
                         128),
                     std::string(132, '-')});
  ExpectBlock(
      echo,
      {Blanks(11) + "N O D E   I N F O R M A T I O N", "",
       Blanks(13) + "NODE       X                Y                     Z          POROSITY", "",
       "                1      0.00000E+00      0.00000E+00      0.00000E+00       0.30000",
       "                2      1.00000E+01      0.00000E+00      0.00000E+00       0.30000"});
  // Node 12 is the last row, although node 9 came last in the input, so the node table follows the
  // node numbers. Species 2 is listed with the zeros that were stored, not with the 0.5 that was
  // read.
  ExpectBlock(
      echo,
      {"               12      1.00000E+01      1.00000E+01      2.00000E+01       0.20000", "", "",
       "", "", Blanks(11) + "N O D A L  A D S O R P T I O N   P A R A M E T E R S",
       Blanks(11) + "      NODE    SPECIES            CHI1            CHI2",
       Blanks(11) + "         3          1      3.0000E-04      0.0000E+00",
       Blanks(11) + "         3          2      0.0000E+00      0.0000E+00", "", "", "", "",
       Blanks(11) + "N O D A L  P R O D U C T I O N   P A R A M E T E R S",
       Blanks(11) +
           "      NODE    SPECIES          PRODF0          PRODS0          PRODF1          PRODS1",
       Blanks(11) +
           "         5          1      0.0000E+00      0.0000E+00     -2.0000E-09      0.0000E+00",
       Blanks(11) +
           "         5          2      1.0000E+00      2.0000E+00      0.0000E+00      0.0000E+00",
       "1"});
  // The element lines in the order of data set 15B, scaled.
  const std::string e2Line =
      Blanks(17) +
      "2     1.00000E-11     5.00000E-12     1.00000E-12      90.000"
      "          0.000          0.000        1.00000E+01     5.00000E+00     "
      "1.00000E+00     2.00000E+00     1.00000E+00     2.00000E-01     "
      "2.00000E+00     1.00000E+00     2.00000E-01";
  // The position is kept because the next row must be element 1, as in the input, and because the
  // search for the next block starts from here.
  const std::size_t at = Find(echo, e2Line);
  ASSERT_LT(at, echo.size());
  // The first 50 characters cover 17 blanks, the number and two permeabilities of 16 places each.
  EXPECT_EQ(echo[at + 1].substr(0, 50), Blanks(17) + "1     2.00000E-11     2.00000E-11");
  ExpectBlock(
      echo,
      {"     SPECIES  NAME             MULTIPLER", std::string(48, '-'),
       "           1        SALT   1.00000000E+00", "           2        HEAT   5.00000000E-01", "",
       "", "Geometric Mean Bulk Thermal Conductivity Equation Used for Heat Transport Equation"},
      at);
  const std::size_t end =
      ExpectBlock(echo, {Blanks(52) + "  E N E R G Y  T R A N S P O R T  ",
                         Blanks(55) + "  L A M B D A  S O L I D  ", std::string(132, '-'), "", "",
                         std::string(132, '-'), "",
                         Blanks(8) + "NODE" + Blanks(22) + "NODE" + Blanks(22) + "NODE" +
                             Blanks(22) + "NODE" + Blanks(22) + "NODE",
                         "           1  2.50000000E+00         2  3.50000000E+00"});
  // The conductivity table must be the last thing that RDPROP lists.
  EXPECT_EQ(end, echo.size());
}

// A 2-D model of two quadrilaterals on 6 nodes: one sorbing solute,
// unsaturated flow, the tables cancelled and the permeabilities randomly
// scaled.
const char* const kModel2D = R"(2 N N Y N N
0 N X Y P U S -
0 E X Y VX VY -
# 9A
4.47e-10 1.0 1.0e-9 1000.0 0.0 700.0 1.0e-3
# 10
1.0e-8 0.0 -2.0 2650.0
# 11
FREUNDLICH 1.0e-3 0.8
# 12
0.0 0.0 0.0 0.0
# 13
0.0 -9.81 5.0
# 14A
NODE 1.0 1.0 2.0 1.0
1 1 0.0 0.0 1.0 0.25
2 1 5.0 0.0 1.0 0.25
3 2 10.0 0.0 1.0 0.25
4 2 0.0 5.0 1.0 0.25
5 1 5.0 5.0 1.0 0.25
6 1 10.0 5.0 1.0 0.25
# 14C
2 1.0e-3 0.9
0
# 15A
ELEMENT 2.0 1.0 1.0 1.0 1.0 1.0 1.0
1 1 3.0e-12 1.0e-12 90.0 2.0 1.0 0.2 0.1
2 1 3.0e-12 1.0e-12 0.0 2.0 1.0 0.2 0.1
next
)";

TEST_F(RdpropTest, Model2DWithRandomPermeability) {
  ModelShape shape;
  // A negative mesh type is still 2-D, so the node lines keep their four values but the fourth
  // coordinate column is a thickness.
  shape.MSHTYP = -2;
  shape.NN = 6;
  shape.NE = 2;
  shape.KUNSAT = 1;
  shape.ITRMAX = 1;
  shape.NOBSIN = 1;
  Model(kModel2D, shape);
  // Set after Model, which starts the state afresh. The 0.5 is the amplitude that returns in the
  // expected factors 1 + 0.5 * r below.
  gRunParameters.CONTROL(4) = 1.0;
  gRunParameters.CONTROL(5) = 0.5;
  // One observation location, given by its coordinates (so no data set 8D).
  gFileTables.UnitTable(iSOB) = 45;
  gRunParameters.NOBCYC = 4;
  gSOBIO.NSOB = 1;
  gSOBIO.SobIOData.allocate(1);
  // The point (4, 1) lies about 1.41 from node 2 at (5, 0) and about 4.12 from nodes 1 and 5, so
  // the choice is clear.
  gSOBIO.SobIOData(1).x = 4.0;
  gSOBIO.SobIOData(1).y = 1.0;
  gOBS.OBSNAM.allocate(1);
  Read(RDPROP);
  EXPECT_EQ(NextInputLine(), "next");
  EXPECT_EQ(gErrorState.DSCODE, "SB3");
  EXPECT_EQ(gPrimaryStorage.OBSNOD(1), 2);  // the node at (5, 0)
  EXPECT_EQ(gRunParameters.NOBCYC, 4);

  const RunParameters& rp = gRunParameters;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ(rp.NodeColumnCount, 6);  // unsaturated: the saturation column stays
  EXPECT_EQ(rp.CW, 1.0);             // solute only
  EXPECT_EQ(rp.SIGMAS, 0.0);
  EXPECT_EQ(rp.GRAVY, -9.81);
  // Data set 13 gives 5.0 for the z component, which a 2-D model sets to 0.
  EXPECT_EQ(rp.GRAVZ, 0.0);
  EXPECT_EQ(gPrimaryStorage.Z(3), 2.0);  // thickness
  // Data set 14C overrides the Freundlich exponent at node 2, while node 3 keeps the 0.8 of data
  // set 11.
  EXPECT_EQ(zm.ProdSorpZone(2).CHI2(1), 0.9);
  EXPECT_EQ(zm.ProdSorpZone(3).CHI2(1), 0.8);

  // The same numbers as the run's generator, one per element line.
  UniformRandom generator;
  // Maps a number from 0 to 1 onto -1 to 1, so that with the amplitude 0.5 the permeability factor
  // stays between 0.5 and 1.5. The two draws must come in the order of the element lines.
  const double r1 = 2.0 * generator.Next() - 1.0;
  const double r2 = 2.0 * generator.Next() - 1.0;
  // Compared exactly, so the factors have to be multiplied in the same order as in the reader. A
  // regrouped product could differ in its last bit.
  EXPECT_EQ(zm.ElementZone(1).PMAX, 3.0e-12 * 2.0 * (1.0 + 0.5 * r1));
  EXPECT_EQ(zm.ElementZone(2).PMIN, 1.0e-12 * 1.0 * (1.0 + 0.5 * r2));
  // 90 degrees with the 2-D factor stops just short of a right angle.
  const ElementZoneRecord& e1 = zm.ElementZone(1);
  EXPECT_NEAR(e1.PXX, e1.PMIN, 1e-24);
  EXPECT_NEAR(e1.PYY, e1.PMAX, 1e-24);
  EXPECT_EQ(zm.ElementZone(2).PXX, zm.ElementZone(2).PMAX);
  EXPECT_EQ(e1.SLAMBDA, 0.0);

  textio::publish_all();  // new files until the set-up has passed
  // Both files must be published and closed before they are read back, or their last lines could
  // still be in a buffer.
  textio::close_all();
  const auto numbers = Lines(ReadFile("RANDOM_NUMBER.DAT"));
  ASSERT_EQ(numbers.size(), 2u);
  // Exact equality after conversion from text requires the file to carry enough digits to restore
  // the double.
  EXPECT_EQ(std::stod(numbers[0]), r1);
  EXPECT_EQ(std::stod(numbers[1]), r2);
  EXPECT_EQ(Lines(ReadFile("RANDOM_PERMEABILITY.DAT")),
            (std::vector<std::string>{
                textio::sformat("(3(E15.7))", e1.PMAX, e1.PMIN),
                textio::sformat("(3(E15.7))", zm.ElementZone(2).PMAX, zm.ElementZone(2).PMIN)}));

  const auto lines = ListingLines();
  // The second number of a node line is its region. Nodes 3 and 4 are in region 2 and the others
  // in region 1, which brings up the closing message of this block.
  ExpectBlock(lines,
              {Blanks(16) + "SCALE FACTORS :", Blanks(33) + "     1.0000E+00     X-SCALE",
               Blanks(33) + "     1.0000E+00     Y-SCALE",
               Blanks(33) + "     2.0000E+00     THICKNESS FACTOR",
               Blanks(33) + "     1.0000E+00     POROSITY FACTOR",
               Blanks(33) + "MORE THAN ONE REGION OF UNSATURATED PROPERTIES HAS BEEN SPECIFIED "
                            "AMONG THE NODES."});
  ExpectBlock(lines,
              {Blanks(33) + "     2.0000E+00     MAXIMUM PERMEABILITY FACTOR",
               Blanks(33) + "     1.0000E+00     MINIMUM PERMEABILITY FACTOR",
               Blanks(33) + "     1.0000E+00     ANGLE FROM +X TO MAXIMUM DIRECTION FACTOR"});
  EXPECT_LT(Find(lines, Blanks(33) + "MORE THAN ONE REGION OF UNSATURATED PROPERTIES HAS BEEN "
                                     "SPECIFIED AMONG THE ELEMENTS."),
            lines.size());
  EXPECT_LT(Find(lines, Blanks(16) + " S P E C I E S [  1] - SALT                "), lines.size());
}

}  // namespace
