// Data sets 1 to 4 of the main input: titles, transport kind, mesh kind,
// control numbers, species and simulation modes, each checked as it is read
// and echoed to the listing.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "model/file_units.h"
#include "input/datasets.h"
#include "input/input_utils.h"

namespace {

using Words = arrays::Array1<FixedText<80>>;

// The words of a text value, at most nmax of them.
Words SplitWords(const FixedText<80>& text, int nmax) {
  // The word count from SPLITW is dropped. Callers test fixed positions from 1 to nmax instead, so
  // nmax also limits how far along the text a keyword is looked for.
  Words words(static_cast<std::size_t>(nmax));
  int nwords = 0;
  SPLITW(text, nmax, words, nwords);
  return words;
}

// Positions are 1-based and `from` is included in the search. The match is exact, unlike the
// substring test used for MULTI.
bool AnyWordEquals(const Words& words, int from, std::string_view word) {
  for (int i = from; i <= static_cast<int>(words.size()); ++i) {
    if (words(i) == word) return true;
  }
  return false;
}

// ---------------------------------------------------------- data set 1 ---

void ReadTitles(FixedText<80>& TITLE1, FixedText<80>& TITLE2) {
  // The second title is read only if the first read succeeded, so a failure on the first line
  // keeps its own status until CheckRead sees it.
  const int inp = InputUnit();
  StartDataSet("  1", inp);
  std::string line1, line2;
  int status = textio::read_line(inp, line1);
  if (status == textio::kOk) status = textio::read_line(inp, line2);
  CheckRead(status, "Error specifying title lines 1 and 2");
  TITLE1 = line1;
  TITLE2 = line2;
}

// --------------------------------------------------------- data set 2A ---

// The listing header of a transport kind.
void WriteTransportHeader(std::string_view title) {
  textio::write_fmt(ListUnit(), R"f(("1", /, /, 132("*"), /, /, /, 20X, A, /, /, /, 132("*"), /))f",
                    title);
}

// Sets ME and writes the transport headers; returns true when the
// multi-species form of data set 3A is to be read.
bool ReadTransportType() {
  const int inp = InputUnit();
  StartDataSet(" 2A", inp);
  FixedText<80> text;
  CheckRead(textio::read_list(inp, text), "Error specifying transport type");
  // Word 1 must be TERVA. Words 2 to 4 may hold the transport kinds and the MULTI word in whatever
  // order.
  const Words words = SplitWords(text, 4);

  bool multi = false;
  for (int i = 2; i <= 4; ++i) {
    // A substring is enough here, so a word such as "MULTI-SPECIES" counts, while SOLUTE and
    // ENERGY below must match the whole word.
    if (words(i).view().find("MULTI") != std::string_view::npos) multi = true;
  }
  if (!(words(1) == "TERVA")) InputError("Error - first word must be \"TERVA\"");

  // ME is -1 for solute, +1 for energy and 0 for both together. WriteControlNumbers uses ME + 1 as
  // an index, so these codes must stay consecutive.
  struct Kind {
    std::string_view word;
    int ME;
    std::string_view title;
  };
  static constexpr Kind kSolute{
      "SOLUTE", -1,
      "* * * * *   T E R V A   S O L U T E   T R A N S P O R T   S I M U L A T I O N   * * * * *"};
  static constexpr Kind kEnergy{
      "ENERGY", +1,
      "* * * * *   T E R V A   E N E R G Y   T R A N S P O R T   S I M U L A T I O N   * * * * *"};
  // The first of the two words decides the transport kind and its header
  // comes first; the other word anywhere adds the other kind.
  for (int i = 2; i <= 4; ++i) {
    // For "TERVA ENERGY SOLUTE", word 2 fails the SOLUTE pair and matches the ENERGY pair: ME
    // becomes +1 and the energy header is written. SOLUTE is then found among the words, so ME
    // changes to 0, multi is set and the solute header follows.
    for (const auto& [first, second] : {std::pair{kSolute, kEnergy}, std::pair{kEnergy, kSolute}}) {
      if (!(words(i) == first.word)) continue;
      gRunParameters.ME = first.ME;
      WriteTransportHeader(first.title);
      if (AnyWordEquals(words, 2, second.word)) {
        // Both kinds together need at least two species, so the multi-species form of data set 3A
        // is forced even when no word contains MULTI.
        gRunParameters.ME = 0;
        multi = true;
        WriteTransportHeader(second.title);
      }
      // Returning at the first match keeps the second kind's word from starting another round,
      // which would write the headers again and set ME anew.
      return multi;
    }
  }
  InputError("Error - \"SOLUTE\" and/or \"ENERGY\" transport must be specified");
}

// --------------------------------------------------------- data set 2B ---

void ReadMeshType() {
  // MSHTYP carries two facts: its magnitude is the dimension, and a negative sign marks a REGULAR
  // or BLOCKWISE mesh whose NN1, NN2 and NN3 are known. A regular 3-D mesh ends up as -3, an
  // irregular one as 3.
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet(" 2B", inp);
  FixedText<80> text;
  CheckRead(textio::read_list(inp, text), "Error specifying mesh type");
  const Words words = SplitWords(text, 2);

  if (words(1) == "2D") {
    rp.MSHTYP = 2;
  } else if (words(1) == "3D") {
    rp.MSHTYP = 3;
  } else {
    InputError("Error: mesh type must be 2D or 3D");
  }
  const bool threeD = rp.MSHTYP == 3;

  // An irregular mesh has no node counts per direction, so the line is not read again and MSHTYP
  // stays positive.
  if (words(2) == "IRREGULAR") return;
  const bool blockwise = words(2) == "BLOCKWISE";
  if (!blockwise && !(words(2) == "REGULAR")) {
    InputError(
        "Error specifying mesh data.  Must be either \"REGULAR\", \"BLOCKWISE\" or "
        "\"IRREGULAR\"");
  }
  rp.MSHTYP = -rp.MSHTYP;
  // The first read took only the text of this record. Stepping back lets the next read take the
  // whole record, with the text read a second time just to get past it.
  textio::backspace(inp);
  if (threeD) {
    CheckRead(textio::read_list(inp, text, rp.NN1, rp.NN2, rp.NN3),
              "Error specifying NN1, NN2, and/or NN3", {"the mesh kind", "NN1", "NN2", "NN3"});
  } else {
    CheckRead(textio::read_list(inp, text, rp.NN1, rp.NN2), "Error specifying NN1 and/or NN2",
              {"the mesh kind", "NN1", "NN2"});
    // One layer in 2-D lets ReadControlNumbers test NN against NN1*NN2*NN3 for both dimensions.
    rp.NN3 = 1;
  }
  // The last argument is the value's place in the last read, where the mesh kind is 1 and NN1 is
  // 2. These checks therefore come before the BLOCKWISE part starts another read.
  RequireInputRange(rp.NN1, "NN1", kOneOrMore, 2);
  RequireInputRange(rp.NN2, "NN2", kOneOrMore, 3);
  if (threeD) RequireInputRange(rp.NN3, "NN3", kOneOrMore, 4);

  if (blockwise) {
    // The block sizes of each numbering direction are read, not kept.
    textio::backspace(inp);
    // In a 2-D record '2D BLOCKWISE' 11 6 2 5 5 1 5, the text, 11 and 6 are passed over. Direction
    // 1 then has 2 blocks, so 5 and 5 are read; direction 2 has 1 block, so 5 is read.
    textio::ListRead r(inp);
    int count = 0;
    r >> text;
    for (int d = 1; d <= (threeD ? 3 : 2); ++d) r >> count;
    for (int d = 1; d <= (threeD ? 3 : 2) && r.status() == textio::kOk; ++d) {
      // Starting from 0 means that a failed read of the block count leaves no sizes to read. The
      // status tests in both loops stop the reading at the first fault, which is reported once
      // after the loops.
      int blocks = 0;
      r >> blocks;
      for (int b = 1; b <= blocks && r.status() == textio::kOk; ++b) r >> count;
    }
    CheckRead(r.finish(), "Error specifying BLOCKWISE mesh data");
  }
}

// The titles are read first but echoed after data set 2B, because the transport headers written
// during data set 2A come before them in the listing.
void EchoTitles(const FixedText<80>& TITLE1, const FixedText<80>& TITLE2) {
  textio::write_fmt(ListUnit(),
                    R"f((/, /, /, /, 1X, 131("-"), /, /, 26X, A80, /, /, 26X, A80, /, /, )f"
                    R"f(1X, 131("-")))f",
                    TITLE1, TITLE2);
}

// --------------------------------------------------------- data set 3A ---

// Arrays are numbered by 32-bit integers: no extent can exceed this.
constexpr std::int64_t kLargestExtent = std::numeric_limits<int>::max();

std::string Text(std::int64_t n) { return std::to_string(n); }

// A list of nodes of one kind (specified pressures, specified U, sources,
// observations) has no more entries than the mesh has nodes.  The count is
// target `target` of the last read of the main input.
void CheckNodeListCount(const std::string& name, int count, int target) {
  // A count equal to NN is accepted. The message quotes the value as written in the last read, so
  // this has to run before anything else is read from the main input.
  const int nn = gRunParameters.NN;
  if (count > nn) {
    InputError("Error: " + name + " [" + textio::last_read_text(target) +
               "] exceeds the number of nodes NN [" + Text(nn) + "]" +
               LineOfFile(textio::last_read_line(target), InputName()));
  }
}

// The extents that the counts give the storage, worked out in 64 bits so
// that none wraps: each must fit in the numbering of an array.
// observations: the extent of the observation-node list (NOBS + 1).
void CheckStorageExtents(std::int64_t observations) {
  // The 64-bit operand in each expression matters, since int arithmetic would wrap before the
  // comparison. With NN = 100000000 and NSPEC = 30 the product is 3000000000, above the limit of
  // 2147483647, and is refused.
  const RunParameters& rp = gRunParameters;
  const std::int64_t ns = rp.NSPEC;
  // This is the same sum that ReadDataSet3B later stores in NBCNOD as an int, worked out here in
  // 64 bits first.
  const std::int64_t nbcnod = std::int64_t{rp.NPBC} + rp.NUBC + 1;
  const struct {
    const char* name;
    std::int64_t value;
  } extents[] = {
      {"NN x NSPEC", rp.NN * ns},
      {"8 x NE", 8 * std::int64_t{rp.NE}},
      {"(NPBC + NUBC + 1) x NSPEC", nbcnod * ns},
      {"NSOP + 1", std::int64_t{rp.NSOP} + 1},
      {"(NSOU + 1) x NSPEC", (std::int64_t{rp.NSOU} + 1) * ns},
      {"NOBS + 1", observations},
      {"NSPEC + 9", ns + 9},
  };
  for (const auto& e : extents) {
    if (e.value > kLargestExtent) {
      InputError(std::string("Error: ") + e.name + " [" + Text(e.value) +
                 "] exceeds the largest array extent [" + Text(kLargestExtent) + "]");
    }
  }
}

void ReadControlNumbers(bool multi, int& NOBSIN) {
  // Data sets 2A and 2B must have been read before this: ME and multi come from the first, and the
  // sign of MSHTYP with NN1 to NN3 from the second. The observation count goes back through NOBSIN
  // and is not stored in the run parameters.
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet(" 3A", inp);
  if (multi) {
    CheckRead(textio::read_list(inp, rp.NN, rp.NE, rp.NPBC, rp.NUBC, rp.NSOP, rp.NSOU, NOBSIN,
                                rp.NSPEC),
              "Error specifying multi-species simulation control numbers",
              {"NN", "NE", "NPBC", "NUBC", "NSOP", "NSOU", "NOBS", "NSPEC"});
  } else {
    // The single-species form has no NSPEC value on its record, so it is set here.
    rp.NSPEC = 1;
    CheckRead(textio::read_list(inp, rp.NN, rp.NE, rp.NPBC, rp.NUBC, rp.NSOP, rp.NSOU, NOBSIN),
              "Error specifying single species simulation control numbers",
              {"NN", "NE", "NPBC", "NUBC", "NSOP", "NSOU", "NOBS"});
  }
  // The counts size storage: a negative one is an input error.
  const struct {
    const char* name;
    int value;
  } counts[] = {{"NN", rp.NN},     {"NE", rp.NE},     {"NPBC", rp.NPBC},    {"NUBC", rp.NUBC},
                {"NSOP", rp.NSOP}, {"NSOU", rp.NSOU}, {"NOBS", NOBSIN}};
  // The target number rises with each entry, so the table must keep the order of the read: NN is 1
  // and NOBS is 7. Another order would make a message quote the wrong value.
  int target = 0;
  for (const auto& c : counts) RequireInputRange(c.value, c.name, kZeroOrMore, ++target);

  // An NSPEC below 1 is taken as 1 instead of being refused; the two tests that follow then judge
  // it against the transport kind.
  if (rp.NSPEC < 1) rp.NSPEC = 1;
  if (rp.ME == 0 && rp.NSPEC <= 1) {
    InputError(
        "Data Set 2A indicates multi-species transport but Data Set 3A indicates single "
        "species transport");
  }
  // This can happen when data set 2A has ENERGY with a MULTI word and data set 3A gives NSPEC as 2
  // or more. Solute transport with several species passes both tests.
  if (rp.ME == +1 && rp.NSPEC >= 2) {
    InputError(
        "Data Set 2A indicates energy transport but Data Set 3A indicates multi-species "
        "transport");
  }

  // Only REGULAR and BLOCKWISE meshes, marked by the negative sign, have node counts per direction
  // to compare with NN and NE.
  if (rp.MSHTYP < 0) {
    const std::int64_t n1 = rp.NN1, n2 = rp.NN2, n3 = rp.NN3;
    const bool threeD = std::abs(rp.MSHTYP) == 3;
    // The numbers: NN or NE as read, and the product of data set 2B.
    const auto product = [&](std::int64_t less) {
      // With less = 0 the text shows the node product, with less = 1 the element product. For a
      // 2-D mesh of 11 by 6 nodes these are "11 x 6 x 1" and "10 x 5"; the third element factor
      // would be 0 and is left out.
      std::string text = std::to_string(n1 - less) + " x " + std::to_string(n2 - less);
      if (threeD || less == 0) text += " x " + std::to_string(n3 - less);
      return text;
    };
    const auto at = [](int n) { return LineOfFile(textio::last_read_line(n), InputName()); };
    if (rp.NN != n1 * n2 * n3) {
      InputError(
          "Error: Number of NODES do not match rectangular dimensions(NN /= NN1*NN2*NN3): NN [" +
          std::to_string(rp.NN) + "], NN1*NN2*NN3 [" + product(0) + " = " +
          std::to_string(n1 * n2 * n3) + "]" + at(1));
    }
    // A 2-D mesh has NN3 = 1, so a factor n3 - 1 would make the expected count 0. For 11 by 6
    // nodes, NN must be 66 and NE must be 50.
    const std::int64_t elements = threeD ? (n1 - 1) * (n2 - 1) * (n3 - 1) : (n1 - 1) * (n2 - 1);
    if (rp.NE != elements) {
      InputError(
          "Error: Number of ELEMENTS do not match rectangular "
          "dimensions(NE /=(NN1-1)*(NN2-1)*(NN3-1)): NE [" +
          std::to_string(rp.NE) + "], " +
          (threeD ? "(NN1-1)*(NN2-1)*(NN3-1) [" : "(NN1-1)*(NN2-1) [") + product(1) + " = " +
          std::to_string(elements) + "]" + at(2));
    }
  }

  // A positive unit for iSOB means the observation locations have a file of their own, so the main
  // input may then give only a count of 0.
  if (gFileTables.UnitTable(iSOB) > 0 && NOBSIN > 0) {
    InputError(
        "Error: Observation points cannot be specified in main input file if Specified "
        "Observation Locations are being used");
  }

  // The counts size the storage: they must agree with the number of nodes
  // and fit the arrays before anything is allocated.
  CheckNodeListCount("NPBC", rp.NPBC, 3);
  CheckNodeListCount("NUBC", rp.NUBC, 4);
  CheckNodeListCount("NSOP", rp.NSOP, 5);
  CheckNodeListCount("NSOU", rp.NSOU, 6);
  CheckNodeListCount("NOBS", NOBSIN, 7);
  // The count is widened before 1 is added, because the largest int plus 1 would overflow.
  CheckStorageExtents(std::int64_t{NOBSIN} + 1);
}

}  // namespace

