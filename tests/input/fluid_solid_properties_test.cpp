/*
 * Checks the readers of data sets 9A to 12 (fluid, matrix, sorption and production values) and of
 * data set 13 (gravity). The data set tests build their input as a Sets object, whose Text joins
 * the pieces in reading order. Model then takes that text with a ModelShape, and Read or
 * ExpectInputError runs the reader on it. Results are checked in the global gInitialStorage,
 * gRunParameters and gTervaZoneModule and in the echoed lines. Because this state is shared, a
 * second run within a test calls Model again first.
 */
#include <string>
#include <vector>

#include "input/property_sections.h"
#include "property_fixture.h"

namespace {

using textio::pad;

class FluidSolidPropertiesTest : public PropertyTest {};

// Data sets 9A to 12 of a run with two solutes SALT and TRACER unless the
// pieces say otherwise.
struct Sets {
  // In order: COMPFL, CW, SIGMAW, RHOW0, URHOW0, DRWDU, VISC0. With two solutes the last number
  // becomes the base viscosity instead of VISC0(1).
  std::string ds9a = "4.47e-10 1.0 1.0e-9 1000.0 0.0 700.0 1.0e-3";
  // A list with nothing but its closing 0. It enters the text when NSPEC is not 1.
  std::string ds9b = "0";
  // In order: COMPMA, CS, SIGMAS, RHOS.
  std::string ds10 = "1.0e-8 0.0 0.0 2650.0";
  std::string ds11;  // none: no sorbing species
  std::string ds12;  // none: no production
  std::string Text(int NSPEC) const {
    const bool one = NSPEC == 1;
    // One species is given as a bare record without a species number, so its default must be a law
    // name. Several species form a numbered list, where a lone 0 means no records.
    const std::string sorption = !ds11.empty() ? ds11 : one ? "NONE" : "0";
    const std::string production = !ds12.empty() ? ds12 : one ? "0.0 0.0 0.0 0.0" : "0";
    // The closing word "next" belongs to no data set. A test that finds it with NextInputLine
    // knows that the reader took all of its own lines and nothing more.
    return ds9a + "\n" + (one ? "" : ds9b + "\n") + ds10 + "\n" + sorption + "\n" + production +
           "\nnext\n";
  }
};

// The default data sets with one of them replaced.
Sets With(std::string Sets::*set, const std::string& text) {
  // The member pointer lets a row of the Faults table name the one data set it spoils, while the
  // others keep valid defaults.
  Sets s;
  s.*set = text;
  return s;
}

ModelShape Solutes(int NSPEC = 2) {
  ModelShape shape;
  shape.NSPEC = NSPEC;
  return shape;
}

// Covers the numbered lists of 9B, 11 and 12: records may come in any species order, a number
// above NSPEC is passed over, and a species without a record keeps its defaults.
TEST_F(FluidSolidPropertiesTest, SpeciesListsSkipNumbersAboveNSPEC) {
  Sets s;
  // Species 5 is above NSPEC 2, so its 9.0 values must not be stored, yet reading has to go on to
  // the closing 0.
  s.ds9b = "2 2.0e-9 0.1 500.0 0.25\n5 9.0 9.0 9.0 9.0\n0";
  // Species 2 comes before species 1 here, and the skipped species 5 stands first, so storage must
  // follow the number in the record and not its position.
  s.ds11 = "# sorption\n5 LINEAR 9.0 9.0\n2 LANGMUIR 1.0e-3 2.0\n1 NONE\n0";
  // A negative number closes a list just as 0 does.
  s.ds12 = "2 1.0 2.0 3.0 4.0\n-1";
  Model(s.Text(2), Solutes());
  Read(ReadFluidSolidProperties);
  EXPECT_EQ(NextInputLine(), "next");
  const InitialStorage& ini = gInitialStorage;
  // Species 1 has no 9B record and takes SIGMAW, URHOW0 and DRWDU from 9A. Its VISC0 is 0.0 and
  // not the 1.0e-3 of 9A, since that number is the base viscosity in a run with several species.
  EXPECT_EQ((std::vector<double>{ini.SIGMAW(1), ini.URHOW0(1), ini.DRWDU(1), ini.VISC0(1)}),
            (std::vector<double>{1.0e-9, 0.0, 700.0, 0.0}));
  EXPECT_EQ((std::vector<double>{ini.SIGMAW(2), ini.URHOW0(2), ini.DRWDU(2), ini.VISC0(2)}),
            (std::vector<double>{2.0e-9, 0.1, 500.0, 0.25}));
  EXPECT_EQ(ini.ADSMOD(1), "NONE");
  EXPECT_EQ(ini.ADSMOD(2), "LANGMUIR");
  EXPECT_EQ(ini.CHI2(2), 2.0);
  EXPECT_EQ((std::vector<double>{ini.PRODF0(2), ini.PRODS0(2), ini.PRODF1(2), ini.PRODS1(2)}),
            (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  // Species 1 is missing from data set 12, so it has no production.
  EXPECT_EQ(ini.PRODF0(1), 0.0);
  // Every node starts from the species values.
  for (const ProdSorpRecord& zone : gTervaZoneModule.ProdSorpZone) {
    EXPECT_EQ(zone.CHI1(2), 1.0e-3);
    EXPECT_EQ(zone.PRODS1(2), 4.0);
  }
  EXPECT_EQ(gTervaZoneModule.NodeZone(8).COMPMA, 1.0e-8);
  EXPECT_EQ(gTervaZoneModule.NodeZone(8).RHOS, 2650.0);

  const auto echo = Echo();
  ExpectBlock(
      echo, {Blanks(11) + "P R O D U C T I O N   A N D   D E C A Y   O F   S P E C I E S   M A S S",
             Blanks(12) + " S P E C I E S [  2] - TRACER", "", Blanks(13) + "PRODUCTION RATE (+)",
             Blanks(13) + "DECAY RATE (-)", "",
             Blanks(11) +
                 "     1.0000E+00     ZERO-ORDER RATE OF SOLUTE MASS PRODUCTION/DECAY IN FLUID"});
  ExpectBlock(echo, {Blanks(17) + "LANGMUIR       EQUILIBRIUM SORPTION ISOTHERM", "",
                     Blanks(16) + " S P E C I E S [  2]", Blanks(17) + "TRACER",
                     Blanks(11) + "     1.0000E-03     LANGMUIR DISTRIBUTION COEFFICIENT",
                     Blanks(11) + "     2.0000E+00     SECOND LANGMUIR COEFFICIENT"});
}

// A species without a data set 3B record keeps the name "    SOLUTE": the
// property block and the viscosity equation show it left-adjusted, the
// sorption and production blocks and their messages with its leading blanks.
TEST_F(FluidSolidPropertiesTest, DefaultSpeciesNameKeepsItsBlanksInTheSorptionAndProductionBlocks) {
  Sets s;
  s.ds11 = "2 LINEAR 1.0e-3 0.0\n0";
  s.ds12 = "2 1.0 2.0 3.0 4.0\n0";
  ModelShape shape = Solutes();
  // The four leading blanks are part of the name, and the checks below depend on their number.
  shape.names = {"SALT", "    SOLUTE"};
  Model(s.Text(2), shape);
  Read(ReadFluidSolidProperties);
  const auto echo = Echo();
  ExpectBlock(echo, {Blanks(17) + "S P E C I E S [  2]  SOLUTE"});
  // Find returns the size of the echo when the line is absent, so a smaller index means that it
  // was found.
  EXPECT_LT(Find(echo, pad("Viscosity = Base Viscosity + (dViscosity/dSALT * SALT) + "
                           "(dViscosity/dSOLUTE * SOLUTE)",
                           128)),
            echo.size());
  // The name starts after 17 columns and brings its own 4 blanks, which puts SOLUTE after 21.
  ExpectBlock(echo, {Blanks(16) + " S P E C I E S [  2]", Blanks(21) + "SOLUTE",
                     Blanks(11) + "     1.0000E-03     LINEAR DISTRIBUTION COEFFICIENT"});
  ExpectBlock(echo, {Blanks(12) + " S P E C I E S [  2] -     SOLUTE"});

  // Law names are matched with their case: "Linear" is refused although "LINEAR" was accepted
  // above.
  s.ds11 = "2 Linear 1.0e-3 0.0\n0";
  Model(s.Text(2), shape);
  // The species number is right-aligned in 16 columns, hence 15 blanks before a single digit.
  ExpectInputError(ReadFluidSolidProperties, " 11",
                   "Error: unknown sorption type [Linearspecifed for species " + Blanks(15) +
                       "2 [    SOLUTE]");
}

// With heat as the one species, the thermal values of 9A and 10 are kept, sorption is switched off
// and the echo speaks of temperature and energy.
TEST_F(FluidSolidPropertiesTest, EnergyOnlyRun) {
  Sets s;
  s.ds9a = "4.47e-10 4182.0 0.6 1000.0 20.0 -0.375 1.0";
  s.ds10 = "1.0e-8 840.0 3.5 2650.0";
  s.ds11 = "FREUNDLICH";  // read, but heat does not sorb
  s.ds12 = "1.0e-3 2.0e-3 3.0e-3 4.0e-3";
  ModelShape shape;
  shape.ME = +1;
  shape.KENRGY = 1;
  shape.names = {"HEAT"};
  Model(s.Text(1), shape);
  Read(ReadFluidSolidProperties);
  EXPECT_EQ(NextInputLine(), "next");
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  // With a single species the seventh number of 9A stays in VISC0(1), and the base viscosity is
  // 0.0.
  EXPECT_EQ(ini.VISC0(1), 1.0);
  EXPECT_EQ(rp.BaseViscosity, 0.0);
  EXPECT_EQ(ini.ADSMOD(1), "NONE");
  EXPECT_EQ(ini.PRODF0(1), 1.0e-3);
  // The input holds 3.0e-3 and 4.0e-3 for these two. As both are positive, a sum of 0.0 shows that
  // neither was kept: an energy run uses just the zero-order rates.
  EXPECT_EQ(ini.PRODF1(1) + ini.PRODS1(1), 0.0);
  EXPECT_EQ(rp.SIGMAS, 3.5);
  const auto echo = Echo();
  // An index equal to the size means that the heading was not echoed at all.
  EXPECT_EQ(Find(echo, Blanks(11) + "A D S O R P T I O N   P A R A M E T E R S"), echo.size());
  ExpectBlock(echo, {Blanks(11) + "     4.4700E-10     COMPRESSIBILITY OF FLUID",
                     Blanks(11) + "     1.0000E-08     COMPRESSIBILITY OF POROUS MATRIX", "",
                     Blanks(11) + "     4.1820E+03     SPECIFIC HEAT CAPACITY OF FLUID",
                     Blanks(11) + "     8.4000E+02     SPECIFIC HEAT CAPACITY OF SOLID GRAIN"});
  ExpectBlock(echo,
              {Blanks(11) + "     1.0000E+00     VISC0, CONVERSION FACTOR FOR VISCOSITY UNITS,  "
                            "{desired units} = VISC0*{kg/(m*s)}"});
  ExpectBlock(
      echo,
      {Blanks(11) + "    -3.7500E-01     COEFFICIENT OF DENSITY CHANGE WITH TEMPERATURE, DRWDU",
       Blanks(11) + "     2.0000E+01     TEMPERATURE, URHOW0, AT WHICH FLUID DENSITY IS AT "
                    "BASE VALUE, RHOW0",
       "", Blanks(11) + "     6.0000E-01     THERMAL CONDUCTIVITY OF FLUID",
       Blanks(11) + "     3.5000E+00     THERMAL CONDUCTIVITY OF SOLID GRAIN, SIGMAS"});
  ExpectBlock(echo, {Blanks(11) + "P R O D U C T I O N   A N D   L O S S   O F   E N E R G Y",
                     Blanks(12) + " S P E C I E S [  1] - HEAT"});
}

// The heat values given here are replaced by fixed ones: CW 4182.0 becomes 1.0, and CS 840.0 and
// SIGMAS -2.0 become 0.0. The negative SIGMAS therefore raises no error.
TEST_F(FluidSolidPropertiesTest, SoluteOnlyRunHasNoHeatProperties) {
  Sets s;
  s.ds9a = "4.47e-10 4182.0 1.0e-9 1000.0 0.0 700.0 1.0e-3";
  s.ds10 = "1.0e-8 840.0 -2.0 2650.0";
  s.ds11 = "FREUNDLICH 1.0e-3 0.8";
  s.ds12 = "0.0 0.0 -1.0e-8 0.0";
  ModelShape shape = Solutes(1);
  // One iteration per step does not suit the non-linear FREUNDLICH law below, which brings up the
  // warning checked at the end.
  shape.ITRMAX = 1;
  Model(s.Text(1), shape);
  Read(ReadFluidSolidProperties);
  const RunParameters& rp = gRunParameters;
  EXPECT_EQ(rp.SIGMAS, 0.0);
  EXPECT_EQ(rp.CS, 0.0);
  EXPECT_EQ(rp.CW, 1.0);
  // Unlike in an energy run, the first-order rate is stored; its negative sign means decay.
  EXPECT_EQ(gInitialStorage.PRODF1(1), -1.0e-8);
  // A non-linear isotherm without iterations is only a warning.
  ExpectBlock(Echo(), {Blanks(11) + "W A R N I N G - SORPTION MODEL IS NON-LINEAR, BUT ITERATIVE "
                                    "SOLUTION WAS NOT REQUESTED.",
                       Blanks(11) + "PLEASE CHECK ITERATION CONTROLS!",
                       Blanks(16) + " S P E C I E S [  1] - " + pad("SALT", 20)});
}

TEST_F(FluidSolidPropertiesTest, ViscosityEquation) {
  Sets s;
  // The last number of each record is the change of viscosity with that species, and becomes its
  // factor in the equation.
  s.ds9b = "1 1.0e-9 0.0 700.0 2.5e-4\n2 1.0e-9 0.0 700.0 -1.0e-5\n0";
  ModelShape shape = Solutes();
  shape.names = {"A", "B"};
  Model(s.Text(2), shape);
  Read(ReadFluidSolidProperties);
  // The equation is written twice, first with names and then with numbers. The base of
  // 1.000000E-03 comes from the seventh value of 9A, and negative factors stay in parentheses
  // after a plus sign. Both lines are padded to 128 columns, while the rule below them has 132.
  ExpectBlock(Echo(),
              {"TERVA-MS Viscosity Equation",
               pad("Viscosity = Base Viscosity + (dViscosity/dA * A) + (dViscosity/dB * B)", 128),
               pad("Viscosity = 1.000000E-03 + (2.500000E-04 * A) + (-1.000000E-05 * B)", 128),
               std::string(132, '-'), "", ""});
}

TEST_F(FluidSolidPropertiesTest, Faults) {
  // Each row gives the input, the run type, the data set code and the full message. Values are
  // quoted as typed, such as [-1.0e308], and not reformatted. The range rows for CW and CS use ME
  // 0, since a solute-only run puts fixed values in their place. The row with ME 2 has valid data
  // sets and fails under code 12, so the earlier ones are read before ME is refused.
  const struct {
    Sets sets;
    int NSPEC;
    int ME;
    const char* code;
    std::string message;
  } cases[] = {
      {With(&Sets::ds9a, "4.47e-10 1.0 x"), 1, -1, " 9A", "Error specifying base fluid properties"
       ": line 1 of file main.inp holds [x] where SIGMAW, a number, belongs"},
      {With(&Sets::ds9b, "2 1.0 1.0 1.0 x\n0"), 2, -1, " 9B",
       "Error specifying multi-species fluid properties"
       ": line 2 of file main.inp holds [x] where VISC0, a number, belongs"},
      {With(&Sets::ds10, "1.0e-8 x"), 1, -1, " 10", "Error specifying solid matrix properties"
       ": line 2 of file main.inp holds [x] where CS, a number, belongs"},
      {With(&Sets::ds11, "FREUNDLICH 1.0e-3 0.0"), 1, -1, " 11",
       "Error: CHI2 of the FREUNDLICH isotherm of species 1 SALT [0.0] must be above 0 (line 3 "
       "of file main.inp)"},
      {With(&Sets::ds11, "LANGMUIR 1.0e-3 -1.0e-4"), 1, -1, " 11",
       "Error: CHI2 of the LANGMUIR isotherm of species 1 SALT [-1.0e-4] must be 0 or more (line "
       "3 of file main.inp)"},
      {With(&Sets::ds11, "linear 1.0e-3 0.0"), 1, -1, " 11",
       "Error: unknown sorption type [linearspecifed for species " + Blanks(15) + "1 [SALT]"},
      {With(&Sets::ds11, "2 LINEAR x\n0"), 2, -1, " 11",
       "Error specifying sorption parameters for species " + Blanks(15) +
           "2: line 4 of file main.inp holds [x] where CHI1, a number, belongs"},
      {With(&Sets::ds12, "1 0.0 0.0 x\n0"), 2, -1, " 12",
       "Error specifying energy or solute mass production variables for species " + Blanks(15) +
           "1: line 5 of file main.inp holds [x] where value 4, a number, belongs"},
      {Sets{}, 1, 2, " 12", "Error:  ME must be -1, 0, or 1 [               2]"},
      // Values out of their ranges name the value and its line.
      {With(&Sets::ds9a, "-1.0e-10 1.0 1.0e-9 1000.0 0.0 700.0 1.0e-3"), 1, -1, " 9A",
       "Error: COMPFL [-1.0e-10] must be 0 or more (line 1 of file main.inp)"},
      {With(&Sets::ds9a, "4.47e-10 -1.0e308 1.0e-9 1000.0 0.0 700.0 1.0e-3"), 1, 0, " 9A",
       "Error: CW [-1.0e308] must be above 0 (line 1 of file main.inp)"},
      {With(&Sets::ds9a, "4.47e-10 1.0 -1.0e-9 1000.0 0.0 700.0 1.0e-3"), 1, -1, " 9A",
       "Error: SIGMAW [-1.0e-9] must be 0 or more (line 1 of file main.inp)"},
      // The values of one read may stand on several lines.
      {With(&Sets::ds9a, "4.47e-10 1.0 1.0e-9\n0.0 0.0 700.0 1.0e-3"), 1, -1, " 9A",
       "Error: RHOW0 [0.0] must be above 0 (line 2 of file main.inp)"},
      {With(&Sets::ds9b, "2 -2.0e-9 0.0 0.0 0.0\n0"), 2, -1, " 9B",
       "Error: SIGMAW of species TRACER [-2.0e-9] must be 0 or more (line 2 of file "
       "main.inp)"},
      {With(&Sets::ds10, "-1.0e308 0.0 0.0 2650.0"), 1, -1, " 10",
       "Error: COMPMA [-1.0e308] must be 0 or more (line 2 of file main.inp)"},
      {With(&Sets::ds10, "1.0e-8 -840.0 0.0 2650.0"), 1, 0, " 10",
       "Error: CS [-840.0] must be 0 or more (line 2 of file main.inp)"},
      {With(&Sets::ds10, "1.0e-8 0.0 0.0 -1.0e308"), 1, -1, " 10",
       "Error: RHOS [-1.0e308] must be 0 or more (line 2 of file main.inp)"},
      // A law without coefficients may carry numbers, which must be
      // numbers; a law with them reads them from its own line.
      {With(&Sets::ds11, "NONE nan inf"), 1, -1, " 11",
       "Error specifying adsorption parameters for species 1: line 3 of file main.inp holds "
       "[nan] where CHI1, a number, belongs"},
      {With(&Sets::ds11, "2 NONE 0.0 inf\n0"), 2, -1, " 11",
       "Error specifying sorption parameters for species " + Blanks(15) +
           "2: line 4 of file main.inp holds [inf] where CHI2, a number, belongs"},
      {With(&Sets::ds11, "FREUNDLICH 1.0e-3"), 1, -1, " 11",
       "Error specifying adsorption parameters for species 1: line 3 of file main.inp ends where "
       "CHI2, a number, belongs (a line of this list is read on its own: it does not go on to "
       "the next line)"},
  };
  for (const auto& c : cases) {
    // Text and the shape must get the same NSPEC, or the layout of the input would not fit what
    // the reader expects.
    ModelShape shape = Solutes(c.NSPEC);
    shape.ME = c.ME;
    Model(c.sets.Text(c.NSPEC), shape);
    ExpectInputError(ReadFluidSolidProperties, c.code, c.message, c.message);
  }
}

// A 2D mesh takes two gravity components and a 3D mesh three.
TEST_F(FluidSolidPropertiesTest, Gravity) {
  ModelShape shape;
  shape.MSHTYP = 2;
  Model("0.0 -9.81 7.0\nnext\n", shape);
  // A leftover value that the 2D read must overwrite with 0.0. The 7.0 in the input is not taken
  // either.
  gRunParameters.GRAVZ = 3.0;
  Read(ReadGravity);
  EXPECT_EQ(gRunParameters.GRAVY, -9.81);
  EXPECT_EQ(gRunParameters.GRAVZ, 0.0);
  EXPECT_EQ(NextInputLine(), "next");
  const auto echo = Echo();
  // ExpectBlock returns the index after the matched lines. Its being the size of the echo proves
  // that no text on GRAVZ follows.
  const std::size_t end =
      ExpectBlock(echo, {Blanks(13) + "IN +Y DIRECTION, GRAVY",
                         Blanks(11) + "    -9.8100E+00     GRAVY = -GRAV * D(ELEVATION)/DY"});
  EXPECT_EQ(end, echo.size());

  Model("0.0\n", shape);
  ExpectInputError(ReadGravity, " 13",
                   "Error specifying gravity for 2D problem: the file main.inp ends after line 1 "
                   "where GRAVY, a number, belongs");
  // Without a shape the mesh is three-dimensional, so two numbers are one too few.
  Model("0.0 0.0\n");
  ExpectInputError(ReadGravity, " 13",
                   "Error specifying gravity for 3D problem: the file main.inp ends after line 1 "
                   "where GRAVZ, a number, belongs");
  // A line left out: the read meets the next data set's word.
  Model("NODE 1.0 1.0 1.0 1.0\n", shape);
  ExpectInputError(ReadGravity, " 13",
                   "Error specifying gravity for 2D problem: line 1 of file main.inp holds [NODE] "
                   "where GRAVX, a number, belongs");
}

}  // namespace
