// The observation file.
#include <string>
#include <vector>

#include "output/output.h"
#include "output/result_common.h"

namespace {

// The layouts of the observation file depend on the species count: every
// observation point takes 33 + 15 * NSPEC columns in each header and data
// line.  The groups repeated once per species beyond the first are left out
// with one species, and blank groups of no width are left out too.
struct ObservationLayouts {
  std::string L1;  // header title block
  std::string L2;  // one listed step
  std::string L3;  // node numbers
  std::string L4;  // node coordinates
  std::string L5;  // rule
  std::string L6;  // column titles
  std::string L7;  // data line
};

// Splits the 15 columns of each species beyond the first into blanks a before and b after the
// centred text, so a + b is 15 * (nspec - 1). Three species give t = 1, a = 15, b = 15; four give
// t = 1, a = 15, b = 30, the odd share going to the right.
ObservationLayouts BuildLayouts(int nspec) {
  const int k = nspec - 1;
  const int t = (nspec - 1) / 2;
  const int a = 15 * t;
  const int b = 15 * (nspec - t) - 15;
  const std::string ks = std::to_string(k);
  // The result brings its own leading comma, so it can be appended straight after an item. An
  // empty string for k = 0 avoids a repeat count of zero, which Fortran formats do not allow.
  const auto repeated = [&](const std::string& group) {
    return k > 0 ? ", " + ks + group : std::string();
  };
  const auto blanks = [](int n) { return n > 0 ? ", " + std::to_string(n) + "X" : std::string(); };

  ObservationLayouts l;
  l.L1 =
      "(\"## \", 77(\"=\"), /, \"## \", A, 25X, I9, \" Time steps printed\", /, "
      "\"## \", 77(\"=\"), /, \"## \", /, \"##  Time steps\", 27X, "
      "\"[Latest time step computed]\", /, \"## in this file    Time (sec)\", 9X, A5, 10X, A4" +
      repeated("(11X, A4)") + ", 11X, A3, /, \"## \", 12(\"-\"), 3X, 12(\"-\"), 1X, 3(3X, 12(\"-\"))" +
      repeated("(3X, 12(\"-\"))") + ")";
  l.L2 = "(\"## \", 3X, I8, 3X, E13.6, 3(7X, I8)" + repeated("(7X, I8)") + ")";
  // The colon stops output once the values run out, so a single layout serves up to 999 points
  // without printing an empty group after the last one.
  l.L3 = "(\"## \", /, \"## \", 77(\"=\"), /, \"## \", /, \"## \", 24X, 999(:3X" + blanks(a) +
         ", 16X, \"NODE \", I9, 15X" + blanks(b) + "))";
  l.L4 = "(\"## \", 25X, 999(:2X" + blanks(a) + ", \"(\", 2(E14.7, \",\"), E14.7, \")\"" +
         blanks(b) + "))";
  l.L5 = "(\"## \", 24X, 999(:3X, 1X, A14, 2A15" + (k > 0 ? ", " + ks + "A15" : std::string()) +
         "))";
  l.L6 = "(\"## \", \"Time Step\", 5X, \"Time(sec)\", 999(:10X, A, 2X, A" + repeated("(2X, A)") +
         ", 5X, \"Saturation\"))";
  l.L7 = "(3X, I9, E15.7, 999(:3X, 3(E15.7)" + repeated("(E15.7)") + "))";
  return l;
}

// Three blanks and ten characters of the species name: its first ten
// characters, right-adjusted when the name is shorter.
std::string NameLabel(int k) {
  // The label is 13 characters wide; with the 2X before it in L6 it fills the 15 columns of one
  // species value.
  const std::string_view name = gInitialStorage.SPCNAM(k).stripped();
  return "   " + textio::sformat("(A10)", name.substr(0, 10));
}

void WriteObservationHeader(int unit, const ObservationLayouts& l, const IntVector& OBSNOD,
                            const RealVector& X, const RealVector& Y, const RealVector& Z,
                            const Title& TITLE1, const Title& TITLE2) {
  const RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;
  // NOBS is one more than the number of points: NOBS = 4 means three entries of OBSNOD are used.
  const int points = rp.NOBS - 1;

  WriteFileHead(unit, TITLE1, TITLE2, kNodeMeshLine, rp.NN, gResultSteps.Obs);

  ArgList args;
  for (int j = 1; j <= points; ++j) args.Add(OBSNOD(j));
  args.Write(unit, l.L3);

  const std::string dashes(15, '-');
  ArgList rule;
  // L5 takes nspec + 2 strings a point, for pressure, the species and saturation. Two points with
  // three species need ten. A14 shortens the first string of each point, leaving a gap between
  // points.
  for (int j = 1; j <= points * (nspec + 2); ++j) rule.Add(std::string_view(dashes));
  rule.Write(unit, l.L5);

  args.Clear();
  for (int j = 1; j <= points; ++j) {
    const int n = OBSNOD(j);
    args.Add(X(n)).Add(Y(n)).Add(Z(n));
  }
  args.Write(unit, l.L4);
  // The rule has its own argument list so that it can be written again here, after args was
  // refilled with the coordinates.
  rule.Write(unit, l.L5);

  args.Clear();
  for (int j = 1; j <= points; ++j) {
    args.Add(std::string_view("Pressure"));
    for (int k = 1; k <= nspec; ++k) args.Add(NameLabel(k));
  }
  args.Write(unit, l.L6);
}

}  // namespace