// The order follows the input records and also the data: the transport type decides which form of
// data set 3A is read, and the mesh type decides how its NN and NE are checked.
void ReadDataSets1To3A(FixedText<80>& TITLE1, FixedText<80>& TITLE2, int& NOBSIN) {
  ReadTitles(TITLE1, TITLE2);
  const bool multi = ReadTransportType();
  ReadMeshType();
  EchoTitles(TITLE1, TITLE2);
  WriteFileUnitTable();
  ReadControlNumbers(multi, NOBSIN);
}

// ----------------------------------------------------------- data set 3B ---

namespace {

// Species names and counts of a single-species run: nothing is read.
void SetSingleSpecies(std::string_view name, int energySpecies) {
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  // KENRGY is the number of the energy species, 0 when there is none. Energy transport alone
  // passes 1, solute transport alone passes 0.
  rp.KENRGY = energySpecies;
  s.SPCNAM(1) = name;
  s.NSOUK(1) = rp.NSOU;
  s.NUBCK(1) = rp.NUBC;
}

void ReadSpeciesNames() {
  RunParameters& rp = gRunParameters;
  InitialStorage& s = gInitialStorage;
  const int inp = InputUnit();
  const int lst = ListUnit();

  rp.KENRGY = 0;
  // Defaults are set before any record is read, so a species without a record keeps the name and
  // the data set 3A counts given here.
  for (int k = 1; k <= rp.NSPEC; ++k) {
    s.SPCNAM(k) = "    SOLUTE";
    s.NSOUK(k) = rp.NSOU;
    s.NUBCK(k) = rp.NUBC;
  }
  StartDataSet(" 3B", inp);
  if (rp.ME == 0) {
    textio::write_fmt(lst, R"f((/, /, 14X, "DATASET 3B SOLUTE AND ENERGY TRANSPORT SPECIES", /, )f"
                           R"f(11X, "   SPECIES", 10X, "   NAME", 19X, "NUBC", 16X, "NSOU", /, )f"
                           R"f(3X, 66("-"), /))f");
  } else {
    textio::write_fmt(lst, R"f((/, /, 19X, "DATASET 3B SOLUTE TRANSPORT SPECIES", /, )f"
                           R"f(11X, "   SPECIES", 10X, "   NAME", 19X, "NUBC", 16X, "NSOU", /, )f"
                           R"f(3X, 66("-"), /))f");
  }

  for (;;) {
    // The species number is read alone first because the closing record needs nothing but a 0. For
    // other numbers within NSPEC the record is then stepped back over and read whole.
    int K = 0;
    CheckRead(textio::read_list(inp, K), "Error: specifying species number",
              {"the species number"});
    if (K == 0) break;
    // A record for a species beyond NSPEC is passed over without its other values being read. With
    // NSPEC = 2, a record numbered 3 is ignored, while -1 goes on to the range check.
    if (K > rp.NSPEC) continue;
    // This must come before K is used as an index into the species arrays. Zero has already ended
    // the loop, so here the check stops negative numbers.
    RequireInputRange(K, "the species number", kZeroOrMore, 1);
    textio::backspace(inp);
    int again = 0;
    CheckRead(textio::read_list(inp, again, s.SPCNAM(K), s.NUBCK(K), s.NSOUK(K)),
              "Error specifying data for species " + std::string(IntToStr(K).stripped()),
              {"the species number", "the name", "NUBC", "NSOU"});
    const std::string ofSpecies = " of species " + Text(K);
    // Places 3 and 4 are NUBC and NSOU in the record just read, after the species number and the
    // name.
    RequireInputRange(s.NUBCK(K), "NUBC" + ofSpecies, kZeroOrMore, 3);
    RequireInputRange(s.NSOUK(K), "NSOU" + ofSpecies, kZeroOrMore, 4);
    CheckNodeListCount("NUBC" + ofSpecies, s.NUBCK(K), 3);
    CheckNodeListCount("NSOU" + ofSpecies, s.NSOUK(K), 4);
    // The line is written before an energy species is renamed, so the listing shows the name as
    // the input gave it.
    textio::write_fmt(lst, "(11X, I10, 10X, A10, 10X, I10, 10X, I10)", K, s.SPCNAM(K), s.NUBCK(K),
                      s.NSOUK(K));
    // The word may stand anywhere in the name but must be in capitals, and it is looked for only
    // when both kinds of transport are simulated. The stored name then becomes "Temperature".
    if (rp.ME == 0 && s.SPCNAM(K).view().find("ENERGY") != std::string_view::npos) {
      // A KENRGY above 0 means that an earlier record has already supplied the energy species.
      if (rp.KENRGY > 0) InputError("Error: more than one energy transport species specified");
      rp.KENRGY = K;
      s.SPCNAM(K) = "Temperature";
    }
  }

  // Storage for specified-U and source nodes is sized by the largest count
  // of any species, a species without a record keeping the data set 3A
  // counts, so that every list the later data sets accept fits.
  rp.NUBC = *std::max_element(s.NUBCK.begin(), s.NUBCK.end());
  rp.NSOU = *std::max_element(s.NSOUK.begin(), s.NSOUK.end());
  // The extents are tested again because NUBC and NSOU may have grown above their data set 3A
  // values. The observation count does not change here, so 1 is passed as an extent that fits.
  CheckStorageExtents(1);
  if (rp.ME == 0 && rp.KENRGY < 1) {
    InputError(
        "Error: Energy and solute transport is specified but no energy species is specified: "
        "the name of one species of data set 3B must contain the word ENERGY in capitals (as "
        "ENERGY or ENERGY_HEAT), and that species must be the last, species " +
        Text(rp.NSPEC));
  }
}

}  // namespace

