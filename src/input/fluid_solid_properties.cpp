// Data sets 9 to 13: fluid properties (9A, per species 9B), solid matrix
// properties (10), sorption (11), production and decay (12) and gravity
// (13), with their listing echo.
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_utils.h"
#include "input/numbered_lists.h"
#include "input/property_sections.h"
#include "input/zones.h"

namespace {

bool IsEnergySpecies(int k) { return k == gRunParameters.KENRGY; }

// Without a zone file every node is its own zone: its record takes the
// matrix compressibility and grain density of data set 10.
void FillNodeZoneSolidDefaults() {
  if (TervaZoneModule::ZoneFileListed()) return;
  const RunParameters& rp = gRunParameters;
  for (NodeZoneRecord& zone : gTervaZoneModule.NodeZone) {
    zone.COMPMA = rp.COMPMA;
    zone.RHOS = rp.RHOS;
  }
}

// Without a zone file every node's sorption and production start from the
// species values of data sets 11 and 12 (data sets 14C and 14D may replace
// them node by node).
void FillProdSorpZoneDefaults() {
  if (TervaZoneModule::ZoneFileListed()) return;
  const InitialStorage& ini = gInitialStorage;
  for (ProdSorpRecord& zone : gTervaZoneModule.ProdSorpZone) {
    zone.PRODF0 = ini.PRODF0;
    zone.PRODS0 = ini.PRODS0;
    zone.PRODF1 = ini.PRODF1;
    zone.PRODS1 = ini.PRODS1;
    zone.CHI1 = ini.CHI1;
    zone.CHI2 = ini.CHI2;
  }
}

// ----------------------------------------------------------- data set 9 ---

void ReadFluidProperties() {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  StartDataSet(" 9A", inp);
  double diffusivity = 0.0, baseU = 0.0, densityChange = 0.0;
  CheckRead(textio::read_list(inp, rp.COMPFL, rp.CW, diffusivity, rp.RHOW0, baseU, densityChange,
                              rp.BaseViscosity),
            "Error specifying base fluid properties",
            {"COMPFL", "CW", "SIGMAW", "RHOW0", "URHOW0", "DRWDU", "VISC"});
  // A negative compressibility, diffusivity or conductivity, or a density of
  // 0 or below, gives storage and dispersion without meaning; so does a heat
  // capacity of 0 or below where heat is transported (a run of solutes
  // alone sets it to 1).
  RequireInputRange(rp.COMPFL, "COMPFL", kZeroOrMore, 1);
  if (rp.ME >= 0) RequireInputRange(rp.CW, "CW", kAboveZero, 2);
  RequireInputRange(diffusivity, "SIGMAW", kZeroOrMore, 3);
  RequireInputRange(rp.RHOW0, "RHOW0", kAboveZero, 4);
  // The viscosity is checked once the water of every node is known.
  rp.VISCText = textio::last_read_text(7);
  rp.VISCLine = textio::last_read_line(7);
  ini.SIGMAW.fill(diffusivity);
  ini.URHOW0.fill(baseU);
  ini.DRWDU.fill(densityChange);
  ini.VISC0.fill(0.0);

  if (rp.NSPEC >= 2) {
    StartDataSet(" 9B", inp);
    ReadSpeciesList("Error specifying species number for multi-species fluid properties",
                    [&](int k) {
                      int number = 0;
                      CheckRead(textio::read_list(inp, number, ini.SIGMAW(k), ini.URHOW0(k),
                                                  ini.DRWDU(k), ini.VISC0(k)),
                                "Error specifying multi-species fluid properties",
                                {"the species number", "SIGMAW", "URHOW0", "DRWDU", "VISC0"});
                      RequireInputRange(ini.SIGMAW(k), "SIGMAW of species " + SpeciesName(k),
                                        kZeroOrMore, 2);
                    });
  }
  // In an energy-only run the viscosity of data set 9A is the unit factor of
  // the temperature-dependent viscosity.
  if (rp.NSPEC == 1 && rp.ME == +1) {
    ini.VISC0(rp.KENRGY) = rp.BaseViscosity;
    rp.BaseViscosity = 0.0;
  }
}

// ---------------------------------------------------------- data set 10 ---

void ReadSolidProperties() {
  RunParameters& rp = gRunParameters;
  StartDataSet(" 10", InputUnit());
  CheckRead(textio::read_list(InputUnit(), rp.COMPMA, rp.CS, rp.SIGMAS, rp.RHOS),
            "Error specifying solid matrix properties", {"COMPMA", "CS", "SIGMAS", "RHOS"});
  // A negative compressibility, heat capacity or grain density gives
  // negative storage (SIGMAS below 0 asks for the conductivities of data
  // set 15D).
  RequireInputRange(rp.COMPMA, "COMPMA", kZeroOrMore, 1);
  if (rp.ME >= 0) RequireInputRange(rp.CS, "CS", kZeroOrMore, 2);
  RequireInputRange(rp.RHOS, "RHOS", kZeroOrMore, 4);
  FillNodeZoneSolidDefaults();
}

void WriteEnergyProperties() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  textio::write_fmt(
      ListUnit(),
      R"f(("1", /, /, /, /, 11X, "C O N S T A N T   P R O P E R T I E S   O F", )f"
      R"f("   F L U I D   A N D   S O L I D   M A T R I X", /, /, 11X, E15.4, 5X, )f"
      R"f("COMPRESSIBILITY OF FLUID", /, 11X, E15.4, 5X, "COMPRESSIBILITY OF POROUS MATRIX", /, )f"
      R"f(/, 11X, E15.4, 5X, "SPECIFIC HEAT CAPACITY OF FLUID", /, 11X, E15.4, 5X, )f"
      R"f("SPECIFIC HEAT CAPACITY OF SOLID GRAIN", /, /, 13X, "FLUID VISCOSITY", )f"
      R"f(" IS CALCULATED BY TERVA AS A FUNCTION OF TEMPERATURE IN ", "UNITS OF {kg/(m*s)}", )f"
      R"f(/, /, 11X, E15.4, 5X, "VISC0, CONVERSION ", )f"
      R"f("FACTOR FOR VISCOSITY UNITS,  {desired units} = VISC0*", "{kg/(m*s)}", /, /, 11X, )f"
      R"f(E15.4, 5X, "DENSITY OF A SOLID GRAIN", /, /, 13X, "FLUID DENSITY, RHOW", /, 13X, )f"
      R"f("CALCULATED BY ", "TERVA IN TERMS OF TEMPERATURE, U, AS:", /, 13X, )f"
      R"f("RHOW = RHOW0 + ", "DRWDU*(U-URHOW0)", /, /, 11X, E15.4, 5X, )f"
      R"f("FLUID BASE DENSITY, RHOW0", /, 11X, E15.4, 5X, "COEFFICIENT OF DENSITY CHANGE WITH ", )f"
      R"f("TEMPERATURE, DRWDU", /, 11X, E15.4, 5X, "TEMPERATURE, URHOW0, ", )f"
      R"f("AT WHICH FLUID DENSITY IS AT BASE VALUE, RHOW0", /, /, 11X, E15.4, 5X, )f"
      R"f("THERMAL CONDUCTIVITY OF FLUID", /, 11X, E15.4, 5X, )f"
      R"f("THERMAL CONDUCTIVITY OF SOLID GRAIN, SIGMAS", /, 31X, )f"
      R"f("A NEGATIVE VALUE FOR SIGMAS INDICATES SLAMBDA IS ", )f"
      R"f("IS DEFINED FOR EACH ELEMENT IN DATASET 15D", /, 31X, )f"
      R"f("A POSITIVE VALUE FOR SIGMAS INDICATES SLAMBDA IS CONSTANT"))f",
      rp.COMPFL, rp.COMPMA, rp.CW, rp.CS, ini.VISC0(rp.KENRGY), rp.RHOS, rp.RHOW0, ini.DRWDU.span(),
      ini.URHOW0.span(), ini.SIGMAW.span(), rp.SIGMAS);
}

