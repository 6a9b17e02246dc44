// SOLUTION_, EXCHANGE_ and SURFACE_MASTER_SPECIES: the records each line
// makes, redefinitions, and the faults that are reported and counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/input/engine_fixture.h"

namespace kestrim::test {
namespace {

class MasterSpeciesTest : public EngineFixture {
 protected:
  const master_record* master(const char* element) {
    int index = 0;
    return engine->find_master_linear(element, index);
  }
  // A lookup by name returns one record and cannot show a duplicate, so this walks the whole table
  // and adds 1 for each matching name.
  std::size_t count_masters(const char* element) {
    std::size_t n = 0;
    for (const auto& m : engine->tables.master_table)
      n += std::strcmp(m->element->name, element) == 0;
    return n;
  }
};

TEST_F(MasterSpeciesTest, SolutionMasterSpeciesLines) {
  // The fields are element, master species, alkalinity, a gram formula or its weight, and the
  // element weight. The line for E stops after the fourth field and is still accepted.
  read(
      "SOLUTION_MASTER_SPECIES\n"
      "Fe        Fe+2    0.0  Fe              55.845\n"
      "Fe(+3)    Fe+3    0.0  Fe              55.845\n"
      "Alkalinity CO3-2  1.0  Ca0.5(CO3)0.5   50.04\n"
      "E         E-      0.0  0.0\n"
      "Ca        Ca+2    0.0  40.0            40.078\n"
      "Ca        Ca++    0.0  Ca              40.08\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(definition_errors(), 0);

  // Fe(+3) is filed under Fe(3), without the plus. The name with a valence makes a record that is
  // not primary, while plain Fe is primary.
  const master_record* fe3 = master("Fe(3)");
  ASSERT_NE(fe3, nullptr);
  EXPECT_EQ(fe3->is_primary, 0);
  EXPECT_STREQ(fe3->species->name, "Fe+3");
  EXPECT_EQ(fe3->species->charge, 3.0);
  EXPECT_STREQ(fe3->weight_formula, "Fe");
  EXPECT_EQ(master("Fe")->is_primary, 1);
  EXPECT_DOUBLE_EQ(master("Fe")->element->formula_weight, 55.845);

  const master_record* alkalinity = master("Alkalinity");
  ASSERT_NE(alkalinity, nullptr);
  EXPECT_EQ(alkalinity->alkalinity, 1.0);
  EXPECT_STREQ(alkalinity->weight_formula, "Ca0.5(CO3)0.5");
  EXPECT_DOUBLE_EQ(alkalinity->element->formula_weight, 50.04);

  ASSERT_NE(master("E"), nullptr);
  EXPECT_STREQ(master("E")->species->name, "E-");  // the electron in either case

  // The second Ca line replaces the first and stands at the end of the table.
  EXPECT_EQ(count_masters("Ca"), 1u);
  // Comparing pointers works because an element has one record per name: asking for Ca again
  // returns the one that the master holds.
  EXPECT_EQ(engine->tables.master_table.back()->element, engine->find_or_add_element("Ca"));
  // The replacing line wrote Ca++; the charge is brought to the form Ca+2.
  EXPECT_STREQ(master("Ca")->species->name, "Ca+2");
  EXPECT_STREQ(master("Ca")->weight_formula, "Ca");
  EXPECT_DOUBLE_EQ(engine->find_or_add_element("Ca")->formula_weight, 40.08);
}

TEST_F(MasterSpeciesTest, SolutionMasterSpeciesFaults) {
  // The definition flag picks the counter to look at: names that cannot be read as an element or
  // species raise definition_errors, the other faults raise input_errors. Mg+2 and Ca+3 are not
  // defined beforehand, so a failing line that stored its species would change the species count.
  // 1e400 is beyond the largest double, about 1.8e308, and is refused instead of being stored as
  // infinity.
  struct Case {
    std::string line;
    std::string message;
    bool definition;
  } cases[] = {
      {"ca  Ca+2  0.0  Ca  40.08", "Reading element for master species.", true},
      {"Ca  ca+2  0.0  Ca  40.08", "Reading master species name.", true},
      {"Ca  Mg+2  0.0  Ca  40.08", "Master species, Mg+2 must contain the element, Ca", false},
      {"Ca  Ca+2  x    Ca  40.08",
       "Expected alkalinity for master species, Ca, in master species input.", false},
      {"Ca  Ca+2  0.0  +   40.08",
       "Expected gram formula weight for master species, Ca, in master species input.", false},
      {"Ca  Ca+2  0.0  Ca", "Expected gram formula weight for element, Ca.", false},
      {"Ca  Ca+2  0.0  Ca  Ca", "Expected gram formula weight for element, Ca.", false},
      {"Ca  Ca+3  0.0  Ca  1e400", "SOLUTION_MASTER_SPECIES: the number 1e400 is not finite.",
       false},
      {"Ca  [Ca+2  0.0  Ca  40.08", "Reading master species name.", true},
  };
  // A line that fails leaves the tables as they were: the earlier Ca record
  // as it was, no new record, species or element weight.
  read("SOLUTION_MASTER_SPECIES\nCa  Ca+2  0.0  Ca  40.078\nEND\n");
  // The address is kept so that the loop can check that the same object remains, not an equal new
  // one.
  master_record* calcium = engine->tables.master_table.back().get();
  const std::size_t masters = engine->tables.master_table.size();
  const std::size_t species = engine->tables.species_table.size();
  for (const Case& c : cases) {
    // Emptying the output first makes sure that a message found below comes from this case and not
    // from an earlier one.
    hub.output.str("");
    read("SOLUTION_MASTER_SPECIES\n" + c.line + "\nEND\n");
    EXPECT_TRUE(said("ERROR: " + c.message)) << c.line << "\n" << messages();
    if (c.definition)
      EXPECT_GT(definition_errors(), 0) << c.line;
    else
      EXPECT_GT(input_errors(), 0) << c.line;
    EXPECT_EQ(engine->tables.master_table.size(), masters) << c.line;
    EXPECT_EQ(master("Ca"), calcium) << c.line;
    EXPECT_STREQ(calcium->species->name, "Ca+2") << c.line;
    EXPECT_STREQ(calcium->weight_formula, "Ca") << c.line;
    EXPECT_EQ(engine->tables.species_table.size(), species) << c.line;
    EXPECT_DOUBLE_EQ(calcium->element->formula_weight, 40.078) << c.line;
  }
  // The line as read follows as a second error line.
  hub.output.str("");
  read("SOLUTION_MASTER_SPECIES\n2Ca  Ca+2  0.0  Ca  40.08\nEND\n");
  EXPECT_TRUE(said("ERROR: In the SOLUTION_MASTER_SPECIES block, line 2 of the input: 2Ca  Ca+2  0.0  Ca  40.08"));
}

TEST_F(MasterSpeciesTest, ExchangeMasterSpeciesZeroesTheElementWeight) {
  // X first gets a weight of 12.0, so the 0.0 checked at the end is known to come from the
  // exchange line and not from a newly made element.
  read(
      "SOLUTION_MASTER_SPECIES\n"
      "X   X+  0.0  X  12.0\n"
      "END\n");
  EXPECT_DOUBLE_EQ(engine->find_or_add_element("X")->formula_weight, 12.0);
  read(
      "EXCHANGE_MASTER_SPECIES\n"
      "X   X-   anything after is ignored\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  const master_record* x = master("X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->kind, SK_EXCHANGE);
  EXPECT_EQ(x->is_primary, 1);
  EXPECT_STREQ(x->species->name, "X-");
  EXPECT_EQ(engine->find_or_add_element("X")->formula_weight, 0.0);
  EXPECT_EQ(count_masters("X"), 1u);
}

TEST_F(MasterSpeciesTest, SurfaceMastersBringTheirPotentialMasters) {
  // The part before the underscore names the surface, so Hfo_w and Hfo_s share one set of psi,
  // psib and psid records, while Su, which has no underscore, gets its own.
  read(
      "SURFACE_MASTER_SPECIES\n"
      "Hfo_w  Hfo_wOH\n"
      "Hfo_s  Hfo_sOH\n"
      "Su     SuOH\n"
      "END\n");
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(master("Hfo_w")->kind, SK_SURFACE);
  EXPECT_EQ(master("Hfo_w")->is_primary, 1);
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"Hfo_psi", SK_SURFACE_PSI},
               {"Hfo_psib", SK_SURFACE_PSI_B},
               {"Hfo_psid", SK_SURFACE_PSI_D},
               {"Su_psi", SK_SURFACE_PSI}};
  for (const Case& c : cases) {
    EXPECT_EQ(count_masters(c.name), 1u) << c.name;
    const master_record* m = master(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->is_primary, 1);
    const species_record* s = m->species;
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->kind, c.kind);
    ASSERT_EQ(s->elements.size(), 2u);
    EXPECT_STREQ(s->elements[0].element->name, c.name);
    EXPECT_EQ(s->elements[0].coef, 1.0);
    // The reaction holds a token of -1, then the species itself with +1, and a closing token whose
    // species is null.
    ASSERT_EQ(s->reaction.tokens.size(), 3u);
    EXPECT_EQ(s->reaction.tokens[0].coef, -1.0);
    EXPECT_EQ(s->reaction.tokens[1].coef, 1.0);
    EXPECT_EQ(s->reaction.tokens[1].species, s);
    EXPECT_EQ(s->reaction.tokens[2].species, nullptr);
  }
  // Three sites, three potentials for Hfo and three for Su make 9; a second set for Hfo_s would
  // make 12.
  EXPECT_EQ(engine->tables.master_table.size(), 3u + 3u + 3u);
}

