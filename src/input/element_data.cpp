// Data set 15: the element data.
//   15A  the scale factors;
//   15B  one line per element: number, zone, principal permeabilities,
//        orientation angles, longitudinal and transverse dispersivities,
//        with the (optionally random) scaling of the permeabilities and the
//        permeability tensor of every element;
//   15C  a dispersivity multiplier per species;
//   15D  the bulk thermal-conductivity law and element values of the solid
//        conductivity.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/file_units.h"
#include "model/modules.h"
#include "input/input_utils.h"
#include "input/numbered_lists.h"
#include "input/property_sections.h"
#include "input/random_numbers.h"
#include "input/zones.h"

namespace {

// Output units opened together in DrawElementRandomNumbers: the first receives the random numbers
// themselves, the second the permeabilities left after scaling. ReadOwnElementRecord writes to the
// second without opening it, so the draw has to come before the element lines are read.
constexpr int kRandomNumberUnit = 519;
constexpr int kRandomPermeabilityUnit = 520;
static_assert(IsFixedUnitFrom20(kRandomNumberUnit) && IsFixedUnitFrom20(kRandomPermeabilityUnit));

// Scale factors of data set 15A, in their input order.  3-D: maximum,
// middle, minimum permeability; angles 1, 2, 3; longitudinal dispersivity
// maximum, middle, minimum; transverse dispersivity maximum, middle,
// minimum.  2-D: maximum, minimum permeability; angle; longitudinal maximum,
// minimum; transverse maximum, minimum.
using ElementScale = std::array<double, 12>;
// The same factors as written, for messages.
using ElementScaleTexts = std::array<std::string, 12>;

// How many entries of ElementScale are in use. In 2-D the last five stay at zero and mean nothing,
// so loops over the factors stop here and not at the array size.
int FactorCount() { return ThreeD() ? 12 : 7; }

std::string On15B(int i) { return OnLine(i, "15B"); }

// ----------------------------------------------------------- data set 15A ---

ElementScale ReadElementScale(ElementScaleTexts& texts) {
  const RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet("15A", inp);
  FixedText<10> keyword;
  ElementScale f{};
  {
    // Keyword and factors are taken by one list read, and the span limits it to the 12 or 7
    // factors the dimension needs.
    textio::ListRead in(inp);
    in >> keyword >> std::span<double>(f.data(), static_cast<std::size_t>(FactorCount()));
    CheckRead(in.finish(), "Error specifying elementwise multiplier data");
  }
  // The texts are picked up before another read on the unit can replace them. Item 1 is the
  // keyword, so factor j is item j + 2: the first factor, j = 0, is item 2.
  for (int j = 0; j < FactorCount(); ++j) {
    texts[static_cast<std::size_t>(j)] = textio::last_read_text(j + 2);
  }
  if (!(keyword == "ELEMENT")) {
    InputError("Error: Dataset 15A must begin with the word \"ELEMENT\"");
  }
  // A random factor 1 + a r with |a| of 1 or more could make a permeability
  // zero or negative.  With a zone file the element lines carry no
  // permeabilities, so the amplitude is not used.
  if (!TervaZoneModule::ZoneFileListed() && static_cast<int>(rp.CONTROL(4)) == 1 &&
      !(std::abs(rp.CONTROL(5)) < 1.0)) {
    // Written as a negated comparison, the test also sends a NaN amplitude here. With the
    // amplitude inside the limits and r from -1 to 1 the factor stays positive: 0.5 and r = -1
    // give 1 - 0.5 = 0.5.
    InputError("Error: amplitude of the random permeability perturbation (CONTROL(5) of ET.INP) [" +
               std::string(RealToStr(rp.CONTROL(5)).stripped()) + "] must lie between -1 and 1");
  }
  return f;
}

// ----------------------------------------------------------- data set 15B ---

void WriteElementHeader() {
  const int lst = ListUnit();
  if (ThreeD()) {
    textio::write_fmt(
        lst,
        R"f(("1", /, /, 11X, "E L E M E N T   I N F O R M A T I O N", /, /, 11X, "ELEMENT", 4X, )f"
        R"f("MAXIMUM", 9X, "MIDDLE", 10X, "MINIMUM", 9X, "ANGLE1", 9X, "ANGLE2", 9X, "ANGLE3", 7X, )f"
        R"f("LONGITUDINAL", 5X, "LONGITUDINAL", 5X, "LONGITUDINAL", 5X, "TRANSVERSE", 6X, )f"
        R"f("TRANSVERSE", 6X, "TRANSVERSE", 6X, "TRANSVERSE", 6X, "TRANSVERSE", 6X, "TRANSVERSE", )f"
        R"f(/, 22X, "PERMEABILITY", 4X, "PERMEABILITY", 4X, "PERMEABILITY", 2X, "(IN DEGREES)", 3X, )f"
        R"f("(IN DEGREES)", 3X, "(IN DEGREES)", 3X, "DISPERSIVITY", 5X, "DISPERSIVITY", 5X, )f"
        R"f("DISPERSIVITY", 5X, "DISPERSIVITY_1", 2X, "DISPERSIVITY_1", 2X, "DISPERSIVITY_1", 2X, )f"
        R"f("DISPERSIVITY_2", 2X, "DISPERSIVITY_2", 2X, "DISPERSIVITY_2", /))f");
  } else {
    textio::write_fmt(
        lst,
        R"f(("1", /, /, 11X, "E L E M E N T   I N F O R M A T I O N", /, /, 11X, "ELEMENT", 4X, )f"
        R"f("MAXIMUM", 9X, "MINIMUM", 12X, "ANGLE BETWEEN", 3X, "LONGITUDINAL", 3X, )f"
        R"f("LONGITUDINAL", 5X, "TRANSVERSE", 5X, "TRANSVERSE", /, 22X, "PERMEABILITY", 4X, )f"
        R"f("PERMEABILITY", 4X, "+X-DIRECTION AND", 3X, "DISPERSIVITY", 3X, "DISPERSIVITY", 3X, )f"
        R"f("DISPERSIVITY", 3X, "DISPERSIVITY", /, 50X, "MAXIMUM PERMEABILITY", 3X, )f"
        R"f(" IN MAX-PERM", 3X, " IN MIN-PERM", 3X, " IN MAX-PERM", 3X, " IN MIN-PERM", /, 58X, )f"
        R"f("(IN DEGREES)", 3X, "   DIRECTION", 3X, "   DIRECTION", 3X, "   DIRECTION", 3X, )f"
        R"f("   DIRECTION"))f");
  }
  // Labels the zone number that the element lines carry under KUNSAT 1; it sits on a line of its
  // own below the column titles.
  if (gRunParameters.KUNSAT == 1) textio::write_fmt(lst, R"f((14X, "REGION"))f");
  textio::write_fmt(lst, "(/)");
}

// One line of the element table: with the element's zone (region form) or
// without it.
void WriteElementLine(int e, int zone, const ElementZoneRecord& r, bool withZone) {
  const int lst = ListUnit();
  if (ThreeD()) {
    // Shared tail of both layouts; its last parenthesis closes the one opened in the prefix below.
    // The counts 3 + 3 + 9 match the 15 values. Both prefixes are 20 columns wide (3+9+1+5+2 and
    // 9+9+2), so the values line up with or without a zone number.
    const std::string values = "3(E14.5, 2X), 3(F10.3, 5X), 9(E14.5, 2X))";
    const double v[] = {r.PMAX,  r.PMID,  r.PMIN,  r.ANGLE1, r.ANGLE2, r.ANGLE3, r.ALMAX, r.ALMID,
                        r.ALMIN, r.ATMAX, r.ATMID, r.ATMIN,  r.AT2MAX, r.AT2MID, r.AT2MIN};
    if (withZone) {
      textio::write_fmt(lst, "(3X, I9, 1X, I5, 2X, " + values, e, zone, std::span<const double>(v));
    } else {
      textio::write_fmt(lst, "(9X, I9, 2X, " + values, e, std::span<const double>(v));
    }
    return;
  }
  // Same scheme for 2-D, where 2 + 5 matches the seven values: two permeabilities, then the angle
  // and four dispersivities, all five in F10.3.
  const std::string values = "2(E14.5, 2X), 5X, 5(F10.3, 5X))";
  const double v[] = {r.PMAX, r.PMIN, r.ANGLEX, r.ALMAX, r.ALMIN, r.ATMAX, r.ATMIN};
  if (withZone) {
    textio::write_fmt(lst, "(3X, I9, 1X, I5, 2X, " + values, e, zone, std::span<const double>(v));
  } else {
    textio::write_fmt(lst, "(9X, I9, 2X, " + values, e, std::span<const double>(v));
  }
}

// Reads element e's principal values, angles and dispersivities from its
// 15B line into its own zone record and scales them; the permeabilities by
// the scaling mode of ET.INP, with r the random number of the line.
void ReadOwnElementRecord(int e, int i, const ElementScale& f, const ElementScaleTexts& texts,
                          double r) {
  const RunParameters& rp = gRunParameters;
  TervaZoneModule::Data& zm = gTervaZoneModule;
  ElementZoneRecord& z = zm.ElementZone(e);
  // Makes the element its own zone, so code that looks up a record through ElemZoneNo works the
  // same with and without a zone file. Scaling in place is possible because no other element
  // shares this record.
  zm.ElemZoneNo(e) = e;
  const int inp = InputUnit();
  const std::string message = "Error specifying elementwise data" + On15B(i);
  int number = 0;
  int zoneValue = 0;  // read and discarded: the element is its own zone
  // Pointers to the permeabilities and to the other values, in the order of
  // the scale factors.
  std::vector<double*> permeabilities, others;
  // The element number is read once more as the first item, only to get to the values behind it;
  // the caller already has it as e. The names in the list follow the items one for one and have to
  // be changed together with them.
  if (ThreeD()) {
    CheckLineRead(ReadLineOnly(inp, number, zoneValue, z.PMAX, z.PMID, z.PMIN, z.ANGLE1, z.ANGLE2,
                               z.ANGLE3, z.ALMAX, z.ALMID, z.ALMIN, z.ATMAX, z.ATMID, z.ATMIN),
                  message,
                  {"the element number", "the zone", "kmax", "kmid", "kmin", "angle1", "angle2",
                   "angle3", "almax", "almid", "almin", "atmax", "atmid", "atmin"});
    // Joined end to end, the two lists must give the order of the factors in data set 15A: 3 + 9 =
    // 12 here, 2 + 5 = 7 in 2-D. A value out of place would be multiplied by another value's
    // factor and reported under another name.
    permeabilities = {&z.PMAX, &z.PMID, &z.PMIN};
    others = {&z.ANGLE1, &z.ANGLE2, &z.ANGLE3, &z.ALMAX, &z.ALMID,
              &z.ALMIN,  &z.ATMAX,  &z.ATMID,  &z.ATMIN};
  } else {
    CheckLineRead(ReadLineOnly(inp, number, zoneValue, z.PMAX, z.PMIN, z.ANGLEX, z.ALMAX, z.ALMIN,
                               z.ATMAX, z.ATMIN),
                  message,
                  {"the element number", "the zone", "kmax", "kmin", "angle", "almax", "almin",
                   "atmax", "atmin"});
    permeabilities = {&z.PMAX, &z.PMIN};
    others = {&z.ANGLEX, &z.ALMAX, &z.ALMIN, &z.ATMAX, &z.ATMIN};
  }

  // Mode 0 applies the factor alone, mode 1 the factor and the random perturbation, and under
  // other modes the permeabilities stay as read. In mode 1 a value of 1.0E-10 with factor 2,
  // CONTROL(5) = 0.5 and r = -0.4 becomes 1.0E-10 * 2 * 0.8 = 1.6E-10.
  const int scaling = static_cast<int>(rp.CONTROL(4));
  std::size_t j = 0;
  for (double* p : permeabilities) {
    if (scaling == 0) {
      *p *= f[j];
    } else if (scaling == 1) {
      *p = *p * f[j] * (1.0 + rp.CONTROL(5) * r);
    }
    // Advances even when the mode leaves the permeability alone, because the loop over the other
    // values goes on from this index.
    ++j;
  }
  // One record per element line, in the order of the lines and not of the element numbers, and in
  // every scaling mode. It holds three values in 3-D and two in 2-D.
  std::vector<double> scaled;
  for (const double* p : permeabilities) scaled.push_back(*p);
  textio::write_fmt(kRandomPermeabilityUnit, "(3(E15.7))", scaled);
  // Continues with j at the first factor after the permeabilities, 3 in 3-D or 2 in 2-D. Angles
  // and dispersivities are scaled in every mode, unlike the permeabilities.
  for (double* v : others) *v *= f[j++];

  // Permeabilities and dispersivities, as scaled, cannot be negative; each
  // is named as written, with its line.
  static constexpr std::array<const char*, 12> kNames3D = {
      "kmax", "kmid", "kmin", nullptr, nullptr, nullptr,
      "almax", "almid", "almin", "atmax", "atmid", "atmin"};
  // A null name marks an angle, which may be negative and is left out of the check below.
  static constexpr std::array<const char*, 7> kNames2D = {"kmax",  "kmin",  nullptr, "almax",
                                                          "almin", "atmax", "atmin"};
  const std::span<const char* const> names =
      ThreeD() ? std::span<const char* const>(kNames3D) : std::span<const char* const>(kNames2D);
  // Value k as written, with its line and the factor that scales it: data
  // set 15A's, for the permeabilities only under CONTROL(4) 0 or 1 (with 1
  // times the random perturbation).  The unit has read nothing since the
  // line.
  const auto written = [&](std::size_t k) {
    const bool permeability = k < permeabilities.size();
    // Rebuilds the factor that was really applied, so that the message explains how the written
    // number became the rejected one. It has to follow the same case distinction as the scaling
    // loop above.
    double factor = f[k];
    std::string factorName = "its factor of data set 15A";
    if (permeability && scaling == 1 && rp.CONTROL(5) != 0.0) {
      factor *= 1.0 + rp.CONTROL(5) * r;
      factorName += " and the random perturbation, together";
    } else if (permeability && scaling != 0 && scaling != 1) {
      // Under other modes the permeability was not scaled, so the message must not blame the
      // factor of data set 15A.
      factor = 1.0;
    }
    // An unchanged factor is quoted as the user typed it. A combined one appears nowhere in the
    // input and is formatted from its value: factor 2 with perturbation 0.8 is shown as the number
    // 1.6.
    const std::string factorText =
        factor == f[k] ? texts[k] : std::string(RealToStr(factor).stripped());
    // Items 1 and 2 of the line are the element number and the zone, so value k, counted from 0,
    // is item k + 3: kmax is item 3.
    return LineValue(static_cast<int>(k) + 3, factor, factorText, factorName);
  };
  for (std::size_t k = 0; k < names.size(); ++k) {
    const double value = k < permeabilities.size() ? *permeabilities[k]
                                                   : *others[k - permeabilities.size()];
    // The null test comes first because the letters of the name are looked at below. Zero is
    // accepted.
    if (names[k] == nullptr || !(value < 0.0)) continue;
    // The second letter separates the dispersivities: "al" names are longitudinal, the remaining
    // "at" names transverse.
    const std::string kind = k < permeabilities.size() ? "permeability"
                             : names[k][0] == 'a' && names[k][1] == 'l'
                                 ? "longitudinal dispersivity"
                                 : "transverse dispersivity";
    ScaledValueError(kind + " " + names[k], written(k), "element " + std::to_string(e), value,
                     "0 or more");
  }
}

// Reads the NE element lines; returns the number of zone changes along them.
int ReadElementLines(const ElementScale& f, const ElementScaleTexts& texts,
                     std::span<const double> random) {
  const RunParameters& rp = gRunParameters;
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const bool zoneFile = TervaZoneModule::ZoneFileListed();
  const int inp = InputUnit();
  EveryNumberOnce lines("element", "NE", rp.NE, "15B");
  // Counts runs of equal zone numbers along the lines, so it starts at 1 for the first run. Zones
  // 1, 1, 2, 1 give 3, not 2, since a zone that comes back begins a new run.
  int changes = 1;
  int previousZone = 0;
  for (int i = 1; i <= rp.NE; ++i) {
    // The element number comes from the line, so i is the position in the input and e the element.
    // Records are addressed by e, line numbers in messages by i.
    const int e = lines.Read(i);
    if (zoneFile) {
      int number = 0;
      CheckLineRead(ReadLineOnly(inp, number, zm.ElemZoneNo(e)),
                    "Error specifying elementwise data" + On15B(i),
                    {"the element number", "the zone"});
      // The zone number is checked before it is used as an index into the zone records below.
      CheckZoneNumber(zm.ElemZoneNo(e), rp.ElemZones, "element", "element", e, On15B(i));
    } else {
      ReadOwnElementRecord(e, i, f, texts, random[static_cast<std::size_t>(i - 1)]);
    }
    // Both branches have set ElemZoneNo(e) by now, from the line or to e itself.
    const int zone = zm.ElemZoneNo(e);
    if (i > 1 && zone != previousZone) ++changes;
    previousZone = zone;

    ElementZoneRecord& z = zm.ElementZone(zone);
    // With a zone file the record may be shared by many elements, so it is only printed: neither
    // the factors of data set 15A nor the random numbers are applied to it here. In 3-D the line
    // is printed only under KUNSAT 1.
    if (zoneFile) {
      if (rp.CELMNT == 1 && (!ThreeD() || rp.KUNSAT == 1)) WriteElementLine(e, zone, z, true);
      continue;
    }
    // Follows the scaling in ReadOwnElementRecord, so what is derived rests on the scaled values,
    // and precedes the printing of the record.
    DeriveElementZoneValues(z, ThreeD());
    if (rp.CELMNT == 1) WriteElementLine(e, zone, z, rp.KUNSAT == 1);
  }
  return changes;
}

// Stands in for the element table when its printing is switched off; ReadElementData calls it only
// without a zone file.
void WriteElementScaleFactors(const ElementScale& f) {
  // The common start ends after the first factor with the parenthesis still open; each branch adds
  // its remaining factors and closes it. That makes 1 + 14 descriptors in 3-D and 1 + 6 in 2-D,
  // equal to the number of values passed.
  std::string layout =
      R"f((/, /, /, /, 11X, "E L E M E N T   I N F O R M A T I O N", /, /, 16X, )f"
      R"f("PRINTOUT OF ELEMENT PERMEABILITIES AND DISPERSIVITIES ", "CANCELLED.", /, /, 16X, )f"
      R"f("SCALE FACTORS :", /, 33X, E15.4, 5X, "MAXIMUM ", "PERMEABILITY FACTOR", /, )f";
  if (ThreeD()) {
    layout +=
        R"f(33X, E15.4, 5X, "MIDDLE PERMEABILITY ", "FACTOR ", /, 33X, E15.4, 5X, )f"
        R"f("MINIMUM PERMEABILITY FACTOR", /, 33X, E15.4, 5X, "ANGLE1 FACTOR", /, 33X, E15.4, 5X, )f"
        R"f("ANGLE2 FACTOR", /, 33X, E15.4, 5X, "ANGLE3 FACTOR", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR LONGITUDINAL DISPERSIVITY IN ", "MAX-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR LONGITUDINAL ", "DISPERSIVITY IN MID-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR ", "FOR LONGITUDINAL DISPERSIVITY IN MIN-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR TRANSVERSE DISPERSIVITY_1 IN ", "MAX-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR TRANSVERSE ", "DISPERSIVITY_1 IN MID-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR", " FOR TRANSVERSE DISPERSIVITY_1 IN MIN-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR TRANSVERSE DISPERSIVITY_2 IN ", "MAX-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR FOR TRANSVERSE ", "DISPERSIVITY_2 IN MID-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
        R"f("FACTOR", " FOR TRANSVERSE DISPERSIVITY_2 IN MIN-PERM DIRECTION"))f";
    // The second transverse dispersivities are copies of the first: their
    // factors are shown again.
    std::array<double, 15> shown{};
    std::copy(f.begin(), f.end(), shown.begin());
    // Entries 9 to 11, the transverse factors, go again into 12 to 14.
    std::copy(f.begin() + 9, f.end(), shown.begin() + 12);
    textio::write_fmt(ListUnit(), layout, std::span<const double>(shown));
    return;
  }
  layout +=
      R"f(33X, E15.4, 5X, "MINIMUM PERMEABILITY ", "FACTOR", /, 33X, E15.4, 5X, )f"
      R"f("ANGLE FROM +X TO MAXIMUM DIRECTION", " FACTOR", /, 33X, E15.4, 5X, )f"
      R"f("FACTOR FOR LONGITUDINAL DISPERSIVITY", " IN MAX-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
      R"f("FACTOR FOR LONGITUDINAL DISPERSIVITY IN MIN-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
      R"f("FACTOR FOR TRANSVERSE DISPERSIVITY", " IN MAX-PERM DIRECTION", /, 33X, E15.4, 5X, )f"
      R"f("FACTOR FOR TRANSVERSE DISPERSIVITY IN MIN-PERM DIRECTION"))f";
  // Only the first seven entries are factors in 2-D.
  textio::write_fmt(ListUnit(), layout, std::span<const double>(f.data(), 7));
}

// ----------------------------------------------------------- data set 15C ---

void ReadDispersivityMultipliers() {
  const RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  // With a single species the data set is not read at all, and DISPMULT keeps the values it
  // already has.
  if (rp.NSPEC < 2) return;
  const int inp = InputUnit();
  const int lst = ListUnit();
  StartDataSet("15C", inp);
  // The callbacks supply, in turn, the message for an unreadable species number, the reading of
  // one entry, and the handling of a number beyond NSPEC, which is a warning here and not an input
  // error.
  ReadNumberedList(
      rp.NSPEC, [](int) { return "Error specifying species number for dispersivity multiplier"; },
      [&](int k, int) {
        int number = 0;
        CheckRead(textio::read_list(inp, number, ini.DISPMULT(k)),
                  "Error specifying species number for dispersivity multiplier for species" +
                      MessageNumber(k) + " [" + TrimmedSpeciesName(k) + "]",
                  {"the species number", "the multiplier"});
        // It scales every dispersivity of the species.
        if (ini.DISPMULT(k) < 0.0) {
          // Item 2 of the entry is the multiplier; its text and line are quoted as they stand in
          // the input. A multiplier of 0 is accepted.
          InputError("Error: dispersivity multiplier [" + textio::last_read_text(2) +
                     "] of species " + std::to_string(k) + " [" + TrimmedSpeciesName(k) +
                     "] must not be below 0" +
                     LineOfFile(textio::last_read_line(2), InputName()));
        }
      },
      [&](int k) {
        textio::write_fmt(
            lst,
            R"f((/, /, 2X, "W A R N I N G", /, 2X, "ERROR IN DATASET 15C", /, 2X, )f"
            R"f("SPECIES", 1X, I3, 1X, "EXCEEDS THE TOTAL NUMBER OF SPECIES", " [", )f"
            R"f(1X, I3, 1X, "] SPECIFIED IN DATASET 3", /, 2X, )f"
            R"f("I G N O R I N G  E N T R Y"))f",
            k, rp.NSPEC);
      },
      true);

  // The names are collected first so that the strings exist for as long as the argument list built
  // from them is in use.
  std::vector<std::string> names;
  for (int m = 1; m <= rp.NSPEC; ++m) names.push_back(SpeciesName(m));
  std::vector<textio::Arg> values;
  for (int m = 1; m <= rp.NSPEC; ++m) {
    // Three values per species, matching the I10, A10 and E15.8 of the last group in the format.
    // Species without an entry are listed too, with the multiplier already stored for them.
    values.insert(values.end(), {m, names[static_cast<std::size_t>(m - 1)], ini.DISPMULT(m)});
  }
  WriteRecords(
      R"f((/, /, 2X, "D I S P E R S I V I T Y  M U L T I P L I E R", /, /, 2X, )f"
      R"f("ALL DISPERSIVITY VALUES FOR A GIVEN SPECIES", /, 2X, )f"
      R"f("[MIN, MAX, AND MID] SPECIFIED IN DATASET 15B", /, 2X, )f"
      R"f("FOR EACH ELEMENT ARE MULTIPLIED BY THE", /, 2X, "DISPERSIVITY MULTIPLIER", /, )f"
      R"f(/, 2X, "   SPECIES", 2X, "NAME      ", 2X, 5X, "MULTIPLER", /, 48("-"), /, )f"
      R"f(1(2X, I10, 2X, A10, 2X, E15.8)))f",
      values);
}

// ----------------------------------------------------------- data set 15D ---

void WriteSolidConductivities() {
  const RunParameters& rp = gRunParameters;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  textio::write_fmt(ListUnit(),
                    R"f((/, /, /, /, 52X, "  E N E R G Y  T R A N S P O R T  ", /, 55X, )f"
                    R"f("  L A M B D A  S O L I D  ", /, 132("-")))f");
  textio::write_fmt(ListUnit(), R"f((/, /, 132("-"), /, /, 2X, 5(6X, "NODE", 16X)))f");
  // Five elements a line.
  static const textio::Format row("(2X, 5(1X, I9, 1X, E15.8))");
  std::vector<textio::Arg> values;
  for (int e = 1; e <= rp.NE; ++e) {
    // The value is looked up through the zone, so elements that share a zone show the same
    // conductivity.
    values.insert(values.end(), {e, zm.ElementZone(zm.ElemZoneNo(e)).SLAMBDA});
    // Each element adds two arguments, so 10 make a full line of five; the last element flushes
    // what is left. Twelve elements give lines of 5, 5 and 2.
    if (values.size() == 10 || e == rp.NE) {
      textio::write_args(ListUnit(), row, values);
      values.clear();
    }
  }
}

// The sign of SIGMAS works as a switch and its size as the default: -3.5 first gives 3.5 to all
// the element records and then has data set 15D read, whose lines replace the value for the
// elements they name.
void ReadSolidConductivities() {
  RunParameters& rp = gRunParameters;
  TervaZoneModule::Data& zm = gTervaZoneModule;
  const bool zoneFile = TervaZoneModule::ZoneFileListed();
  if (!zoneFile) {
    // Has to come before the element lines are read, or it would overwrite them. With a zone file
    // the records are left as they are.
    for (ElementZoneRecord& z : zm.ElementZone) z.SLAMBDA = std::abs(rp.SIGMAS);
  }
  // A negative SIGMAS asks for element values; solute-only runs have
  // SIGMAS 0 by now.
  if (rp.SIGMAS < 0.0 && (rp.ME == 0 || rp.ME == +1)) {
    const int inp = InputUnit();
    StartDataSet("15D", inp);
    FixedText<10> law;
    CheckRead(textio::read_list(inp, law),
              "Error specifying bulk thermal conductivity equation type");
    if (law == "AVERAGE" || law == "average") {
      rp.AverageConductivity = true;
      textio::write_fmt(ListUnit(), "(/, /, A, /, /)",
                        "Volumetric Average Bulk Thermal Conductivity Equation Used for Heat "
                        "Transport Equation");
    } else if (law == "GEOMETRIC" || law == "geometric") {
      rp.AverageConductivity = false;
      textio::write_fmt(ListUnit(), "(/, /, A, /, /)",
                        "Geometric Mean Bulk Thermal Conductivity Equation Used for Heat "
                        "Transport Equation");
    } else {
      // Going back one line lets the list below read it as its first entry. AverageConductivity
      // keeps the value it had before.
      textio::backspace(inp);  // no law given: the line is an element line
    }
    int comments = 0;
    SKIPCM(inp, comments);

    // Counts the accepted entries, so the table is printed only if at least one line was given.
    // Lines passed over because of a zone file count as well.
    int lines = 0;
    ReadNumberedList(
        rp.NE,
        [](int) {
          return "Error specifying element number for lambda modification.  Confirm that CEQ is "
                 "either \"AVERAGE\" or \"GEOMETRIC\"";
        },
        [&](int e, int) {
          ++lines;
          const std::string message = "Error specifying solid thermal conductivity of element [" +
                                      MessageNumber(e) + "] in Data Set 15D";
          int number = 0;
          if (zoneFile) {
            // The zones' conductivities come from the zone file: the line is
            // passed over.
            CheckRead(textio::read_list(inp, number), message);
            return;
          }
          // Relies on data set 15B having been read: without a zone file it set ElemZoneNo(e) to
          // e, so the line changes this element alone.
          CheckRead(textio::read_list(inp, number, zm.ElementZone(zm.ElemZoneNo(e)).SLAMBDA),
                    message, {"the element number", "the conductivity"});
        },
        [&](int e) { NumberExceedsCount("element", e, "NE", rp.NE); });
    if (lines > 0) WriteSolidConductivities();
  }
  // Done last, because the fill and the test above still need the value. Clearing it earlier would
  // set the conductivities to zero and leave data set 15D unread in a run with ME 0.
  if (rp.ME == 0) rp.SIGMAS = 0.0;
}

}  // namespace