void WriteSoluteProperties() {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int lst = ListUnit();
  if (rp.KENRGY == 0) rp.SIGMAS = std::abs(rp.SIGMAS);
  textio::write_fmt(
      lst,
      R"f(("1", /, /, /, /, 11X, "C O N S T A N T   P R O P E R T I E S   O F", )f"
      R"f("   F L U I D   A N D   S O L I D   M A T R I X", /, /, 11X, E15.4, 5X, )f"
      R"f("COMPRESSIBILITY OF FLUID, COMPFL", /, 11X, E15.4, 5X, )f"
      R"f("COMPRESSIBILITY OF POROUS MATRIX, COMPMA ", /, 11X, E15.4, 5X, )f"
      R"f("DENSITY OF A SOLID GRAIN, RHOS", /, /, 13X, "FLUID DENSITY, RHOW", /, 13X, )f"
      R"f("CALCULATED BY ", "TERVA IN TERMS OF SOLUTE CONCENTRATION/TEMPERTURE, U, AS:", /, )f"
      R"f(13X, "RHOW = RHOW0 + DRWDU*(U-URHOW0)", /, /, 11X, E15.4, 5X, )f"
      R"f("FLUID BASE DENSITY, RHOW0"))f",
      rp.COMPFL, rp.COMPMA, rp.RHOS, rp.RHOW0);
  if (rp.KENRGY == 0 && rp.NSPEC >= 2) {
    textio::write_fmt(lst, R"f((/, /, 11X, E15.4, 5X, "FLUID VISCOSITY", /))f", rp.BaseViscosity);
  }
  for (int m = 1; m <= rp.NSPEC; ++m) {
    textio::write_fmt(lst, R"f((/, /, 17X, "S P E C I E S [", I3, "]", 2X, A, /, /))f", m,
                      SpeciesName(m));
    if (!IsEnergySpecies(m)) {
      textio::write_fmt(
          lst,
          R"f((11X, E15.4, 5X, "COEFFICIENT OF DENSITY CHANGE WITH ", )f"
          R"f("SOLUTE CONCENTRATION, DRWDU", /, 11X, E15.4, 5X, )f"
          R"f("SOLUTE CONCENTRATION, URHOW0, ", "AT WHICH FLUID DENSITY IS AT BASE VALUE, RHOW0", )f"
          R"f(/, 11X, E15.4, 5X, "MOLECULAR DIFFUSIVITY OF SOLUTE IN FLUID, ", "SIGMAW", /, )f"
          R"f(11X, E15.4, 5X, "COEFFICIENT OF VISCOSITY CHANGE ", "SOLUTE CONCENTRATION, VISC0"))f",
          ini.DRWDU(m), ini.URHOW0(m), ini.SIGMAW(m), ini.VISC0(m));
    } else {
      textio::write_fmt(
          lst,
          R"f((11X, E15.4, 5X, "SPECIFIC HEAT CAPACITY OF FLUID, CW", /, 11X, E15.4, 5X, )f"
          R"f("SPECIFIC HEAT CAPACITY OF SOLID GRAIN, CS", /, /, 13X, )f"
          R"f("FLUID VISCOSITY IS CALCULATED BY TERVA AS A FUNCTION OF ", )f"
          R"f("TEMPERATURE IN UNITS OF {kg/(m*s)}", /, /, 11X, E15.4, 5X, )f"
          R"f("VISC0, CONVERSION FACTOR FOR VISCOSITY UNITS,  ", )f"
          R"f("{desired units} = VISC0*{kg/(m*s)}", /, 11X, E15.4, 5X, )f"
          R"f("COEFFICIENT OF DENSITY CHANGE WITH ", "TEMPERATURE, DRWDU", /, 11X, E15.4, 5X, )f"
          R"f("TEMPERATURE, URHOW0, ", "AT WHICH FLUID DENSITY IS AT BASE VALUE, RHOW0", /, 11X, )f"
          R"f(E15.4, 5X, "THERMAL CONDUCTIVITY OF FLUID, SIGMAW", /, 11X, E15.4, 5X, )f"
          R"f("THERMAL CONDUCTIVITY OF SOLID GRAIN, SIGMAS", /, 31X, )f"
          R"f("A NEGATIVE VALUE FOR SIGMAS INDICATES SLAMBDA IS ", )f"
          R"f("IS DEFINED FOR EACH ELEMENT IN DATASET 15D", /, 31X, )f"
          R"f("A POSITIVE VALUE FOR SIGMAS INDICATES SLAMBDA IS CONSTANT"))f",
          rp.CW, rp.CS, ini.VISC0(m), ini.DRWDU(m), ini.URHOW0(m), ini.SIGMAW(m), rp.SIGMAS);
    }
  }
}