void ReadDataSet3B() {
  RunParameters& rp = gRunParameters;
  // The single-species branches do not call StartDataSet, so the data set code is set here for
  // them.
  gErrorState.DSCODE = " 3B";
  if (rp.ME == -1 && rp.NSPEC == 1) {
    SetSingleSpecies("Concentration", 0);
  } else if (rp.ME == +1) {
    // Data set 3A has already refused energy transport with two or more species, so this branch
    // deals with exactly one.
    SetSingleSpecies("Temperature", 1);
  } else {
    ReadSpeciesNames();
  }
  // The sum has to wait until the species records are read, since ReadSpeciesNames may replace
  // NUBC with the largest count of a species.
  rp.NBCNOD = rp.NPBC + rp.NUBC + 1;
}

// ------------------------------------------------------------ data set 4 ---

namespace {

// The simulation-mode lines of the listing, after the mode header.
void WriteModeLines() {
  const RunParameters& rp = gRunParameters;
  const int lst = ListUnit();
  auto line = [lst](std::string_view text) { textio::write_fmt(lst, "(11X, A)", text); };

  line(rp.KUNSAT == 1 ? "- ALLOW UNSATURATED AND SATURATED FLOW:  UNSATURATED"
                        " PROPERTIES ARE USER-PROGRAMMED IN SUBROUTINE   U N S A T"
                      : "- ASSUME SATURATED FLOW ONLY");
  if (rp.KSTFLO == 1) {
    if (rp.ME == -1) {
      line("- ASSUME STEADY-STATE FLOW FIELD CONSISTENT WITH INITIAL CONCENTRATION CONDITIONS");
    } else if (rp.ME == +1) {
      line("- ASSUME STEADY-STATE FLOW FIELD CONSISTENT WITH INITIAL TEMPERATURE CONDITIONS");
    }
  } else {
    line("- ALLOW TIME-DEPENDENT FLOW FIELD");
  }
  line(rp.KSTTRA == 1 ? "- ASSUME STEADY-STATE TRANSPORT" : "- ALLOW TIME-DEPENDENT TRANSPORT");
  line(rp.KSTART == -1
           ? "- WARM START - SIMULATION IS TO BE CONTINUED FROM PREVIOUSLY-STORED DATA"
           : "- COLD START - BEGIN NEW SIMULATION");
  // A positive NSTORE is the interval in time steps and 0 turns storing off; a negative value
  // writes neither line.
  if (rp.NSTORE > 0) {
    textio::write_fmt(lst,
                      R"f((11X, "- STORE RESULTS AFTER EVERY", I5, " TIME STEPS ON UNIT-", I3, )f"
                      R"f(" AS BACK-UP AND FOR USE IN A SIMULATION RE-START"))f",
                      rp.NSTORE, gFileTables.UnitTable(iRST));
  } else if (rp.NSTORE == 0) {
    line("- DO NOT STORE RESULTS FOR USE IN A RE-START OF SIMULATION");
  }
}

// The control numbers: counts of nodes, elements, boundary conditions,
// sources, observations and species.
void WriteControlNumbers(int NOBSIN) {
  const RunParameters& rp = gRunParameters;
  // This head is not a complete format. It stops after the number field for NUBC, and each of the
  // three tails goes on with the wording for that count and closes the parenthesis.
  static constexpr std::string_view kHead =
      R"f((/, /, /, /, 11X, "S I M U L A T I O N   C O N T R O L   ", "N U M B E R S", /, /, )f"
      R"f(8X, I9, 5X, "NUMBER OF NODES IN FINITE-", "ELEMENT MESH", /, )f"
      R"f(8X, I9, 5X, "NUMBER OF ELEMENTS IN MESH", /, )f"
      R"f(8X, I9, 5X, "ESTIMATED MAXIMUM FULL BAND WIDTH FOR MESH", /, /, )f"
      R"f(8X, I9, 5X, "EXACT NUMBER OF NODES IN MESH AT WHICH ", )f"
      R"f("PRESSURE IS A SPECIFIED CONSTANT OR FUNCTION OF TIME", /, 8X, I9, 5X, )f";
  static constexpr std::string_view kSoluteAndEnergy =
      R"f("MAXIMUM NUMBER OF NODES IN MESH AT WHICH ", )f"
      R"f("SOLUTE CONCENTRATION OR TEMPERATURE IS A SPECIFIED ", )f"
      R"f("CONSTANT OR FUNCTION OF TIME", /, /, 8X, I9, 5X, "MAXIMUM NUMBER ", )f"
      R"f("OF NODES AT WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED ", )f"
      R"f("CONSTANT OR FUNCTION OF TIME", /, 8X, I9, 5X, "MAXIMUM NUMBER ", )f"
      R"f("OF NODES AT WHICH A SOURCE OR SINK OF SOLUTE MASS OR ", )f"
      R"f("ENERGY IS A SPECIFIED CONSTANT OR FUNCTION OF TIME", /, /, 8X, I9, 5X, )f"
      R"f("EXACT NUMBER OF NODES AT WHICH PRESSURE, ", )f"
      R"f("CONCENTRATION, AND TEMPERATURE WILL BE OBSERVED"))f";
  static constexpr std::string_view kEnergy =
      R"f("EXACT NUMBER OF NODES IN MESH AT WHICH ", "TEMPERATURE IS A SPECIFIED CONSTANT OR ", )f"
      R"f("FUNCTION OF TIME", /, /, 8X, I9, 5X, "EXACT NUMBER OF NODES AT", )f"
      R"f(" WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED CONSTANT", " OR FUNCTION OF TIME", /, )f"
      R"f(8X, I9, 5X, "EXACT NUMBER OF NODES AT", )f"
      R"f(" WHICH A SOURCE OR SINK OF ENERGY IS A SPECIFIED CONSTANT", " OR FUNCTION OF TIME", )f"
      R"f(/, /, 8X, I9, 5X, "EXACT NUMBER OF NODES ", )f"
      R"f("AT WHICH PRESSURE AND TEMPERATURE WILL BE OBSERVED"))f";
  static constexpr std::string_view kSolute =
      R"f("MAXIMUM NUMBER OF NODES IN MESH AT WHICH ", )f"
      R"f("SOLUTE CONCENTRATION IS A SPECIFIED CONSTANT OR ", "FUNCTION OF TIME", /, /, )f"
      R"f(8X, I9, 5X, "MAXIMUM NUMBER OF NODES AT", )f"
      R"f(" WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED CONSTANT", " OR FUNCTION OF TIME", /, )f"
      R"f(8X, I9, 5X, "MAXIMUM NUMBER OF NODES AT", )f"
      R"f(" WHICH A SOURCE OR SINK OF SOLUTE MASS IS A SPECIFIED ", )f"
      R"f("CONSTANT OR FUNCTION OF TIME", /, /, 8X, I9, 5X, "EXACT NUMBER OF ", )f"
      R"f("NODES AT WHICH PRESSURE AND CONCENTRATION WILL BE OBSERVED"))f";
  // The order must match ME + 1: index 0 is solute (-1), 1 is both (0) and 2 is energy (+1). Being
  // static, the joined formats are built once, at the first call.
  static const textio::Format kForms[3] = {
      textio::Format(std::string(kHead) + std::string(kSolute)),
      textio::Format(std::string(kHead) + std::string(kSoluteAndEnergy)),
      textio::Format(std::string(kHead) + std::string(kEnergy)),
  };
  // The band width is known only after the mesh analysis: 0 here.
  constexpr int kBandWidth = 0;
  const int lst = ListUnit();
  // The three forms take the same eight integers in the same order, so one argument list serves
  // them all; a new count would have to be added to the head or to every tail.
  textio::write_fmt(lst, kForms[rp.ME + 1], rp.NN, rp.NE, kBandWidth, rp.NPBC, rp.NUBC, rp.NSOP,
                    rp.NSOU, NOBSIN);
  textio::write_fmt(lst,
                    R"f((8X, I9, 5X, "NUMBER OF SPECIES FOR WHICH TRANSPORT WILL ", "BE SIMULATED"))f",
                    rp.NSPEC);
}

}  // namespace

