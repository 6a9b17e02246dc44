// Template sums, the system listing and the surface queries of the BASIC
// functions, on a water whose values are set by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "engine/base/model_records.h"
#include "engine/basic/basic_fixture.h"

namespace kestrim::test {
namespace {

// Checks the BASIC functions that search a whole water: matching formulas against templates,
// summing what a template selects, listing the system by part, element or phase, and querying
// surfaces. The tests build a Water or the richer System, then compare returned numbers or exact
// printed text. The expected numbers follow from amounts set in the fixtures, so a changed
// constant in System shifts the sums in TemplateSums and SystemListings. No fixture is shared
// between tests, but within one test the output text and the lists of matches last from one call
// to the next.
TEST(BasicSystemQueries, FormulaTemplates) {
  struct Case {
    const char* formula;
    const char* pattern;
    bool matches;
  };
  // Several rows are near misses of a neighbour. *CO3 fails on HCO3- because no wildcard covers
  // the trailing sign, while *CO3- and *CO* match. In {C,[13C]}2O4-2 the coefficients of the
  // listed elements are added up: C[13C]O4-2 holds one C and one [13C], 1 + 1 = 2.
  const Case cases[] = {
      {"CaCO3", "CaCO3", true},
      {"CaCO3(aq)", "CaCO3", false},  // no wildcard: the whole formula
      {"CaCO3(aq)", "CaCO3*", true},
      {"HCO3-", "*CO3-", true},
      {"HCO3-", "*CO3", false},
      {"HCO3-", "*CO*", true},
      {"Ca++", "Ca+2", true},  // runs of signs are counted
      {"SO4--", "SO4-2", true},
      {"Fe(+3)", "Fe(3)", true},
      {" H CO3 -", "HCO3-", true},
      {"H[13C]O3-", "HCO3-", false},
      {"H[13C]O3-", "H{C,[13C]}O3-", true},
      {"H[13C]O3-", "*{C,[13C]}*", true},
      {"C[13C]O4-2", "{C,[13C]}2O4-2", true},  // neighbours of one element merge
      {"CH4", "{C,[13C]}H4", true},
  };
  for (const Case& c : cases) {
    // A new Water for each row keeps an error raised by an earlier pattern out of the count
    // checked below.
    Water w;
    EXPECT_EQ(w.engine.match_isotope_template(c.formula, c.pattern), c.matches)
        << c.formula << " " << c.pattern;
    EXPECT_EQ(w.engine.get_input_error_count(), 0) << c.pattern;
  }
  Water open;
  // An unclosed brace is reported through the output and the error count, not by an exception, so
  // the same engine can match again below.
  EXPECT_FALSE(open.engine.match_isotope_template("HCO3-", "*{C,[13C]"));
  EXPECT_NE(open.output().find("ERROR: No matching bracket (}) in isotope template string *{C,[13C]"),
            std::string::npos);
  EXPECT_GT(open.engine.get_input_error_count(), 0);
  // Without the group the rest of the template is compared as it stands.
  EXPECT_TRUE(open.engine.match_isotope_template("HC{O3", "*{O3"));
  Water empty;
  // These braces do close, so this reaches the other error: the list between them must name at
  // least one element.
  EXPECT_FALSE(empty.engine.match_isotope_template("HCO3-", "*{}*"));
  EXPECT_NE(empty.output().find("ERROR: Expecting a nonempty list of element names in isotope sum. *{}*"),
            std::string::npos);
}

// The Water with bicarbonate of both carbon isotopes, a CO2 gas phase,
// masters of Ca and C, and calcite as an equilibrium phase.
struct System : Water {
  // The engine is handed the addresses of gas_phase and assemblage, which are members of this
  // object, so a System has to stay where it was built and must not be copied.
  System() {
    element_record* c = engine.find_or_add_element("C");
    element_record* c13 = engine.find_or_add_element("[13C]");
    element_record* h = engine.find_or_add_element("H");
    element_record* o = engine.find_or_add_element("O");
    // The empty last entry closes the element list, here and in the lists below; a further element
    // goes before it.
    carbonate->elements = {{c, 1.0}, {o, 3.0}, {}};
    bicarbonate = add_species("HCO3-", -1.0, -3.0, 0.0, SK_AQUEOUS);
    bicarbonate->elements = {{h, 1.0}, {c, 1.0}, {o, 3.0}, {}};
    heavy = add_species("H[13C]O3-", -1.0, -5.0, 0.0, SK_AQUEOUS);
    heavy->elements = {{h, 1.0}, {c13, 1.0}, {o, 3.0}, {}};
    element_record* h1 = engine.find_or_add_element("H(1)");
    element_record* o2 = engine.find_or_add_element("O(-2)");
    engine.values_of(water).moles = 55.5;
    engine.values_of(water).total_elements = {{h1, 2.0}, {o2, 1.0}, {}};
    // The valence states are kept apart from the plain elements set above. Here C(4) is given to
    // bicarbonate alone, so SYS("C(4)") gives 1e-3, while SYS("C") also takes in carbonate,
    // calcite and the gas.
    engine.values_of(bicarbonate).total_elements = {
        {h1, 1.0}, {engine.find_or_add_element("C(4)"), 1.0}, {o2, 3.0}, {}};

    co2 = engine.find_or_add_phase("CO2(g)");
    co2->formula = engine.string_intern("CO2");
    engine.values_of(co2).in_model = 1;
    engine.values_of(co2).moles = 0.02;
    co2->elements = {{c, 1.0}, {o, 2.0}, {}};
    cxxGasComp gas_component;
    gas_component.phase_name = "CO2(g)";
    gas_phase.gas_comps.push_back(gas_component);
    engine.use.gas_phase.in_use = true;
    engine.use.gas_phase.entity = &gas_phase;

    engine.results.total_hydrogen = 111.0;
    engine.results.total_oxygen = 55.6;
    // C(4) is a secondary master with the same 0.001 as its primary C. Adding both would count the
    // carbon twice, so the total of SYS("elements") is 0.001 + 0.004 = 0.005.
    for (const auto& [name, total, primary] :
         {std::tuple{"C", 0.001, 1}, std::tuple{"C(4)", 0.001, 0}, std::tuple{"Ca", 0.004, 1}}) {
      std::unique_ptr<master_record> master(engine.new_master());
      master->element = engine.find_or_add_element(name);
      engine.values_of(*master).total = total;
      master->is_primary = primary;
      engine.values_of(*master).model_state = 1;
      engine.tables.master_table.push_back(std::move(master));
    }
    // Entries 0 and 1 are the C and C(4) pushed by the loop above. The indexes depend on the order
    // of that list and on a table that was empty before it.
    engine.find_or_add_element(engine.tables.master_table[1]->element->name)->primary_master =
        engine.tables.master_table[0].get();

    cxxPPassemblageComp& component = assemblage.pp_assemblage_comps["Calcite"];
    component.name = "Calcite";
    engine.use.pp_assemblage.in_use = true;
    engine.use.pp_assemblage.entity = &assemblage;
    auto unknown = std::make_unique<unknown_record>();
    unknown->kind = UT_PURE_PHASE;
    unknown->label = calcite->name;
    unknown->target_phase = calcite;
    unknown->pp_component = &component;
    // This is the 0.3 that SYS reports for calcite; the component in the assemblage is given only
    // its name here.
    unknown->total = 0.3;
    engine.model.unknown_list.push_back(std::move(unknown));
    engine.model.unknown_count = 1;
  }
  species_record* bicarbonate;
  species_record* heavy;
  phase_record* co2;
  cxxGasPhase gas_phase;
  cxxPPassemblage assemblage;
};

TEST(BasicSystemQueries, TemplateSums) {
  System s;
  const double co3 = std::pow(10.0, -4.8);
  // "*C*" also matches Ca+2, which holds no carbon.
  const double ca = std::pow(10.0, -2.9);
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\")"), ca + co3 + 1e-3 + 1e-5, 1e-15);
  // With a second argument each amount is multiplied by the number of that element in the species,
  // so Ca+2 drops out here, and O in HCO3- below gives 3 * 1e-3.
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\", \"C\")"), co3 + 1e-3, 1e-15);
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\", \"[13C]\")"), 1e-5, 1e-15);
  EXPECT_NEAR(s.value("SUM_SPECIES(\"HCO3-\", \"O\")"), 3e-3, 1e-15);
  // Species out of the model add nothing.
  s.engine.values_of(s.heavy).in_model = 0;
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\")"), ca + co3 + 1e-3, 1e-15);
  // Species defined later join once the lists of matches are emptied, as
  // every read and model set-up does.
  s.add_species("[13C]O3-2", -2.0, -6.0, 0.0, SK_AQUEOUS);
  // The pattern was matched before, so its kept list is used again and the new species is missed.
  // Only the choice of species is kept: taking heavy out of the model changed the sum at once.
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\")"), ca + co3 + 1e-3, 1e-15);
  s.engine.clear_sum_species_cache();
  EXPECT_NEAR(s.value("SUM_SPECIES(\"*{C,[13C]}*\")"), ca + co3 + 1e-3 + 1e-6, 1e-15);

  // The gas is 0.02 mol of CO2 with two O each, so the second term is 10 * 2 * 0.02 = 0.4.
  EXPECT_DOUBLE_EQ(s.value("SUM_GAS(\"{C,[13C]}O2\") + 10 * SUM_GAS(\"*\", \"O\")"), 0.02 + 0.4);
  EXPECT_EQ(s.value("SUM_GAS(\"CH4\")"), 0.0);
  s.engine.use.gas_phase.clear();
  EXPECT_EQ(s.value("SUM_GAS(\"CO2\")"), 0.0);
}