// ------------------------------------------------- viscosity equation ---

// Appends to a text of 128 characters: the text without its trailing blanks,
// then the addition, cut at 128 characters.
void Append(FixedText<128>& text, std::string_view addition) {
  text = std::string(text.trimmed()) + std::string(addition);
}

void WriteViscosityEquation() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  FixedText<128> symbolic("Viscosity = Base Viscosity");
  std::string start = "Viscosity = ";
  start += RealToStr(rp.BaseViscosity).stripped();
  FixedText<128> numeric(start);
  for (int m = 1; m <= rp.NSPEC; ++m) {
    const std::string name = SpeciesName(m);
    const std::string coefficient(RealToStr(ini.VISC0(m)).stripped());
    if (!IsEnergySpecies(m)) {
      Append(symbolic, " + (dViscosity/d" + name + " * " + name + ")");
      Append(numeric, " + (" + coefficient + " * " + name + ")");
    } else {
      Append(symbolic, " + (Viscosity Multiplier * TERVA Temperature Function)");
      Append(numeric, " + (" + coefficient + " * TERVA Temperature Function)");
    }
  }
  textio::write_fmt(ListUnit(), R"f((/, /, /, 132("-"), /, A, /, A, /, A, /, 132("-"), /))f",
                    "TERVA-MS Viscosity Equation", symbolic, numeric);
}

