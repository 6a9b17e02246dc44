// The elements a kinetics entity can add: from the phase its reactant names,
// or from the formulas of its reactants, each element with factor 1.

#include <gtest/gtest.h>

#include <string>

#include "engine/classes/Kinetics.h"
#include "engine/setup/mini_database.h"

namespace kestrim {
namespace {

cxxKineticsComp reactant(std::initializer_list<std::pair<const char*, double>> names) {
  cxxKineticsComp comp;
  for (const auto& [name, coef] : names) comp.namecoef.accumulate(name, coef);
  return comp;
}

TEST(KineticsElementTotals, FromPhasesAndFormulas) {
  test::MiniDatabase db;
  db.phase("Calcite", "CaCO3", {{"Ca", 1}, {"C", 1}, {"O", 3}}, {{"Ca+2", 1}, {"CO3-2", 1}}, -8.48);
  Kestrim& e = db.engine;
  struct Case {
    std::initializer_list<std::pair<const char*, double>> names;
    cxxNameCoef::map_type totals;
  };
  const Case cases[] = {
      // The phase Calcite: the elements of its formula.
      {{{"Calcite", 2.5}}, {{"C", 1}, {"Ca", 1}, {"O", 3}}},
      // A formula that is no phase.
      {{{"NaCl", 1.0}}, {{"Cl", 1}, {"Na", 1}}},
      // Two formulas: every element with factor 1, whatever the coefficients.
      {{{"CaCO3", 2.0}, {"MgCO3", 0.5}}, {{"C", 2}, {"Ca", 1}, {"Mg", 1}, {"O", 6}}},
      // A phase name beside another name is read as a formula (an element
      // "Calcite").
      {{{"Calcite", 1.0}, {"Mg", 1.0}}, {{"Calcite", 1}, {"Mg", 1}}},
  };
  for (const Case& c : cases) {
    cxxKinetics kinetics;
    kinetics.kinetics_comps.push_back(reactant(c.names));
    ASSERT_EQ(e.kinetics_element_totals(kinetics), 1);
    EXPECT_EQ(kinetics.totals.entries(), c.totals) << c.names.begin()->first;
    EXPECT_EQ(kinetics.totals.kind, cxxNameCoef::kind_totals);
  }
  EXPECT_TRUE(db.hub.output().empty()) << db.hub.output();

  // Neither a phase nor a formula: reported by the formula reader.
  cxxKinetics odd;
  odd.kinetics_comps.push_back(reactant({{"x2", 1.0}}));
  ASSERT_EQ(e.kinetics_element_totals(odd), 1);
  EXPECT_NE(db.hub.output().find("Parsing error in get_elts_in_species, unexpected character, x."),
            std::string::npos);

  // Several reactants add up; no reactants leave the totals empty.
  cxxKinetics kinetics;
  kinetics.kinetics_comps.push_back(reactant({{"Calcite", 1.0}}));
  kinetics.kinetics_comps.push_back(reactant({{"CaCO3", 1.0}}));
  ASSERT_EQ(e.kinetics_element_totals(kinetics), 1);
  EXPECT_EQ(kinetics.totals.entries(), (cxxNameCoef::map_type{{"C", 2}, {"Ca", 2}, {"O", 6}}));
  kinetics.kinetics_comps.clear();
  ASSERT_EQ(e.kinetics_element_totals(kinetics), 1);
  EXPECT_TRUE(kinetics.totals.empty());
}

}  // namespace
}  // namespace kestrim