TEST(BasicSystemQueries, SystemListings) {
  System s;
  // The aqueous species, by decreasing amount; entry 0 is empty.
  ASSERT_EQ(s.run("10 t = SYS(\"aq\", n, n$, t$, mo)\n"
                  "20 PRINT n, n$(1), t$(1), n$(4), \"|\" + n$(0) + t$(0) + \"|\", mo(0)"),
            0)
      << s.output();
  EXPECT_EQ(s.output(), "           4 Ca+2 aq H[13C]O3- ||            0 \n");
  // The 55.5 mol of water are left out of the listing and of this total, which is about 2.28e-3.
  EXPECT_NEAR(s.value("SYS(\"aq\")"),
              std::pow(10.0, -2.9) + std::pow(10.0, -4.8) + 1e-3 + 1e-5, 1e-15);

  // The element in every part of the system, sorted by name.
  s.hub.output.str("");
  // The last argument, 1, asks for the order by name. By amount, Calcite with 0.3 would come
  // before Ca+2 with about 1.26e-3.
  ASSERT_EQ(s.run("10 t = SYS(\"Ca\", n, n$, t$, mo, 1)\n"
                  "20 PRINT n, n$(1), t$(1), n$(2), t$(2), mo(2)"),
            0)
      << s.output();
  EXPECT_EQ(s.output(), "           2 Ca+2 aq Calcite equi   3.0000e-01 \n");
  EXPECT_NEAR(s.value("SYS(\"Ca\")"), std::pow(10.0, -2.9) + 0.3, 1e-15);
  // [13C] is an element of its own, so the 1e-5 of H[13C]O3- is not part of the C total.
  EXPECT_NEAR(s.value("SYS(\"C\")"), std::pow(10.0, -4.8) + 1e-3 + 0.3 + 0.02, 1e-15);
  EXPECT_NEAR(s.value("SYS(\"C(4)\")"), 1e-3, 1e-15);  // by valence states

  // Elements: H and O and the valence states are listed but not summed.
  s.hub.output.str("");
  ASSERT_EQ(s.run("10 t = SYS(\"elements\", n, n$, t$, mo, 1)\n"
                  "20 PRINT t, n, n$(1), n$(2), n$(3), n$(4), n$(5), n$(6), n$(7)"),
            0)
      << s.output();
  EXPECT_EQ(s.output(),
            "  5.0000e-03            7 C C(4) Ca H H(1) O O(-2) \n");
  // H(1) is fifth in the order by name, so mo(5) is 2 * 55.5 + 0.001 = 111.001.
  EXPECT_NEAR(s.value("SYS(\"elements\", n, n$, t$, mo, 1) + 1000 * mo(5)"),
              0.005 + 1000 * (2 * 55.5 + 1e-3), 1e-9);  // H(1) of water and HCO3-

  // Phases: the total is the largest saturation index.
  EXPECT_NEAR(s.value("SYS(\"phases\")"), -3.0 - 5.0 + 8.48, 1e-12);
  EXPECT_EQ(s.value("SYS(\"equi\") + SYS(\"gas\")"), 0.3 + 0.02);
  EXPECT_EQ(s.value("SYS(\"kin\") + SYS(\"s_s\") + SYS(\"ex\") + SYS(\"surf\")"), 0.0);
}