// ---------------------------------------------------------- data set 11 ---

// The number of values a data set 11 line of the law needs after its
// species number: the law and the coefficients it uses.  Further values are
// read when the line holds them, and must be numbers; a law that takes no
// coefficient (NONE, or any law of the energy species) needs none, nor does
// a word that is no law (refused with the echo).
int SorptionValuesNeeded(const FixedText<10>& model, bool energy) {
  if (energy) return 1;
  if (model == "LINEAR") return 2;
  if (model == "FREUNDLICH" || model == "LANGMUIR") return 3;
  return 1;
}

// Reads the line of species k, at which the input stands (with the species
// number in front when the list numbers its lines), on its own: a line short
// of the coefficients its law needs would otherwise take the next line's
// values.
void ReadSorptionLine(int k, bool numbered, const std::string& message) {
  InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  int number = 0;
  FixedText<10> model;
  double chi1 = 0.0, chi2 = 0.0;
  const int status = numbered ? ReadLineOnly(inp, number, model, chi1, chi2)
                              : ReadLineOnly(inp, model, chi1, chi2);
  const textio::ReadFault& fault = textio::last_read_fault();
  const int offset = numbered ? 1 : 0;
  const bool energy = IsEnergySpecies(k);
  // A line that ends after the values its law needs is whole.
  const bool whole =
      status == textio::kOk ||
      (status == textio::kEndOfFile && fault.target > offset + SorptionValuesNeeded(model, energy));
  if (!whole) {
    std::vector<std::string> names{"the law", "CHI1", "CHI2"};
    if (numbered) names.insert(names.begin(), "the species number");
    const bool law = fault.target <= offset + 1;
    CheckLineRead(status, law ? "Error specifying ADSMOD for species " + MessageNumber(k) : message,
                  names);
  }
  ini.ADSMOD(k) = model;
  // A law without coefficients keeps none of those its line may give.
  if (SorptionValuesNeeded(model, energy) > 1) {
    ini.CHI1(k) = chi1;
    ini.CHI2(k) = chi2;
    CheckSecondSorptionCoefficient(model, chi2, std::to_string(k) + " " + TrimmedSpeciesName(k),
                                   textio::last_read_text(offset + 3),
                                   textio::line_number(inp) - 1);
  }
}

