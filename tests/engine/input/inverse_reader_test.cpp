// The INVERSE_MODELING reader: each option and its synonyms, abbreviations
// taken by the first option of the list they begin, and the data lines
// that continue a list option.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim::inverse_reader_test {
namespace {

using test::EngineWithHub;
using test::has;

// Reads one INVERSE_MODELING block of the given option lines.
struct Reader : EngineWithHub {
  // The END line closes the block, and dispatch_keywords runs only after the whole text has been
  // fed. Each option line passed in must end in a newline, or END would run on from it and no
  // longer stand on a line of its own.
  explicit Reader(const std::string& lines) {
    feed("INVERSE_MODELING 3\n" + lines + "END\n");
    engine.dispatch_keywords();
  }
  // Index 0 is the place in the table, not the user number 3 of the block; at() throws when no
  // record was stored.
  const inverse_record& record() const { return engine.inverse_table.at(0); }
  std::string messages() const { return hub.error.str() + hub.output.str(); }
};

TEST(InverseReader, OptionsSynonymsAndAbbreviations) {
  struct Case {
    const char* lines;
    std::function<bool(const inverse_record&)> holds;
  };
  const Case cases[] = {
      {" -s 4 5\n", [](const inverse_record& r) {
         return r.solutions == std::vector<int>{4, 5} && r.solution_count == 2;
       }},
      {" -sol 6 7 8\n", [](const inverse_record& r) { return r.solution_count == 3; }},
      {" -u 0.1 0.2\n", [](const inverse_record& r) {
         return r.uncertainties == std::vector<double>{0.1, 0.2};
       }},
      {" -b Na 0.1\n Cl\n -bal Ca\n", [](const inverse_record& r) {
         // Na comes from the option line, Cl from the data line that continues it and Ca from a
         // second balance option, which appends to the list instead of starting it again. Cl at
         // index 1 shows that the order of the input is kept.
         return r.elements.size() == 3 && std::string(r.elements[1].name) == "Cl" &&
                r.elements[0].uncertainties == std::vector<double>{0.1};
       }},
      {" -p\n Calcite pre\n Gypsum dis\n", [](const inverse_record& r) {
         return r.phases.size() == 2 && r.phases[0].constraint == -1 &&
                r.phases[1].constraint == 1;
       }},
      {" -r 500\n", [](const inverse_record& r) { return r.use_range == 1 && r.range_max == 500; }},
      // "mi" begins "minimal" before "mineral_water".
      {" -mi\n", [](const inverse_record& r) { return r.minimal == 1 && r.mineral_water == 1; }},
      {" -mineral false\n", [](const inverse_record& r) { return r.mineral_water == 0; }},
      {" -t 1e-8\n", [](const inverse_record& r) { return r.tolerance == 1e-8; }},
      {" -u_w 0.05\n", [](const inverse_record& r) { return r.water_uncertainty == 0.05; }},
      {" -f true false\n", [](const inverse_record& r) {
         return r.force_solutions == std::vector<bool>{true, false};
       }},
      {" -mu true\n -mp -1e-9\n -c -1e-15\n", [](const inverse_record& r) {
         // Both tolerances are written negative and expected positive, so the reader has to drop
         // the sign: -1e-9 is stored as 1e-9.
         return r.multiple_precision == 1 && r.mp_tolerance == 1e-9 && r.censor_mp == 1e-15;
       }},
      {" -l\n out.lon\n -pat\n", [](const inverse_record& r) {
         return r.lon_file == "out.lon" && r.pat_file == "korvent";
       }},
      {" -i 13C 0.1\n 34S\n", [](const inverse_record& r) {
         // 34S has no uncertainty of its own on its data line, yet both lists must end with two
         // entries.
         return r.isotopes.size() == 2 && r.isotope_uncertainties.size() == 2;
       }},
      {"", [](const inverse_record& r) { return r.solutions == std::vector<int>{1, 2}; }},
  };
  for (const Case& c : cases) {
    Reader r(c.lines);
    // The checks below read record(), which needs a stored record, so a wrong count ends the whole
    // test here and the later cases do not run.
    ASSERT_EQ(r.engine.inverse_count, 1) << c.lines;
    EXPECT_TRUE(c.holds(r.record())) << c.lines << r.messages();
    EXPECT_EQ(r.engine.read.input_error_count, 0) << c.lines << r.messages();
  }
}

TEST(InverseReader, DataLinesContinueOnlyListOptions) {
  Reader after_range(" -range 2\n Na\n");
  EXPECT_GT(after_range.engine.read.input_error_count, 0);
  EXPECT_TRUE(has(after_range.messages(), "Unknown input in INVERSE_MODELING keyword."));
  // Na opens the list of elements and the unknown option closes it, so Cl is not added and the
  // size stays 1.
  Reader after_unknown(" -balances Na\n -nonsense\n Cl\n");
  EXPECT_EQ(after_unknown.record().elements.size(), 1u) << "an unknown option ends the list";
}

}  // namespace
}  // namespace kestrim::inverse_reader_test