// Builds the list from the steps WROBS has recorded, so it is complete only after the last call of
// WROBS.
std::string ObservationStepList() {
  const RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;
  const ObservationLayouts l = BuildLayouts(nspec);
  const std::vector<WrittenStep>& steps = gResultSteps.Obs.Steps;
  ArgList args;
  args.Add(std::string_view("OBSERVATIONNODERESULTS")).Add(static_cast<int>(steps.size()));
  args.Add(std::string_view("Pressure"));
  for (int k = 1; k <= nspec; ++k) {
    // L1 prints these titles through A4, which keeps the first four characters: "Temp" or "Conc".
    args.Add(std::string_view(k == rp.KENRGY ? "Temperature  " : "Concentration"));
  }
  args.Add(std::string_view("Sat"));
  std::string list = args.Text(l.L1);
  for (const WrittenStep& s : steps) {
    args.Clear();
    args.Add(s.step).Add(s.time).Add(s.pressureStep);
    // The species share one transport step, repeated to fill a column each; saturation takes the
    // pressure step.
    for (int k = 1; k <= nspec; ++k) args.Add(s.transportStep);
    args.Add(s.pressureStep);
    list += args.Text(l.L2);
  }
  return list;
}

void WROBS(const IntVector& OBSNOD, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const RealVector& PVEC, const RealArray& UVEC, const RealVector& SW,
           const Title& TITLE1, const Title& TITLE2) {
  RunParameters& rp = gRunParameters;
  if (rp.ISTEP == 0) return;
  const int unit = gFileTables.UnitTable(iOBS);
  const ObservationLayouts layouts = BuildLayouts(rp.NSPEC);

  if (!rp.ObsHeaderDone) {
    // Set before the check on NOBS, so that the message about missing observation nodes is also
    // written just once.
    rp.ObsHeaderDone = true;
    if (rp.NOBS <= 1) {
      // Without a file of its own the message goes to the listing.
      const int to = unit >= 1 ? unit : gFileTables.UnitTable(iLST);
      WriteTitleRecords(to, TITLE1, TITLE2);
      textio::write_fmt(to, "(/, \"  *** NO OBSERVATION NODES SPECIFIED (NOBS=0) ***\")");
      return;
    }
    if (unit >= 1) WriteObservationHeader(unit, layouts, OBSNOD, X, Y, Z, TITLE1, TITLE2);
  }
  if (rp.NOBS <= 1 || unit < 1) return;

  // Recorded only when a data line follows, which keeps the step list in line with the rows of the
  // file.
  gResultSteps.Obs.Steps.push_back(CurrentStep());
  ArgList args;
  args.Add(rp.ISTEP).Add(rp.TIME);
  // The order within a point, pressure, species, saturation, must match the titles of L6. Three
  // points with two species give 2 + 3 * 4 = 14 values on the line.
  for (int j = 1; j <= rp.NOBS - 1; ++j) {
    const int n = OBSNOD(j);
    args.Add(PVEC(n));
    for (int k = 1; k <= rp.NSPEC; ++k) args.Add(UVEC(n, k));
    args.Add(SW(n));
  }
  args.Write(unit, layouts.L7);
}