void ReadSorption() {
  const RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  StartDataSet(" 11", inp);
  ini.ADSMOD.fill(FixedText<10>("NONE"));
  ini.CHI1.fill(0.0);
  ini.CHI2.fill(0.0);

  if (rp.NSPEC == 1) {
    CheckRead(textio::read_list(inp, ini.ADSMOD(1)), "Error specifying ADSMOD for species 1");
    textio::backspace(inp);
    ReadSorptionLine(1, false, "Error specifying adsorption parameters for species 1");
    return;
  }
  ReadSpeciesList("Error specifying adsorption species number", [&](int k) {
    ReadSorptionLine(k, true, "Error specifying sorption parameters for species " +
                                  MessageNumber(k));
  });
}

void EchoAndCheckSorption() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int lst = ListUnit();
  for (int m = 1; m <= rp.NSPEC; ++m) {
    const std::string name = TrimmedSpeciesName(m);
    if (ini.ADSMOD(m) == "NONE" || IsEnergySpecies(m)) {
      textio::write_fmt(lst,
                        R"f((/, /, /, /, 11X, "A D S O R P T I O N   P A R A M E T E R S", /, /, )f"
                        R"f(16X, " S P E C I E S [", I3, "]", /, 17X, A, /, 17X, )f"
                        R"f("NON-SORBING SOLUTE"))f",
                        m, name);
      continue;
    }
    textio::write_fmt(lst,
                      R"f((/, /, /, /, 11X, "A D S O R P T I O N   P A R A M E T E R S", /, /, )f"
                      R"f(17X, A10, 5X, "EQUILIBRIUM SORPTION ISOTHERM", /, /, 16X, )f"
                      R"f(" S P E C I E S [", I3, "]", /, 17X, A))f",
                      ini.ADSMOD(m), m, name);
    const std::string_view model = ini.ADSMOD(m).trimmed();
    const std::string which = MessageNumber(m) + " [" + name + "]";
    if (model == "LINEAR") {
      textio::write_fmt(lst, R"f((11X, E15.4, 5X, "LINEAR DISTRIBUTION COEFFICIENT"))f",
                        ini.CHI1(m));
    } else if (model == "FREUNDLICH") {
      textio::write_fmt(lst,
                        R"f((11X, E15.4, 5X, "FREUNDLICH DISTRIBUTION COEFFICIENT", /, 11X, )f"
                        R"f(E15.4, 5X, "SECOND FREUNDLICH COEFFICIENT"))f",
                        ini.CHI1(m), ini.CHI2(m));
    } else if (model == "LANGMUIR") {
      textio::write_fmt(lst,
                        R"f((11X, E15.4, 5X, "LANGMUIR DISTRIBUTION COEFFICIENT", /, 11X, )f"
                        R"f(E15.4, 5X, "SECOND LANGMUIR COEFFICIENT"))f",
                        ini.CHI1(m), ini.CHI2(m));
    } else {
      InputError("Error: unknown sorption type [" + std::string(model) + "specifed for species " +
                 which);
    }
    if ((model == "FREUNDLICH" || model == "LANGMUIR") && rp.ITRMAX == 1) {
      textio::write_fmt(lst,
                        R"f((/, 11X, "W A R N I N G - SORPTION MODEL IS NON-LINEAR, ", )f"
                        R"f("BUT ITERATIVE SOLUTION WAS NOT REQUESTED.", /, 11X, "PLEASE CHECK", )f"
                        R"f(" ITERATION CONTROLS!", /, 16X, " S P E C I E S [", I3, "] - ", A))f",
                        m, ini.SPCNAM(m));
    }
  }
}

// ---------------------------------------------------------- data set 12 ---