// Returns one number per element line, drawn whatever the scaling mode, and opens both output
// files. It must run before ReadElementData, which takes the numbers and writes to the second
// file.
std::vector<double> DrawElementRandomNumbers() {
  const int ne = gRunParameters.NE;
  OpenFormattedFile(kRandomNumberUnit, "RANDOM_NUMBER.DAT", "NEW");
  OpenFormattedFile(kRandomPermeabilityUnit, "RANDOM_PERMEABILITY.DAT", "NEW");
  UniformRandom generator;
  // A negative count would turn into a huge size when converted, so it is raised to 0 first.
  std::vector<double> r(static_cast<std::size_t>(std::max(ne, 0)));
  for (double& value : r) {
    // Stretches a number from 0 to 1 over the range -1 to 1: 0.25 becomes -0.5 and 0.5 becomes 0.
    // The perturbation can thus lower a permeability as well as raise it.
    value = 2.0 * generator.Next() - 1.0;
    textio::write_list(kRandomNumberUnit, value);
  }
  return r;
}

// Reads the parts in the order they have in the input: factors, element lines, multipliers,
// conductivities. Each part starts reading where the one before stopped, so the calls cannot be
// exchanged. Without a zone file, random must hold at least NE numbers, since it is indexed by
// line without a check.
void ReadElementData(std::span<const double> random) {
  const RunParameters& rp = gRunParameters;
  ElementScaleTexts texts;
  const ElementScale f = ReadElementScale(texts);
  // The titles have to be out before ReadElementLines, which prints each table line as it reads
  // the element.
  if (rp.CELMNT == 1) WriteElementHeader();
  StartDataSet("15B", InputUnit());
  const int changes = ReadElementLines(f, texts, random);
  // With the table switched off, a summary takes its place. It comes after the element lines
  // because the region count is known only then; the factors are left out with a zone file, where
  // they were not applied.
  if (rp.CELMNT == 0) {
    if (!TervaZoneModule::ZoneFileListed()) WriteElementScaleFactors(f);
    if (rp.KUNSAT == 1) WriteRegionCount(changes, "ELEMENTS");
  }
  ReadDispersivityMultipliers();
  ReadSolidConductivities();
}
