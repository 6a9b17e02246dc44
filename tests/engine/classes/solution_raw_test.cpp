/*
 * Feeds SOLUTION_RAW and SOLUTION_MODIFY text to cxxSolution's reader and compares the resulting
 * fields, the parser's error count and the error text with what is expected. The reading tests go
 * through read_block, which catches the errors in a string; messages then splits that string where
 * the exact list and order matter. The solution is passed in by reference, so a test can set
 * fields first and see whether reading keeps, replaces or resets them. The last test goes the
 * other way and checks the text that write_raw and write_xml produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/classes/Solution.h"
#include "engine/base/utilities.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;
using test::TextParser;
using Map = cxxNameCoef::map_type;

// Holds strings and a number rather than references, so a test can inspect the outcome after the
// hub and parser of read_block are gone.
struct ReadResult {
  std::string errors;
  int parse_errors;
  std::string line_after;
};

// Reads one block into the caller's solution, keeping whatever the test put there before. With
// check true the reader also reports required fields that the block lacks; SOLUTION_MODIFY blocks
// pass false because they give just the fields to change.
ReadResult read_block(cxxSolution& solution, const std::string& text, bool check) {
  StringHub hub;
  TextParser p(text, &hub.io);
  solution.read_raw(p.parser, check);
  return {hub.error.str(), p.parser.get_parse_errors(), p.parser.get_line()};
}

// The messages written, in order, without the empty line before each.
std::vector<std::string> messages(const std::string& errors) {
  // Leading blanks inside a line survive, so expected texts must keep the indentation of an echoed
  // input line, as in "ERROR:     Mg 1e-3".
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The block gives a temperature and nothing else, so the other nine required fields are reported,
// and in this fixed order. A field that is reported missing is not reset: pH stays at the 6.5 set
// beforehand.
TEST(SolutionRaw, MissingRequiredFieldsInOrder) {
  cxxSolution s;
  s.ph = 6.5;
  auto r = read_block(s, "SOLUTION_RAW 3 well\n  -temp 12\n", true);
  EXPECT_EQ(s.n_user, 3);
  EXPECT_EQ(s.description, "well");
  EXPECT_EQ(s.tc, 12);
  EXPECT_EQ(s.ph, 6.5);  // unread fields keep their values
  EXPECT_EQ(r.parse_errors, 9);
  EXPECT_EQ(messages(r.errors),
            (std::vector<std::string>{
                "ERROR: pH not defined for SOLUTION_RAW input.",
                "ERROR: pe not defined for SOLUTION_RAW input.",
                "ERROR: Ionic strength not defined for SOLUTION_RAW input.",
                "ERROR: Activity of water not defined for SOLUTION_RAW input.",
                "ERROR: Total hydrogen not defined for SOLUTION_RAW input.",
                "ERROR: Total oxygen not defined for SOLUTION_RAW input.",
                "ERROR: Charge balance not defined for SOLUTION_RAW input.",
                "ERROR: Mass of water not defined for SOLUTION_RAW input.",
                "ERROR: Total alkalinity not defined for SOLUTION_RAW input.",
            }));
  // The same kind of gap is no error when check is false.
  cxxSolution modified;
  EXPECT_EQ(read_block(modified, "SOLUTION_MODIFY 1\n -tc 3\n", false).parse_errors, 0);
  EXPECT_EQ(modified.tc, 3);
}

// A value that cannot be read does not leave the old one in place: pH goes from 5 to 7.0 and
// pressure from 9 to 1.0. Reading goes on after each bad line, so the temperature between them
// still arrives and the five faults give five counted errors.
TEST(SolutionRaw, BadValuesTakeTheirDefaults) {
  cxxSolution s;
  s.ph = 5;
  s.pressure = 9;
  auto r = read_block(s,
                      "SOLUTION_RAW 1\n -pH neutral\n -pressure high\n -temperature 11\n"
                      " -species_map oops 1\n -species_map 4 high\n -totals Ca\n",
                      false);
  EXPECT_EQ(s.ph, 7.0);
  EXPECT_EQ(s.pressure, 1.0);
  EXPECT_EQ(s.tc, 11);
  // A bad species number adds no entry, while a good number with a bad concentration keeps its key
  // with 0.0.
  EXPECT_EQ(s.species_map, (std::map<int, double>{{4, 0.0}}));
  EXPECT_TRUE(s.totals.empty());
  EXPECT_EQ(r.parse_errors, 5);
  EXPECT_EQ(messages(r.errors),
            (std::vector<std::string>{
                "ERROR: Expected numeric value for pH.",
                "ERROR: Expected numeric value for pressure.",
                "ERROR: Expected integer for species number.",
                "ERROR: Expected double for species concentration.",
                "ERROR: Expected element name and moles for totals.",
            }));
}

// A list option stays open over the following lines until another known option starts. The totals
// therefore run on past the unknown option, while -temp closes them and leaves the Mg line without
// a list to join. Pairs may start below the option, as for -species_map, or on its own line, as
// for -log_molalities_map.
TEST(SolutionRaw, ListsAndContinuationLines) {
  cxxSolution s;
  auto r = read_block(s,
                      "SOLUTION_RAW 1\n"
                      "  -totals\n    Ca 1e-3\n    Fe(3) 2e-3\n"
                      "  -unknown_thing\n"  // does not end the totals list
                      "    Fe 3e-3\n"
                      "    Temp 4e-4\n"  // a total, though it spells an option
                      "  -temp 10\n    Mg 1e-3\n"
                      "  -species_map\n    12 0.5\n    7 0.25\n"
                      "  -log_molalities_map 3 -4.5\n",
                      false);
  // Fe(3) 2e-3 followed by Fe 3e-3 leaves one entry, Fe at 3e-3, and not a sum of 5e-3.
  EXPECT_EQ(s.totals.entries(), (Map{{"Ca", 1e-3}, {"Fe", 3e-3}, {"Temp", 4e-4}}));
  EXPECT_EQ(s.tc, 10);
  EXPECT_EQ(s.species_map, (std::map<int, double>{{7, 0.25}, {12, 0.5}}));
  EXPECT_EQ(s.log_molalities_map, (std::map<int, double>{{3, -4.5}}));
  // Unknown input is written as an error, with the line echoed, but does not raise the parser's
  // count.
  EXPECT_EQ(r.parse_errors, 0);
  EXPECT_EQ(messages(r.errors),
            (std::vector<std::string>{
                "ERROR: Unknown input in SOLUTION_RAW keyword.",
                "ERROR:   -unknown_thing",
                "ERROR: Unknown input in SOLUTION_RAW keyword.",
                "ERROR:     Mg 1e-3",
            }));
}

// When a modify block changes a total, the stored log activities of that element move by log10(new
// / old), including its redox states. Ca doubles, so Ca goes from -3.2 to about -2.899 and Ca(2)
// from -3.4 to about -3.099.
TEST(SolutionRaw, ModifyCarriesActivityEstimatesOver) {
  cxxSolution s;
  s.totals = cxxNameCoef(Map{{"Ca", 1e-3}, {"Mg", 1e-3}, {"Na", 1e-3}});
  s.activities = cxxNameCoef(
      Map{{"Ca", -3.2}, {"Ca(2)", -3.4}, {"Mg", -3.1}, {"Na", -3.0}, {"Cl", -2.5}},
      cxxNameCoef::kind_log_activities);
  read_block(s,
             "SOLUTION_MODIFY 1\n -totals\n  Ca 2e-3\n  Mg 4e-3\n"
             " -activities\n  Mg -2.0\n",
             false);
  const auto& la = s.activities.entries();
  EXPECT_NEAR(la.at("Ca"), -3.2 + std::log10(2.0), 1e-14);
  EXPECT_NEAR(la.at("Ca(2)"), -3.4 + std::log10(2.0), 1e-14);
  // Mg's total grows fourfold, which alone would shift -3.1 to about -2.498; the value in the
  // block wins and is not shifted on top.
  EXPECT_EQ(la.at("Mg"), -2.0);  // given by the block
  EXPECT_EQ(la.at("Na"), -3.0);
  EXPECT_EQ(la.at("Cl"), -2.5);
  EXPECT_EQ(s.activities.kind, cxxNameCoef::kind_log_activities);
}

// Isotope options belong to the isotope named last, until a solution option such as -pH or a new
// -isotopes line takes over.
TEST(SolutionRaw, IsotopeLinesEndAtTheNextSolutionOption) {
  cxxSolution s;
  auto r = read_block(s,
                      "SOLUTION_RAW 1\n"
                      "  -isotopes 13C\n"
                      "    -isotope_number 13\n    -elt_name C\n    -total 1e-3\n"
                      "    -ratio -12.5\n    -ratio_uncertainty 0.3\n"
                      "  -isotopes 2H\n"
                      "    -isotope_number 2\n    -elt_name H\n    -total 0.1\n"
                      "    -ratio_uncertainty_defined 1\n"
                      "  -pH 8.25\n"
                      "  -isotopes 18O\n    -ratio_uncertainty_defined 2\n"
                      "    extra 1\n"
                      "  -isotopes\n",
                      true);
  // 18O is stored in spite of its faulty lines, while the final -isotopes without a name adds no
  // entry.
  ASSERT_EQ(s.isotopes.size(), 3u);
  const auto& c13 = s.isotopes.at("13C");
  EXPECT_EQ(c13.isotope_name, "13C");
  EXPECT_EQ(c13.isotope_number, 13);
  EXPECT_EQ(c13.elt_name, "C");
  EXPECT_EQ(c13.ratio, -12.5);
  EXPECT_TRUE(c13.ratio_uncertainty_defined);  // set by the uncertainty itself
  EXPECT_EQ(c13.ratio_uncertainty, 0.3);
  EXPECT_EQ(s.ph, 8.25);
  const std::string errors = r.errors;
  // 2H declares an uncertainty it does not give; 18O lacks most of its lines.
  EXPECT_NE(errors.find("ratio not defined for isotopes SOLUTION_RAW input."),
            std::string::npos);
  EXPECT_NE(errors.find("ratio_uncertainty not defined for isotopes SOLUTION_RAW input."),
            std::string::npos);
  EXPECT_NE(errors.find("Expected boolean value for ratio_uncertainty_defined."),
            std::string::npos);
  EXPECT_NE(errors.find("Unknown input in SOLUTION_RAW keyword.\n\nERROR:     extra 1"),
            std::string::npos);
  EXPECT_NE(errors.find("Expected character value for isotope name."), std::string::npos);
  // The two phrases counted below do not overlap: "ratio not defined" does not occur within
  // "ratio_uncertainty not defined".
  auto count = [&](const std::string& text) {
    int n = 0;
    for (auto at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("ratio not defined"), 2);  // 2H and 18O
  EXPECT_EQ(count("ratio_uncertainty not defined"), 1);  // only 2H declares it
  // Eight for the isotopes and nine for the solution fields the block lacks.
  EXPECT_EQ(r.parse_errors, 17);
}

// The optional number replaces n_user in the written header alone; the solution keeps its 4. Level
// 1 indents the header by two blanks and the fields by four, and an empty species map is left out
// altogether.
TEST(SolutionRaw, HeaderOverrideAndXml) {
  cxxSolution s;
  s.n_user = 4;
  int other = 12;
  std::ostringstream os;
  s.write_raw(os, 1, &other);
  EXPECT_EQ(os.str().substr(0, 34), "  SOLUTION_RAW                 12 ");
  EXPECT_EQ(s.n_user, 4);
  EXPECT_NE(os.str().find("\n    " + pad_right("-temp", 27) + "25\n"), std::string::npos);
  EXPECT_EQ(os.str().find("-species_map"), std::string::npos);
  // Precision 14 stays on the stream.
  os << 1.0 / 3.0;
  // At a stream's usual precision of 6 this would read 0.333333, so the longer match shows that
  // write_raw changed the caller's stream.
  EXPECT_NE(os.str().find("0.33333333333333"), std::string::npos);

  std::ostringstream xml;
  cxxSolution().write_xml(xml, 0);
  std::vector<std::string> lines;
  std::istringstream in(xml.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The checks below go by line position, so adding or reordering an attribute in write_xml shifts
  // them.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "<solution ");
  EXPECT_EQ(lines[1], "  soln_n_user=\"1\" ");
  EXPECT_EQ(lines[3], "  soln_tc=\"25\"");
  EXPECT_EQ(lines[13], "  soln_total_alkalinity=\"0\"");
  EXPECT_EQ(lines[14], "  \">");
  EXPECT_EQ(lines[15], "</solution>");
  EXPECT_EQ(xml.str().find("pressure"), std::string::npos);
}

}  // namespace
}  // namespace kestrim