void EchoProduction(int k) {
  const InitialStorage& ini = gInitialStorage;
  if (!IsEnergySpecies(k)) {
    textio::write_fmt(
        ListUnit(),
        R"f((/, /, /, /, 11X, "P R O D U C T I O N   A N D   D E C A Y   O F   ", )f"
        R"f("S P E C I E S   M A S S", /, 12X, " S P E C I E S [", I3, "] - ", A, /, /, 13X, )f"
        R"f("PRODUCTION RATE (+)", /, 13X, "DECAY RATE (-)", /, /, 11X, E15.4, 5X, )f"
        R"f("ZERO-ORDER RATE OF SOLUTE ", "MASS PRODUCTION/DECAY IN FLUID", /, 11X, E15.4, 5X, )f"
        R"f("ZERO-ORDER RATE OF ADSORBATE MASS PRODUCTION/DECAY IN ", "IMMOBILE PHASE", /, )f"
        R"f(11X, E15.4, 5X, "FIRST-ORDER RATE OF SOLUTE ", "MASS PRODUCTION/DECAY IN FLUID", /, )f"
        R"f(11X, E15.4, 5X, "FIRST-ORDER RATE OF ADSORBATE MASS PRODUCTION/DECAY IN ", )f"
        R"f("IMMOBILE PHASE"))f",
        k, TrimmedSpeciesName(k), ini.PRODF0(k), ini.PRODS0(k), ini.PRODF1(k), ini.PRODS1(k));
  } else {
    textio::write_fmt(
        ListUnit(),
        R"f((/, /, /, /, 11X, "P R O D U C T I O N   A N D   L O S S   O F   ", )f"
        R"f("E N E R G Y", /, 12X, " S P E C I E S [", I3, "] - ", A, /, /, 13X, )f"
        R"f("PRODUCTION RATE (+)", /, 13X, "LOSS RATE (-)", /, /, 11X, E15.4, 5X, )f"
        R"f("ZERO-ORDER RATE OF ENERGY ", "PRODUCTION/LOSS IN FLUID", /, 11X, E15.4, 5X, )f"
        R"f("ZERO-ORDER RATE OF ENERGY PRODUCTION/LOSS IN ", "SOLID GRAINS"))f",
        k, TrimmedSpeciesName(k), ini.PRODF0(k), ini.PRODS0(k));
  }
}

void ReadProduction() {
  const RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  StartDataSet(" 12", inp);
  if (rp.NSPEC == 1) {
    CheckRead(textio::read_list(inp, ini.PRODF0(1), ini.PRODS0(1), ini.PRODF1(1), ini.PRODS1(1)),
              "Error specifying energy or solute mass production variables for species 1");
    EchoProduction(1);
    return;
  }
  ReadSpeciesList("Error specifying species number for production variables", [&](int k) {
    int number = 0;
    CheckRead(
        textio::read_list(inp, number, ini.PRODF0(k), ini.PRODS0(k), ini.PRODF1(k), ini.PRODS1(k)),
        "Error specifying energy or solute mass production variables for species " +
            MessageNumber(k));
    EchoProduction(k);
  });
}

// The energy species neither sorbs nor decays at first order; solute-only
// runs have no heat capacities or solid conductivity.
void AdjustForTransportKind() {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  if (rp.ME == -1) {
    rp.CS = 0.0;
    rp.CW = 1.0;
    rp.SIGMAS = 0.0;
    return;
  }
  if (rp.ME != 0 && rp.ME != +1) {
    InputError("Error:  ME must be -1, 0, or 1 [" + MessageNumber(rp.ME) + "]");
  }
  const int k = rp.ME == 0 ? rp.KENRGY : 1;
  ini.ADSMOD(k) = "NONE";
  ini.CHI1(k) = ini.CHI2(k) = 0.0;
  // The listing's echo of data set 12 shows no first-order rate for the
  // energy species: rates given there would be dropped without a word.
  if (ini.PRODF1(k) != 0.0 || ini.PRODS1(k) != 0.0) {
    const std::string warning =
        "WARNING: data set 12 gives the energy species " + std::to_string(k) + " [" +
        SpeciesName(k) + "] first-order production rates PRODF1 [" + RealText(ini.PRODF1(k)) +
        "] and PRODS1 [" + RealText(ini.PRODS1(k)) +
        "]: energy is produced or lost at zero order only, so both are set to 0";
    WriteWarning(warning);
  }
  ini.PRODF1(k) = ini.PRODS1(k) = 0.0;
}

}  // namespace

