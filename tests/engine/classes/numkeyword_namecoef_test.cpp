/*
 * Checks how an entity's number range and description are read and written, and how a map from
 * names to coefficients is merged, replaced, read and printed. The range tests send tables of
 * keyword lines through two readers, one working on a parser's current line and one on plain text,
 * which part ways when letters are attached to the range. The map tests build small cxxNameCoef
 * objects, apply an operation and mostly compare the whole contents, so a stray entry fails as
 * surely as a wrong value. Lists pass through sort_entries before set_entries takes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"
#include "engine/engine_test_support.h"
#include "engine/base/records.h"

namespace kestrim {
namespace {

using test::StringHub;
using test::TextParser;

// --- number range and description -------------------------------------------

struct RangeCase {
  std::string line;
  int n_user;
  int n_user_end;
  std::string description;
  // The parser form shows a malformed range as one counted parse error, the text form as a false
  // return value. In both, numbers that could not be read fall back to 1, or to the start of the
  // range when only its end is bad.
  bool malformed;
};

// An end below the start is raised to the start, so 9-3 gives 9 and 9. A leading minus belongs to
// the number, so -4-2 runs from -4 to 2. A blank ends the range, which leaves "- 7" as
// description, and a number too large for the range is an error.
TEST(NumberRange, FromTheParserLine) {
  const RangeCase cases[] = {
      {"SOLUTION", 1, 1, "", false},
      {"SOLUTION 7", 7, 7, "", false},
      {"SOLUTION 3-9 first cells", 3, 9, "first cells", false},
      {"SOLUTION 9-3", 9, 9, "", false},
      {"SOLUTION -2", -2, -2, "", false},
      {"SOLUTION -4-2", -4, 2, "", false},
      {"SOLUTION sea water  ", 1, 1, "sea water  ", false},
      {"SOLUTION 5 - 7", 5, 5, "- 7", false},
      {"SOLUTION 5-7cells", 5, 7, "cells", false},
      // A "-" that no digit follows is an input error, not number 0.
      {"SOLUTION -x first", 1, 1, "first", true},
      {"SOLUTION 4-x", 4, 4, "", true},
      {"SOLUTION 99999999999", 1, 1, "", true},
  };
  for (const auto& c : cases) {
    StringHub hub;
    TextParser p(c.line + "\n", &hub.io);
    cxxNumKeyword entity;
    entity.parse_number_description(p.parser);
    EXPECT_EQ(entity.n_user, c.n_user) << c.line;
    EXPECT_EQ(entity.n_user_end, c.n_user_end) << c.line;
    EXPECT_EQ(entity.description, c.description) << c.line;
    EXPECT_EQ(p.parser.get_parse_errors(), c.malformed ? 1 : 0) << c.line;
    if (c.malformed) {
      EXPECT_NE(hub.error.str().find("ERROR: Reading number range for SOLUTION.\n"),
                std::string::npos);
    }
  }
}

// This reader takes the range as a whole blank-delimited field, so in "5-7cells next" the
// description starts at "next", where the parser form keeps "cells".
TEST(NumberRange, FromTheWholeLineText) {
  const RangeCase cases[] = {
      {"SOLUTION", 1, 1, "", false},
      {"SOLUTION 3-9 first cells", 3, 9, "first cells", false},
      {"SOLUTION 9-3", 9, 9, "", false},
      {"SOLUTION -4-2", -4, 2, "", false},
      {"SOLUTION sea water", 1, 1, "sea water", false},
      {"SOLUTION 5-7cells next", 5, 7, "next", false},  // letters in the field are lost
      {"SOLUTION .5 text", 1, 1, "text", false},  // the field is lost
      {"SOLUTION -x first", 1, 1, "first", true},
      {"SOLUTION 4-x", 4, 4, "", true},
  };
  for (const auto& c : cases) {
    cxxNumKeyword entity;
    // The old text must be overwritten even by a line without a description; otherwise the cases
    // that expect "" would fail.
    entity.description = "old";
    EXPECT_EQ(entity.read_number_description_text(c.line), !c.malformed) << c.line;
    EXPECT_EQ(entity.n_user, c.n_user) << c.line;
    EXPECT_EQ(entity.n_user_end, c.n_user_end) << c.line;
    EXPECT_EQ(entity.description, c.description) << c.line;
  }
}

TEST(NumberRange, XmlForm) {
  cxxNumKeyword entity;
  entity.n_user = 3;
  entity.n_user_end = 5;
  entity.assign_description("cells");
  std::ostringstream os;
  entity.write_xml(os, 1);
  EXPECT_EQ(os.str(),
            "    <n_user>3</n_user>\n    <n_user_end>5</n_user_end>\n"
            "    <Description>cells</Description>\n");
}

// --- name/coefficient map ---------------------------------------------------

using Map = cxxNameCoef::map_type;

TEST(NameCoef, Merges) {
  cxxNameCoef a(Map{{"Ca", 2}});
  // A factor of 0 must not even create the name, so Na does not appear with the value 0.
  a.merge_scaled(cxxNameCoef(Map{{"Na", 4}}), 0.0);
  EXPECT_EQ(a.entries(), (Map{{"Ca", 2}}));
  // Ca becomes 2 + 0.5 * 1 = 2.5, and Na, new to the map, starts at 0.5 * 4 = 2.
  a.merge_scaled(cxxNameCoef(Map{{"Ca", 1}, {"Na", 4}}), 0.5);
  EXPECT_EQ(a.entries(), (Map{{"Ca", 2.5}, {"Na", 2}}));

  cxxNameCoef b(Map{{"Ca", 2}});
  b.merge_weighted(cxxNameCoef(Map{{"Na", 4}}), 0.5, 0.5);
  EXPECT_EQ(b.entries(), (Map{{"Ca", 2}, {"Na", 2}}));  // Ca is not halved
  // A name present on both sides is weighted on both: 0.25 * 2 + 0.75 * 4 = 3.5.
  b.merge_weighted(cxxNameCoef(Map{{"Ca", 4}}), 0.25, 0.75);
  EXPECT_DOUBLE_EQ(b.entries().at("Ca"), 3.5);

  cxxNameCoef c;
  c.accumulate("Fe", 1);
  c.accumulate("Fe", 2);
  c.scale(2);
  EXPECT_EQ(c.entries(), (Map{{"Fe", 6}}));
}

// Set from lists in any order: names that recur keep their entries (the
// same storage), others go or come; a name listed twice sums or takes its
// last value.
TEST(NameCoef, SetFromListsKeepsTheEntriesOfNamesThatRecur) {
  cxxNameCoef a(Map{{"C", 1}, {"Ca", 2}, {"Cl", 3}, {"Na", 4}});
  // The address of the value is kept so that the check after set_entries can tell a reused entry
  // from one erased and inserted again.
  const double* ca = &a.find("Ca")->second;
  cxxNameCoef::entry_list list = {{"Na", 5}, {"Ca", 6}, {"Ca(2)", 7}, {"Ca", 1}, {"Al", 8}};
  // With false the last value of a repeated name in list order wins, so Ca ends as 1 and not 6.
  // Sorting must therefore keep equal names in their given order.
  cxxNameCoef::sort_entries(list, false);
  a.set_entries(list);
  EXPECT_EQ(a.entries(), (Map{{"Al", 8}, {"Ca", 1}, {"Ca(2)", 7}, {"Na", 5}}));
  EXPECT_EQ(&a.find("Ca")->second, ca);
  list = {{"Na", 5}, {"Ca", 6}, {"Na", 1}};
  // With true repeated names are summed: Na becomes 5 + 1 = 6.
  cxxNameCoef::sort_entries(list, true);
  a.set_entries(list);
  EXPECT_EQ(a.entries(), (Map{{"Ca", 6}, {"Na", 6}}));
  // In order throughout, and in order up to a last name that belongs
  // further up.
  list = {{"Al", 1}, {"Ca", 2}, {"Na", 3}};
  cxxNameCoef::sort_entries(list, true);
  a.set_entries(list);
  EXPECT_EQ(a.entries(), (Map{{"Al", 1}, {"Ca", 2}, {"Na", 3}}));
  // Both Ca and Al recur behind Na, so the ordered start of the list is not enough: Al sums to 1 +
  // 5 and Ca to 2 + 4.
  list = {{"Al", 1}, {"Ca", 2}, {"Na", 3}, {"Ca", 4}, {"Al", 5}};
  cxxNameCoef::sort_entries(list, true);
  a.set_entries(list);
  EXPECT_EQ(a.entries(), (Map{{"Al", 6}, {"Ca", 6}, {"Na", 3}}));
  // An empty list removes all entries rather than leaving the map as it was.
  list.clear();
  a.set_entries(list);
  EXPECT_TRUE(a.empty());
}

TEST(NameCoef, LogActivityMergeSkipsEmptyWeights) {
  cxxNameCoef la(Map{{"Ca+2", -3.0}, {"Na+", -2.0}}, cxxNameCoef::kind_log_activities);
  la.merge_log_activities(cxxNameCoef(Map{{"Ca+2", -2.0}, {"K+", -4.0}}), 0.5, 0.5);
  // The weights apply to activities, not to their logarithms, so -3 and -2 combine as 0.5 * 10^-3
  // + 0.5 * 10^-2. Na+ is missing from the added map and keeps its value unweighted.
  EXPECT_NEAR(la.entries().at("Ca+2"), std::log10(0.5e-3 + 0.5e-2), 1e-14);
  EXPECT_NEAR(la.entries().at("K+"), std::log10(0.5) - 4.0, 1e-14);
  EXPECT_EQ(la.entries().at("Na+"), -2.0);

  // Weights of 0 (or below) leave their term out: no -inf, no NaN.
  cxxNameCoef first(Map{{"Cl-", -1.0}});
  first.merge_log_activities(cxxNameCoef(Map{{"Cl-", -3.0}, {"Br-", -5.0}}), 0.0, 1.0);
  EXPECT_EQ(first.entries(), (Map{{"Br-", -5.0}, {"Cl-", -3.0}}));
  first.merge_log_activities(cxxNameCoef(Map{{"Cl-", -7.0}, {"I-", -6.0}}), 1.0, 0.0);
  EXPECT_EQ(first.entries(), (Map{{"Br-", -5.0}, {"Cl-", -3.0}}));
  // Extreme values do not overflow the sum.
  cxxNameCoef wide(Map{{"X", -400.0}});
  // 10^-400 is too small for a double, so summing the plain powers would end in log10(0). The
  // result has to come from the difference of the logarithms.
  wide.merge_log_activities(cxxNameCoef(Map{{"X", -400.0}}), 0.5, 0.5);
  EXPECT_NEAR(wide.entries().at("X"), -400.0, 1e-12);
}

TEST(NameCoef, ElementTotalsAndRedoxStates) {
  // Redox states add up under the bare element, C(4) and C(-4) giving 1 + 2 = 3, while H, O(0) and
  // Charge are left out.
  cxxNameCoef by_element = cxxNameCoef::from_totals_by_element(cxxNameCoef(Map{
      {"C(4)", 1}, {"C(-4)", 2}, {"Ca", 3}, {"H", 110}, {"O(0)", 1}, {"Charge", 0.1}}));
  EXPECT_EQ(by_element.entries(), (Map{{"C", 3}, {"Ca", 3}}));

  cxxNameCoef totals(Map{{"Fe", 3}, {"F", 5}});
  // All entries of a copied element are replaced, whether held as a total or by redox state, so Fe
  // and Fe(2) never stand side by side. F must survive although "Fe" begins with it.
  totals.copy_element_entries(cxxNameCoef(Map{{"Fe(2)", 1}}));
  EXPECT_EQ(totals.entries(), (Map{{"F", 5}, {"Fe(2)", 1}}));
  cxxNameCoef states(Map{{"Fe(2)", 1}, {"Fe(3)", 1}, {"F", 5}});
  states.copy_element_entries(cxxNameCoef(Map{{"Fe", 2}}));
  EXPECT_EQ(states.entries(), (Map{{"F", 5}, {"Fe", 2}}));

  cxxNameCoef la(Map{{"F", 0}, {"Fe", 0}, {"Fe(2)", 0}, {"Fe(3)", 0}, {"Fe_x", 0}, {"G", 0}});
  // log10(10) = 1 is added to the element and its states in parentheses. The neighbours F, Fe_x
  // and G catch a name match that reaches too far.
  la.add_log10_element("Fe", 10);
  EXPECT_EQ(la.entries(),
            (Map{{"F", 0}, {"Fe", 1}, {"Fe(2)", 1}, {"Fe(3)", 1}, {"Fe_x", 0}, {"G", 0}}));

  element_record ca{"Ca"}, cl{"Cl"};
  // The entry with a null element ends the list. A repeated element takes its last count, so Ca is
  // 3 and not 4.
  element_count list[] = {{&ca, 1}, {&cl, 2}, {&ca, 3}, {nullptr, 0}};
  EXPECT_EQ(cxxNameCoef::from_token_list(list).entries(), (Map{{"Ca", 3}, {"Cl", 2}}));
}

TEST(NameCoef, RawAndXmlLines) {
  cxxNameCoef totals(Map{{"Ca", 0.001}, {std::string(30, 'N'), 2}});
  std::ostringstream raw;
  totals.write_raw(raw, 1);
  // The value starts 27 columns after the start of the name, here 2 letters and 25 blanks. A
  // longer name pushes it right but keeps three blanks between them, so the line can be split
  // again.
  EXPECT_EQ(raw.str(), "  Ca" + std::string(25, ' ') + "0.001\n  " + std::string(30, 'N') +
                           "   2\n");

  std::ostringstream xml;
  // The kind given at construction selects the tag and the attribute names.
  cxxNameCoef(Map{{"Ca", 0.5}}, cxxNameCoef::kind_totals).write_xml(xml, 1);
  cxxNameCoef(Map{{"Ca+2", -3}}, cxxNameCoef::kind_log_activities).write_xml(xml, 0);
  cxxNameCoef(Map{{"Ca+2", 0.7}}, cxxNameCoef::kind_gammas).write_xml(xml, 0);
  cxxNameCoef(Map{{"Calcite", 1}}, cxxNameCoef::kind_pairs).write_xml(xml, 0);
  EXPECT_EQ(xml.str(),
            "  <soln_total  conc_desc=\"Ca\" conc_moles=\"0.5\"/>\n"
            "<soln_m_a  m_a_desc=\"Ca+2\" m_a_la=\"-3\"/>\n"
            "<soln_s_g  m_a_desc=\"Ca+2\" m_a_la=\"0.7\"/>\n"
            "<NameCoef  name=\"Calcite\" coef=\"1\"/>\n");
}

TEST(NameCoef, ReadsOnePairPerLine) {
  cxxNameCoef map(Map{{"Ca", 9}});
  // The lambda adds to the one map outside it, so the later comparison covers all four calls, and
  // shows that the failed lines for K and Mg left no entry.
  auto read = [&](const std::string& line) {
    TextParser p(line + "\n");
    CParser::StreamPos pos = 0;
    return map.read_raw(p.parser, pos);
  };
  EXPECT_TRUE(read("Ca 1e-3 ignored"));
  EXPECT_TRUE(read("Na 2"));
  EXPECT_FALSE(read("K lots"));
  EXPECT_FALSE(read("Mg"));
  EXPECT_EQ(map.entries(), (Map{{"Ca", 1e-3}, {"Na", 2}}));

  // Nothing after the option word reads nothing and succeeds.
  TextParser option("-totals\n");
  CParser::StreamPos pos = 0;
  std::string word;
  // Taking the option word first moves pos behind it, so read_raw finds the rest of the line
  // empty.
  option.parser.copy_token_at(word, pos);
  EXPECT_TRUE(map.read_raw(option.parser, pos));
  EXPECT_EQ(map.size(), 2u);
}

TEST(NameCoef, SortedByDecreasingValue) {
  auto sorted = cxxNameCoef(Map{{"a", 1}, {"b", 3}, {"c", 2}}).sorted_by_value();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].first, "b");
  EXPECT_EQ(sorted[1].first, "c");
  EXPECT_EQ(sorted[2].first, "a");
}

}  // namespace
}  // namespace kestrim