TEST_F(MasterSpeciesTest, SurfaceMasterSpeciesFaults) {
  read(
      "SURFACE_MASTER_SPECIES\n"
      "Hfo_w  e-\n"
      "-capacitance 1.0\n"
      "END\n");
  EXPECT_TRUE(said("ERROR: Reading surface master species name."));
  EXPECT_GT(definition_errors(), 0);
  EXPECT_TRUE(said("ERROR: Unknown option."));
  EXPECT_TRUE(said("ERROR: Unknown input in SURFACE_MASTER_SPECIES keyword."));
  EXPECT_GE(input_errors(), 2);
  // Neither the site nor its potential masters were stored.
  EXPECT_TRUE(engine->tables.master_table.empty());
}

// A component defined again by a whole line keeps its record object, moved
// to the end of the table with the new definition: what pointed to the old
// definition points to a live record.
TEST_F(MasterSpeciesTest, ARedefinitionKeepsTheRecord) {
  read("SOLUTION_MASTER_SPECIES\nCa  Ca+2  0.0  Ca  40.078\nNa  Na+  0.0  Na  22.99\nEND\n");
  const master_record* calcium = master("Ca");
  read("EXCHANGE_MASTER_SPECIES\nCa  X-\nEND\n");
  EXPECT_EQ(input_errors() + definition_errors(), 0) << messages();
  EXPECT_EQ(master("Ca"), calcium);
  EXPECT_EQ(engine->tables.master_table.back().get(), calcium);
  EXPECT_EQ(calcium->kind, SK_EXCHANGE);
  EXPECT_STREQ(calcium->species->name, "X-");
  // An exchange line gives no formula, so the Ca from the solution line must not survive in the
  // reused record.
  EXPECT_EQ(calcium->weight_formula, nullptr);
  EXPECT_EQ(count_masters("Ca"), 1u);
}