void CheckSecondSorptionCoefficient(const FixedText<10>& model, double chi2,
                                    std::string_view which, std::string_view text, int line) {
  const std::string name = "CHI2 of the " + std::string(model.trimmed()) + " isotherm of species " +
                           std::string(which);
  // The Freundlich isotherm divides by CHI2.
  if (model == "FREUNDLICH") RequireInRange(chi2, name, kAboveZero, line, InputName(), text);
  // The Langmuir denominator 1 + CHI2 * RHOW0 * U vanishes at a positive
  // concentration when CHI2 is negative.
  if (model == "LANGMUIR") RequireInRange(chi2, name, kZeroOrMore, line, InputName(), text);
}

void ReadFluidSolidProperties() {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  ReadFluidProperties();
  ReadSolidProperties();
  if (rp.ME == +1) {
    WriteEnergyProperties();
  } else if (rp.ME == 0 || rp.ME == -1) {
    WriteSoluteProperties();
  }
  WriteViscosityEquation();
  if (!TervaZoneModule::CalcZoneSop(rp.COMPFL)) InputError("Error specifying SOP for nodal zones");

  ReadSorption();
  if (rp.ME != +1) {
    EchoAndCheckSorption();
    TervaZoneModule::CheckZoneSorption();
    ini.PRODF0.fill(0.0);
    ini.PRODS0.fill(0.0);
    ini.PRODF1.fill(0.0);
    ini.PRODS1.fill(0.0);
  }
  ReadProduction();
  AdjustForTransportKind();
  FillProdSorpZoneDefaults();
}

void ReadGravity() {
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet(" 13", inp);
  static constexpr std::string_view kXY =
      R"f((/, /, /, /, 11X, "C O O R D I N A T E   O R I E N T A T I O N   ", )f"
      R"f("T O   G R A V I T Y", /, /, 13X, "COMPONENT OF GRAVITY VECTOR", /, 13X, )f"
      R"f("IN +X DIRECTION, GRAVX", /, 11X, E15.4, 5X, "GRAVX = -GRAV * D(ELEVATION)/DX", /, /, )f"
      R"f(13X, "COMPONENT OF GRAVITY", " VECTOR", /, 13X, "IN +Y DIRECTION, GRAVY", /, 11X, )f"
      R"f(E15.4, 5X, "GRAVY = -GRAV * D(ELEVATION)/DY")f";
  if (std::abs(rp.MSHTYP) == 3) {
    CheckRead(textio::read_list(inp, rp.GRAVX, rp.GRAVY, rp.GRAVZ),
              "Error specifying gravity for 3D problem", {"GRAVX", "GRAVY", "GRAVZ"});
    textio::write_fmt(ListUnit(),
                      std::string(kXY) +
                          R"f(, /, /, 13X, "COMPONENT OF GRAVITY", " VECTOR", /, 13X, )f"
                          R"f("IN +Z DIRECTION, GRAVZ", /, 11X, E15.4, 5X, )f"
                          R"f("GRAVZ = -GRAV * D(ELEVATION)/DZ"))f",
                      rp.GRAVX, rp.GRAVY, rp.GRAVZ);
  } else {
    CheckRead(textio::read_list(inp, rp.GRAVX, rp.GRAVY),
              "Error specifying gravity for 2D problem", {"GRAVX", "GRAVY"});
    rp.GRAVZ = 0.0;
    textio::write_fmt(ListUnit(), std::string(kXY) + ")", rp.GRAVX, rp.GRAVY);
  }
  // The total head P / (rho (-g)) + elevation of the Tecplot node file needs
  // gravity along the vertical axis, y in 2-D and z in 3-D.
  const bool threeD = std::abs(rp.MSHTYP) == 3;
  if (rp.TecplotHead && Listed(iTPN) && (threeD ? rp.GRAVZ : rp.GRAVY) == 0.0) {
    InputError(std::string("Error: the total head (H of data set 8B) of the Tecplot node file "
                           "needs gravity along the vertical axis, but ") +
               (threeD ? "GRAVZ" : "GRAVY") +
               " is 0; leave H out of data set 8B (a model without gravity has no total head)");
  }
}