void ReadDataSet4(int NOBSIN) {
  // Call this after ReadDataSet3B: the listing written at the end prints NUBC and NSOU, which the
  // species records may have changed. NOBSIN is only printed.
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet("  4", inp);
  FixedText<80> texts[4];
  CheckRead(textio::read_list(inp, texts[0], texts[1], texts[2], texts[3], rp.NSTORE),
            "Error specifying simulation mode options",
            {"the saturation mode", "the flow mode", "the transport mode", "the start", "NSTORE"});

  // Each text's first word picks one of two values.
  const struct {
    const char* first;
    const char* second;
    // A reference, so that the loop stores each choice straight into the run parameters. The
    // values do not follow one pattern: the first word gives 1 for saturation but 0 for flow and
    // transport.
    int& target;
    int firstValue;
    int secondValue;
    const char* what;
  } modes[4] = {
      {"UNSATURATED", "SATURATED", rp.KUNSAT, 1, 0, "the saturation mode"},
      {"TRANSIENT", "STEADY", rp.KSTFLO, 0, 1, "the flow mode"},
      {"TRANSIENT", "STEADY", rp.KSTTRA, 0, 1, "the transport mode"},
      {"COLD", "WARM", rp.KSTART, +1, -1, "the start"},
  };
  // Every word not recognized is named, with its line and the words its
  // place takes.
  std::string unrecognized;
  for (int i = 0; i < 4; ++i) {
    // Only the first word of each text counts and case matters: "STEADY FLOW" is taken as STEADY,
    // while "steady" is not recognized.
    const FixedText<80> word = SplitWords(texts[i], 1)(1);
    if (word == modes[i].first) {
      modes[i].target = modes[i].firstValue;
    } else if (word == modes[i].second) {
      modes[i].target = modes[i].secondValue;
    } else {
      // Faults are gathered instead of ending the run at the first one, so a single message names
      // each wrong text. The first entry opens with " [" and later ones with "; [".
      unrecognized += (unrecognized.empty() ? " [" : "; [") + std::string(word.stripped()) +
                      "] in text " + std::to_string(i + 1) + " (" + modes[i].what + ")" +
                      LineOfFile(textio::last_read_line(i + 1), InputName()) +
                      ", which takes \"" + modes[i].first + "\" or \"" + modes[i].second + "\"";
    }
  }
  if (!unrecognized.empty()) {
    InputError("Error: unrecognized simulation mode" + unrecognized + " (in capitals)");
  }

  textio::write_fmt(ListUnit(),
                    R"f((/, /, /, /, 11X, "S I M U L A T I O N   M O D E   ", "O P T I O N S", /))f");
  // Steady transport needs a steady flow field. The reverse, steady flow with time-dependent
  // transport, is accepted.
  if (rp.KSTTRA == 1 && rp.KSTFLO != 1) {
    InputError("Error: steady state transport(CSSTRA=\"STEADY\" requires CSSFLO=\"STEADY\"");
  }
  WriteModeLines();
  WriteControlNumbers(NOBSIN);
}
