// The result pages of the listing.
#include <span>
#include <string>
#include <string_view>

#include "output/output.h"
#include "output/result_common.h"

namespace {

// Writes a table of numbered values under its heading: the heading layout
// (its text lines, up to the line before the column titles), the column
// titles, then five (number, value) pairs a line.
void WriteTable(std::string_view heading, std::string_view column, std::span<const double> values,
                const std::string_view text = {}, int species = 0) {
  const int unit = ListingUnit();
  // The heading arrives as a bare run of format items, so the outer parentheses are added here and
  // nowhere else. A heading that brought its own would unbalance the layout.
  std::string layout = "(";
  layout.append(heading).append(", /, /, 2X, 5(").append(column).append("))");
  // Species numbers start at 1, so 0 marks a table whose heading has no data items. A species
  // heading holds an I3 and an A, filled in that order by the number and the name.
  if (species > 0) {
    textio::write_fmt(unit, layout, species, text);
  } else {
    textio::write_fmt(unit, layout);
  }
  static const textio::Format kPairs("(2X, 5(1X, I9, 1X, E15.8))");
  const int n = static_cast<int>(values.size());
  // Seven values give two lines, starting at 1 and 6. With no values the heading still prints and
  // no rows follow.
  for (int first = 1; first <= n; first += 5) {
    textio::Arg line[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int count = 0;
    for (int i = first; i <= n && i < first + 5; ++i) {
      line[count++] = i;
      line[count++] = values[static_cast<std::size_t>(i - 1)];
    }
    // Only the filled part of the array is passed, so a short last line ends after its last pair:
    // with seven values the second line has a count of 4, which is two pairs.
    textio::write_args(unit, kPairs, std::span<const textio::Arg>(line, count));
  }
}

// Both column titles are 26 characters wide (6 + 4 + 16 and 3 + 7 + 16), the width of one pair in
// the row layout (1 + 9 + 1 + 15). Changing one width without the others shifts the titles off
// their columns.
constexpr std::string_view kNodeColumn = "6X, \"NODE\", 16X";
constexpr std::string_view kElementColumn = "3X, \"ELEMENT\", 16X";

void NodeTable(std::string_view heading, std::span<const double> values) {
  WriteTable(heading, kNodeColumn, values);
}

constexpr std::string_view kPressureHeading = "/, /, /, 11X, \"P  R  E  S  S  U  R  E\"";
constexpr std::string_view kSaturationHeading =
    "/, /, /, 11X, \"S  A  T  U  R  A  T  I  O  N\"";

// The three velocity tables; `title` is the first text line.
void VelocityTables(std::string_view title, const RealVector& VELMAG, const RealVector& VELANG1,
                    const RealVector& VELANG2) {
  // The title is pasted in as format source, so it must carry its own double quotes, as
  // kVelocityTitle does. The trailing comma leaves room for the line that names the quantity.
  const std::string head = "/, /, /, 11X, " + std::string(title) + ", /, /, 11X, ";
  WriteTable(head + "\"M A G N I T U D E   AT CENTROID OF ELEMENT\"", kElementColumn,
             VELMAG.span());
  WriteTable(head +
                 "\"A N G L E 1   AT CENTROID OF ELEMENT, IN DEGREES FROM \", "
                 "\"+X-AXIS TO PROJECTION OF FLOW DIRECTION IN XY-PLANE\"",
             kElementColumn, VELANG1.span());
  WriteTable(head +
                 "\"A N G L E 2   AT CENTROID OF ELEMENT, IN DEGREES FROM \", "
                 "\"XY-PLANE TO FLOW DIRECTION\"",
             kElementColumn, VELANG2.span());
}

constexpr std::string_view kVelocityTitle = "\"F  L  U  I  D     V  E  L  O  C  I  T  Y\"";

// Starts the page with either the time step heading or the initial conditions heading. The latter
// appears just at step 0, and then only if KSTFLO is not 2 and KSTTRA is not 1; step 0 with KSTFLO
// at 2 is headed as time step 0.
void Heading(int KEND) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& s = gInitialStorage;
  const int unit = ListingUnit();
  if (rp.ISTEP > 0 || rp.KSTFLO == 2 || rp.KSTTRA == 1) {
    textio::write_fmt(unit,
                      "(\"1\", /, /, 11X, \"RESULTS FOR TIME STEP \", I4, /, 11X, "
                      "\"_______ ___ ____ ____ ____\")",
                      rp.ISTEP);
    // With a limit of one iteration there is no convergence to report, so the page heading ends
    // here.
    if (rp.ITRMAX == 1) return;
    // A negative KEND is the mark of a step that did not converge; LSTSOL reads it the same way.
    if (KEND >= 0) {
      textio::write_fmt(unit, "(/, 11X, \"CONVERGED AFTER \", I3, \" ITERATIONS\")", rp.ITPIC);
    } else {
      textio::write_fmt(unit, "(/, 11X, \"N O T  CONVERGED AFTER \", I3, \" ITERATIONS\")",
                        rp.ITPIC);
    }
    textio::write_fmt(unit,
                      "(/, 11X, \"MAXIMUM P CHANGE FROM PREVIOUS ITERATION \", E14.5, "
                      "\" AT NODE \", I9)",
                      rp.DPMAX, rp.NDPMAX);
    for (int k = 1; k <= rp.NSPEC; ++k) {
      textio::write_fmt(unit,
                        "(/, 11X, \"[SPECIES \", I3, \"] - \", A, \" - MAXIMUM CHANGE \", "
                        "\"FROM PREVIOUS ITERATION \", E14.5, \" AT NODE \", I9)",
                        k, s.SPCNAM(k).stripped(), s.UCHMAX(k), s.UCHNOD(k));
    }
    return;
  }
  // The leading "1" is the Fortran carriage control character for a new page.
  textio::write_fmt(unit,
                    "(\"1\", /, /, /, /, 11X, \"I N I T I A L   C O N D I T I O N S\", /, 11X, "
                    "\"___________________________________\")");
  if (rp.KSTART <= 0) {
    textio::write_fmt(unit,
                      "(/, /, 11X, \"INITIAL CONDITIONS RETRIEVED FROM STORAGE \", "
                      "\"ON UNIT fICS.\")");
  }
}

// The table of species k's values; `steady` chooses the steady-state wording.
void SpeciesTable(int k, bool steady, const RealArray& UVEC) {
  const RunParameters& rp = gRunParameters;
  const bool energy = k == rp.KENRGY;
  std::string heading;
  if (steady) {
    heading = energy ? "/, /, /, 11X, \"S  T  E  A  D  Y  -  S  T  A  T  E     T  E  M  P\", "
                       "\"  E  R  A  T  U  R  E\""
                     : "/, /, /, 11X, \"S  T  E  A  D  Y  -  S  T  A  T  E     C  O  N  C\", "
                       "\"  E  N  T  R  A  T  I  O  N\"";
    // The I3 and the A added to either wording are what WriteTable fills with the species number
    // and name, so their order must match its call.
    heading += ", /, 11X, \"S P E C I E S [\", I3, \"]\", /, 11X, A";
  } else {
    heading = energy ? "/, /, /, 11X, \"T  E  M  P  E  R  A  T  U  R  E\", /, 17X"
                     : "/, /, /, 11X, \"C  O  N  C  E  N  T  R  A  T  I  O  N\", /, 20X";
    heading += ", \"S P E C I E S [\", I3, \"]\", /, 22X, A";
  }
  WriteTable(heading, kNodeColumn, UVEC.column(k), gInitialStorage.SPCNAM(k).stripped(), k);
}

}  // namespace