TEST(BasicSystemQueries, ResultVariablesOfTheWrongKindAreSyntaxErrors) {
  struct Case {
    const char* call;
    const char* message;
  };
  // Each row has one variable of the wrong type and the others right, so the message tells which
  // argument was refused. The fragments are searched for character for character and have to
  // follow the engine's wording.
  const Case cases[] = {
      {"SYS(\"aq\", n$, n$, t$, mo)", ": can`t find variable"},
      {"SYS(\"aq\", n, n, t$, mo)", ": can`t find name of species"},
      {"SYS(\"aq\", n, n$, t, mo)", ": can`t find type of species"},
      {"SYS(\"aq\", n, n$, t$, mo$)", ": can`t find moles of species"},
      {"EDL_SPECIES(\"Hfo\", n$, s$, mo, a, d)", ": Missing or wrong type count variable."},
      {"EDL_SPECIES(\"Hfo\", n, s, mo, a, d)", ": Missing or wrong type name variable."},
      {"EDL_SPECIES(\"Hfo\", n, s$, mo$, a, d)", ": Missing or wrong type moles variable."},
      {"EDL_SPECIES(\"Hfo\", n, s$, mo, a$, d)", ": Missing or wrong type area varaiable."},
      {"EDL_SPECIES(\"Hfo\", n, s$, mo, a, d$)", ": Missing or wrong type thickness variable."},
  };
  for (const Case& c : cases) {
    Water w;
    EXPECT_EQ(w.run(std::string("10 x = ") + c.call), KBasic::escape_error) << c.call;
    EXPECT_NE(w.output().find(c.message), std::string::npos) << c.call << "\n" << w.output();
  }
}

TEST(BasicSystemQueries, SurfaceQueriesWithoutASurface) {
  Water w;
  // Having no surface in use is not an error: the program runs to its end and all eight printed
  // values are 0.
  ASSERT_EQ(w.run("10 t = EDL_SPECIES(\"Hfo\", n, s$, mo, a, d)\n"
                  "20 PRINT t, n, a, d, SURF(\"Ca\", \"Hfo\"), SURF(\"H\"), EDL(\"psi\", \"Hfo\"),"
                  " EDL(\"water\")"),
            0)
      << w.output();
  EXPECT_EQ(w.output(), "           0            0            0            0            0 "
                        "           0            0            0 \n");
}

}  // namespace
}  // namespace kestrim::test