// The table keeps the order of the definitions, whatever its length: a
// component defined again moves to the end, within a block and across
// blocks, also after the table was reordered (the tidy sorts it), and each
// lookup by name finds its record where it stands. The expected order is
// an independent list that follows the same rule.
TEST_F(MasterSpeciesTest, RedefinitionsKeepTheOrderOfDefinition) {
  std::vector<std::string> expected;
  auto define = [&](const std::string& name) {
    // Removing the name before appending it keeps the list free of duplicates: Ca Na Mg followed
    // by Ca becomes Na Mg Ca.
    std::erase(expected, name);
    expected.push_back(name);
  };
  auto& table = engine->tables.master_table;
  auto check = [&] {
    std::vector<std::string> names;
    for (const auto& m : table) names.push_back(m->element->name);
    ASSERT_EQ(names, expected);
    for (std::size_t i = 0; i < table.size(); ++i) {
      // Starting at -1 shows that the lookup writes the position, also for the first record, where
      // an initial 0 would pass unnoticed.
      int index = -1;
      EXPECT_EQ(engine->find_master_linear(expected[i].c_str(), index), table[i].get());
      EXPECT_EQ(index, static_cast<int>(i));
    }
    int index = 0;
    EXPECT_EQ(engine->find_master_linear("Zn", index), nullptr);
  };
  std::string block = "SOLUTION_MASTER_SPECIES\n";
  // The seven lines leave Mg K Na Ca; the exchange block then moves Mg and adds X, which gives K
  // Na Ca Mg X.
  for (const char* name : {"Ca", "Na", "Mg", "Ca", "K", "Na", "Ca"}) {
    block += std::string(name) + "  " + name + "+2  0.0  " + name + "  10.0\n";
    define(name);
  }
  read(block + "EXCHANGE_MASTER_SPECIES\nMg  X-\nX  X-\nEND\n");
  define("Mg");
  define("X");
  EXPECT_EQ(input_errors() + definition_errors(), 0) << messages();
  check();

  // Reordering the table from outside makes positions noted earlier wrong, so the reads and
  // lookups that follow must not rely on them.
  std::reverse(table.begin(), table.end());
  std::reverse(expected.begin(), expected.end());
  read("SOLUTION_MASTER_SPECIES\nNa  Na+  0.0  Na  22.99\n"
       "SURFACE_MASTER_SPECIES\nHfo_w  Hfo_wOH\nHfo_s  Hfo_sOH\nHfo_w  Hfo_wOH\nEND\n");
  // Hfo_s and the second Hfo_w do not move the potential records, which stay where the first Hfo_w
  // put them. The table ends as X Mg Ca K Na Hfo_psi Hfo_psib Hfo_psid Hfo_s Hfo_w.
  for (const char* name : {"Na", "Hfo_w", "Hfo_psi", "Hfo_psib", "Hfo_psid", "Hfo_s", "Hfo_w"})
    define(name);
  EXPECT_EQ(input_errors() + definition_errors(), 0) << messages();
  check();
}

}  // namespace
}  // namespace kestrim::test