// Writes one set of result pages, heading first. ML restricts the output: 2 leaves out pressure,
// saturation and the velocities printed with them, 1 leaves out the species. A negative KEND lifts
// both restrictions, so a step that failed to converge is listed with its pressures, where KSTFLO
// is 0, and its species.
void LSTSOL(int ML, int KEND, const RealVector& PVEC, const RealArray& UVEC,
            const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
            const RealVector& SW) {
  const RunParameters& rp = gRunParameters;
  const int unit = ListingUnit();
  Heading(KEND);

  // At step 0 with steady flow the page holds just the pressures, and the saturations if KUNSAT is
  // set. The return keeps the time block and the species off it.
  if (rp.ISTEP == 0 && rp.KSTFLO == 2) {
    NodeTable(
        "/, /, /, 11X, \"S  T  E  A  D  Y  -  S  T  A  T  E     P  R  E  S\", "
        "\"  S  U  R  E\"",
        PVEC.span());
    if (rp.KUNSAT != 0) NodeTable(kSaturationHeading, SW.span());
    return;
  }

  if (rp.KSTTRA == 1) {
    for (int k = 1; k <= rp.NSPEC; ++k) SpeciesTable(k, true, UVEC);
  } else {
    // The eight values are the increment and then the same elapsed time in seven units. T27 starts
    // each number at column 27 whatever the length of the text before it.
    textio::write_fmt(unit,
                      "(/, /, /, 11X, \"TIME INCREMENT :\", T27, E15.4, \" SECONDS\", /, /, 11X, "
                      "\"ELAPSED TIME :\", T27, E15.4, \" SECONDS\", /, T27, E15.4, \" MINUTES\", "
                      "/, T27, E15.4, \" HOURS\", /, T27, E15.4, \" DAYS\", /, T27, E15.4, "
                      "\" WEEKS\", /, T27, E15.4, \" MONTHS\", /, T27, E15.4, \" YEARS\")",
                      rp.DELT, rp.TIME, rp.TIMEMIN, rp.TIMEHR, rp.TIMEDAY, rp.TIMEWK, rp.TIMEMON,
                      rp.TIMEYR);
    // For example, ML = 2 with KEND = 0 skips this block, while ML = 2 with KEND = -1 prints it.
    if (rp.KSTFLO == 0 && (ML != 2 || KEND < 0)) {
      NodeTable(kPressureHeading, PVEC.span());
      if (rp.KUNSAT != 0) NodeTable(kSaturationHeading, SW.span());
      if (rp.CVEL == 1 && rp.ISTEP > 0) {
        VelocityTables(kVelocityTitle, VELMAG, VELANG1, VELANG2);
      }
    }
    if (ML == 1 && KEND >= 0) return;
    for (int k = 1; k <= rp.NSPEC; ++k) SpeciesTable(k, false, UVEC);
  }

  // Steady velocities are listed once, at step 1. The block above needs KSTFLO to be 0, so the two
  // velocity outputs cannot both occur in one call.
  if (rp.ISTEP == 1 && rp.KSTFLO == 2 && rp.CVEL == 1) {
    VelocityTables(
        "\"S  T  E  A  D  Y  -  S  T  A  T  E     \", "
        "\"F  L  U  I  D     V  E  L  O  C  I  T  Y\"",
        VELMAG, VELANG1, VELANG2);
  }
}

void LSTSOL2D(int /*ML*/, int /*KEND*/, const RealVector& /*PVEC*/, const RealArray& /*UVEC*/,
              const RealVector& /*VELMAG*/, const RealVector& /*VELANG1*/,
              const RealVector& /*VELANG2*/, const RealVector& /*SW*/) {}
