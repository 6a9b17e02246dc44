/*
 * Reads the optional nodewise coefficient lists, data sets 14C and 14D, into the zone records and
 * echoes them to the listing. Both readers first test whether their data set is present, then hand
 * ReadNodeList a callback that reads one whole line, checks it, clears what does not apply to
 * energy and prints it. The presence tests use the species models and production coefficients
 * already in storage, so those must be read earlier. 14C has to be read before 14D because both
 * take lines from the same input unit.
 */
#include "input/nodewise_sorption_production.h"

#include <string>

#include "input/input_utils.h"
#include "input/numbered_lists.h"
#include "input/property_sections.h"
#include "input/zones.h"

namespace {

void CheckTransportKind() {
  const int ME = gRunParameters.ME;
  if (ME != -1 && ME != 0 && ME != +1) {
    InputError("Error:  ME must be -1, 0, or 1 [" + MessageNumber(ME) + "]");
  }
}

// Reads the node lines of data set 14C or 14D up to a node number of 0 or
// below; entry(record, node, line) reads the whole line of the node.
template <class Entry>
void ReadNodeList(std::string_view code, Entry entry) {
  // Numbers above NN end the run before a record is looked up, so entry only sees nodes 1 to NN.
  const RunParameters& rp = gRunParameters;
  StartDataSet(code, InputUnit());
  ReadNumberedList(
      rp.NN, [&](int line) { return "Error specifying node number" + OnLine(line, code); },
      [&](int n, int line) { entry(gTervaZoneModule.ProdSorpZone(n), n, line); },
      [&](int n) { NumberExceedsCount("node", n, "NN", rp.NN); });
}

bool AnySorbingSpecies() {
  for (const FixedText<10>& model : gInitialStorage.ADSMOD) {
    if (!(model == "NONE")) return true;
  }
  return false;
}

// Data set 14C is read: a species sorbs, in a run that is not of energy
// alone.
bool SorptionPresent() { return gRunParameters.ME != +1 && AnySorbingSpecies(); }

bool AnyProduction() {
  const InitialStorage& ini = gInitialStorage;
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    // The comparison with 0.0 is exact, so a negative or tiny coefficient also makes the data set
    // present.
    if (ini.PRODF0(k) != 0.0 || ini.PRODS0(k) != 0.0 || ini.PRODF1(k) != 0.0 ||
        ini.PRODS1(k) != 0.0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ProdSorp::Present() {
  return SorptionPresent() || AnyProduction();
}

void ProdSorp::ReadSorption() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  if (!SorptionPresent()) return;
  const int inp = InputUnit();
  const int lst = ListUnit();
  ReadNodeList("14C", [&](ProdSorpRecord& r, int n, int line) {
    textio::ListRead in(inp);
    // The list reader has stepped back to the start of the line, so the node number is read again
    // just to reach the coefficients behind it.
    int number = 0;
    in >> number;
    for (int k = 1; k <= rp.NSPEC; ++k) in >> r.CHI1(k) >> r.CHI2(k);
    CheckRead(in.finish(), "Error specifying ProdSorp sorption data" + OnLine(line, "14C"));
    CheckTransportKind();
    // Cleared before the echo and the check below, so both see 0 for the energy species, whatever
    // the line holds.
    if (rp.ME == 0) r.CHI1(rp.KENRGY) = r.CHI2(rp.KENRGY) = 0.0;

    if (line == 1) {
      textio::write_fmt(
          lst, R"f((/, /, /, /, 11X, "N O D A L  A D S O R P T I O N   P A R A M E T E R S", )f"
               R"f(/, 11X, "      NODE", 1X, "   SPECIES", 1X, "           CHI1", 1X, )f"
               R"f("           CHI2"))f");
    }
    for (int k = 1; k <= rp.NSPEC; ++k) {
      textio::write_fmt(lst, "(11X, 2(I10, 1X), 2(E15.4, 1X))", n, k, r.CHI1(k), r.CHI2(k));
    }
    for (int k = 1; k <= rp.NSPEC; ++k) {
      // The node number is value 1 of the line, so CHI2 of species k is value 2k + 1: for species
      // 2 that is value 5, after CHI1 in value 4.
      CheckSecondSorptionCoefficient(
          ini.ADSMOD(k), r.CHI2(k),
          std::to_string(k) + " " + TrimmedSpeciesName(k) + " at node " + std::to_string(n),
          textio::last_read_text(2 * k + 1), textio::last_read_line(2 * k + 1));
    }
  });
}

void ProdSorp::ReadProduction() {
  const RunParameters& rp = gRunParameters;
  if (!AnyProduction()) return;
  const int inp = InputUnit();
  const int lst = ListUnit();
  ReadNodeList("14D", [&](ProdSorpRecord& r, int n, int line) {
    textio::ListRead in(inp);
    int number = 0;
    in >> number;
    for (int k = 1; k <= rp.NSPEC; ++k)
      in >> r.PRODF0(k) >> r.PRODS0(k) >> r.PRODF1(k) >> r.PRODS1(k);
    CheckRead(in.finish(), "Error specifying ProdSorp production data" + OnLine(line, "14D"));
    CheckTransportKind();
    // Energy is produced or lost at zero order only.
    if (rp.ME != -1) {
      // In a run of energy alone species 1 is the energy; with solutes and energy together it is
      // KENRGY.
      const int energy = rp.ME == +1 ? 1 : rp.KENRGY;
      r.PRODF1(energy) = r.PRODS1(energy) = 0.0;
    }

    if (line == 1) {
      textio::write_fmt(
          lst, R"f((/, /, /, /, 11X, "N O D A L  P R O D U C T I O N   P A R A M E T E R S", )f"
               R"f(/, 11X, "      NODE", 1X, "   SPECIES", 1X, "         PRODF0", 1X, )f"
               R"f("         PRODS0", 1X, "         PRODF1", 1X, "         PRODS1"))f");
    }
    for (int k = 1; k <= rp.NSPEC; ++k) {
      textio::write_fmt(lst, "(11X, 2(I10, 1X), 4(E15.4, 1X))", n, k, r.PRODF0(k), r.PRODS0(k),
                        r.PRODF1(k), r.PRODS1(k));
    }
  });
}
