// The BASIC functions that read the engine, on a small water whose species
// and phase values are set by hand; expected values are computed by hand
// from the same numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/basic/basic_fixture.h"
#include "engine/classes/SS.h"
#include "engine/classes/SSassemblage.h"

namespace kestrim::test {
namespace {

TEST(BasicEngineFunctions, SpeciesAndPhaseValues) {
  struct Case {
    const char* expression;
    double expected;
  };
  // Log ion activity product minus log K: -3 and -5 are the log activities of Ca+2 and CO3-2, so
  // the index is 0.48.
  const double si = -3.0 - 5.0 + 8.48;
  // Mg+2 and Aragonite are absent from this water, so their rows fix the placeholder results:
  // 1e-99 for an activity, -99.99 for its logs, -999.99 for DH_A0 and -999.9 for a log K.
  const Case cases[] = {
      {"ACT(\"Ca+2\")", 1e-3},
      {"ACT \"Ca+2\"", 1e-3},
      {"ACT(\"H2O\")", std::pow(10.0, -0.01)},
      {"ACT(\"Mg+2\")", 1e-99},
      {"LA(\"CO3-2\")", -5.0},
      {"LA(\"Mg+2\")", -99.99},
      {"LM(\"Ca+2\")", -2.9},
      {"LM(\"Mg+2\")", -99.99},
      {"LG(\"CO3-2\")", -0.2},
      {"GAMMA(\"Ca+2\")", std::pow(10.0, -0.1)},
      {"VM(\"Ca+2\")", -18.0},
      {"DH_A0(\"Ca+2\")", 5.0},
      {"DH_BDOT(\"Ca+2\")", 0.165},
      {"DH_A0(\"Mg+2\")", -999.99},
      {"SI(\"Calcite\")", si},
      {"SI(\"calcite\")", si},
      {"SR(\"Calcite\")", std::pow(10.0, si)},
      {"PHASE_VM(\"Calcite\")", 0.0},
      {"LK_PHASE(\"Aragonite\")", -999.9},
      {"PR_PHI(\"Calcite\")", 1.0},
      {"KIN(\"Calcite\")", 0.0},  // no kinetics in use
      {"TC + TK", 25.0 + 298.15},
      {"MU + PRESSURE", 1.0},
      {"CALLBACK(1, 2, \"x\") + CELL_VOLUME", 0.0},
      {"SA_DECLERCQ(0, 2.5, 2.7, 1, 8, 100)", 2.5},
      {"SA_DECLERCQ(1, 2.0, 2.7, 1, 8, 100)", 0.5},  // 2 (1/8)^(2/3)
      {"SA_DECLERCQ(2, 2.0, 2.7, 1, 8, 100)", 0.5},
      {"SA_DECLERCQ(1, 2.0, 2.7, 1, 0, 100)", 2.0},  // no initial moles: the area as given
      {"GFW(\"CaCO3\") + 7", 7.0},                   // no element weights in this engine
  };
  for (const Case& c : cases) {
    // A new water for each row keeps one program's effects out of the next. The tolerance is
    // relative, so a row expecting 0 must match exactly.
    Water w;
    EXPECT_NEAR(w.value(c.expression), c.expected, 1e-12 * std::fabs(c.expected)) << c.expression;
  }
  Water missing;
  EXPECT_EQ(missing.value("SI(\"Quartz\")"), -99.0);
  EXPECT_NE(missing.output().find("WARNING: Mineral Quartz, not found."), std::string::npos);
  Water out;
  // A phase that exists but is out of the model gives -99.99, not the -99 of an unknown one. The
  // factor 1000 exposes a ratio still computed from the species: 10^0.48 would add about 3020.
  out.engine.values_of(out.calcite).in_model = 0;
  EXPECT_EQ(out.value("SI(\"Calcite\") + 1000 * SR(\"Calcite\")"), -99.99);
}

TEST(BasicEngineFunctions, LogKAtTheCurrentTemperature) {
  Water w;
  // Celsius and Kelvin are separate fields, so both have to be set to the same temperature.
  w.engine.model.temperature_c = 50.0;
  w.engine.model.temperature_k = 323.15;
  // Van 't Hoff from -8.48 at 25 C with delta H -9.61 kJ/mol, by hand.
  EXPECT_NEAR(w.value("LK_PHASE(\"Calcite\")"), -8.610245326718507, 1e-12);
  // Delta H back from the slope, to the accuracy of the central difference.
  EXPECT_NEAR(w.value("DELTA_H_PHASE(\"Calcite\")"), -9.61, 1e-4);
  // A named expression of the phase counts once: the tidy has already added
  // it to the reaction's terms.
  named_logk_record* named = w.engine.find_or_add_named_logk("extra_term", 1);
  named->log_k_terms[LOGK_25] = 1.0;
  w.calcite->add_logk = {{w.engine.string_intern("extra_term"), 2.0}};
  // No tidy runs here, so the test adds the 2 x 1.0 itself. LK_PHASE then gives about -6.61;
  // counting add_logk a second time would give -4.61.
  w.calcite->reaction.log_k_terms[LOGK_25] += 2.0;
  EXPECT_NEAR(w.value("LK_PHASE(\"Calcite\")"), -8.610245326718507 + 2.0, 1e-12);
  EXPECT_NEAR(w.value("LK_NAMED(\"extra_term\")"), 1.0, 1e-12);
}

TEST(BasicEngineFunctions, DebyeLengthOfAKnownWater) {
  Water w;
  w.engine.model.ionic_strength = 0.001;
  // About 9.6 nm at ionic strength 0.001 and 25 C.
  EXPECT_NEAR(w.value("DEBYE_LENGTH"), 9.619e-9, 0.001e-9);
  EXPECT_EQ(w.value("EPS_R"), 78.5);
}

TEST(BasicEngineFunctions, RateContextAndKineticsInUse) {
  Water w;
  w.engine.basic.rate_m = 0.5;
  w.engine.basic.rate_m0 = 0.8;
  w.engine.basic.rate_time = 100.0;
  w.engine.basic.interval_length = 50.0;
  w.engine.basic.rate_parms = {2.0, 3.0};
  // PARM counts from 1, so the sum is 0.5 + 8 + 150 + 2 x 3 = 164.5.
  EXPECT_EQ(w.value("M + 10 * M0 + TIME + KIN_TIME + PARM(1) * PARM(2)"), 0.5 + 8 + 150 + 6);
  for (const char* bad : {"PARM(0)", "PARM(3)"}) {
    Water e;
    // A bad subscript stops the program, whereas an unknown rate or phase name only warns and
    // yields a value.
    EXPECT_EQ(e.run(std::string("10 x = ") + bad), KBasic::escape_error);
    EXPECT_NE(e.output().find("ERROR: Parameter subscript out of range."), std::string::npos);
  }

  cxxKinetics kinetics;
  cxxKineticsComp comp;
  comp.rate_name = "Calcite";
  comp.m = 0.5;
  comp.moles = 1e-3;
  comp.initial_moles = 0.25;
  comp.namecoef["CaCO3"] = 1.0;
  // The vector takes a copy, so the component has to be complete before this call.
  kinetics.kinetics_comps.push_back(comp);
  w.engine.use.kinetics.in_use = true;
  w.engine.use.kinetics.entity = &kinetics;
  EXPECT_EQ(w.value("KIN(\"calcite\") + KIN_DELTA(\"Calcite\")"), 0.5 - 1e-3);
  // The run state changes what KIN_DELTA returns: the same component gave -1e-3, minus its moles,
  // before this line and gives 0.25 after it.
  w.engine.run.run_state = RS_TRANSPORT;
  EXPECT_EQ(w.value("KIN_DELTA(\"Calcite\")"), 0.25);
  EXPECT_EQ(w.value("KIN(\"Dolomite\")"), 0.0);
  EXPECT_NE(w.output().find("WARNING: No data for rate Dolomite in KINETICS keyword."),
            std::string::npos);
  // The Dolomite warning is still in the stream, and the next check compares the whole output.
  w.hub.output.str("");
  // One CaCO3 per formula unit is split into C 1, Ca 1 and O 3, listed by name from subscript 1.
  // Element 0 stays unused, so it prints as an empty text and 0.
  ASSERT_EQ(w.run("10 f$ = KINETICS_FORMULA$(\"Calcite\", n, e$, c)\n"
                  "20 PRINT f$, n, e$(1), c(1), e$(3), c(3), e$(0), c(0)"),
            0)
      << w.output();
  EXPECT_EQ(w.output(), "Calcite            3 C            1 O            3             0 \n");
}

TEST(BasicEngineFunctions, FormulaFunctionsFillResultArrays) {
  Water w;
  // The charge of a species is listed like an element, so Ca+2 has two entries, Ca and charge, and
  // d(2) is 2.
  ASSERT_EQ(w.run("10 f$ = PHASE_FORMULA(\"Calcite\", n, e$, c)\n"
                  "20 s$ = SPECIES_FORMULA$(\"Ca+2\", k, t$, d)\n"
                  "30 PRINT f$, n, e$(2), c(3), s$, k, t$(2), d(2)"),
            0)
      << w.output();
  EXPECT_EQ(w.output(),
            "CaCO3            3 Ca            3 aq            2 "
            "charge            2 \n");
  // An array filled by the function is dimensioned with its count.
  Water again;
  EXPECT_EQ(again.run("10 x$ = PHASE_FORMULA(\"Calcite\", n, e$, c): DIM c(2)"),
            KBasic::escape_error);
  EXPECT_NE(again.output().find("Array already dimensioned before"), std::string::npos);
  // The element addressed before the call is checked again when written.
  Water resized;
  // Subscript 9 is valid under DIM c(10), but evaluating the right side refills c with three
  // entries before the value is stored, so the store must fail.
  EXPECT_EQ(resized.run("10 DIM c(10): c(9) = LEN(PHASE_FORMULA(\"Calcite\", n, e$, c))"),
            KBasic::escape_error);
  EXPECT_NE(resized.output().find("ERROR: Bad subscript"), std::string::npos);
  Water wrong;
  EXPECT_EQ(wrong.run("10 x$ = SPECIES_FORMULA(\"Ca+2\", n, e, c)"), KBasic::escape_error);
  EXPECT_NE(wrong.output().find(": Cannot find element string variable"), std::string::npos);
}

TEST(BasicEngineFunctions, SolidSolutionsInUse) {
  Water w;
  cxxSSassemblage assemblage;
  // This is a reference into the map, so the fields set below belong to the assemblage itself.
  cxxSS& solid_solution = assemblage.ss_map["CaSr"];
  solid_solution.name = "CaSr";
  solid_solution.ss_in = true;
  cxxSScomp calcite_comp;
  calcite_comp.name = "Calcite";
  calcite_comp.moles = 0.2;
  cxxSScomp strontianite;
  strontianite.name = "Strontianite";
  strontianite.moles = 0.5;
  solid_solution.ss_comps = {calcite_comp, strontianite};
  w.engine.use.ss_assemblage.in_use = true;
  w.engine.use.ss_assemblage.entity = &assemblage;
  // Names match in any case. Strontianite is listed first although it was added second, as it has
  // more moles, 0.5 against 0.2. The total is 0.7, while the sum for Ca takes only calcite, 1 x
  // 0.2.
  ASSERT_EQ(w.run("10 t = LIST_S_S(\"casr\", n, c$, mo)\n"
                  "20 PRINT t, n, c$(1), mo(1), S_S(\"strontianite\"), MISC1(\"CaSr\"),"
                  " SUM_S_S(\"CaSr\"), SUM_S_S(\"CaSr\", \"Ca\")"),
            0)
      << w.output();
  EXPECT_EQ(w.output(),
            "  7.0000e-01            2 Strontianite   5.0000e-01   "
            "5.0000e-01            1 "
            "  7.0000e-01   2.0000e-01 \n");
  Water few;
  // The argument count is checked even though this engine has no solid solutions in use.
  EXPECT_EQ(few.run("10 t = LIST_S_S(\"CaSr\", n, c$)"), KBasic::escape_error);
  EXPECT_NE(few.output().find(": Expected 4 arguments for list_s_s"), std::string::npos);
}

TEST(BasicEngineFunctions, TextsAndCellValues) {
  Water w;
  cxxSolution solution;
  solution.n_user = 3;
  solution.description = "pore\twater";
  w.engine.use.solution.entity = &w.engine.entities.solutions.emplace(3, solution).first->second;
  // A tab in the description prints as a space, and an unset title reads as a single space, not as
  // an empty text.
  ASSERT_EQ(w.run("10 PRINT DESCRIPTION + \"|\" + TITLE + \"|\", CELL_NO"), 0);
  EXPECT_EQ(w.output(), "pore water| |            3 \n");
  Water mixed;
  // With a mix in use in the reaction state, both the description and the cell number come from
  // the mix.
  mixed.engine.run.run_state = RS_REACTION;
  mixed.engine.use.mix.in_use = true;
  mixed.engine.use.mix.n_user = 4;
  mixed.engine.read.last_title = "A\ttitle";
  ASSERT_EQ(mixed.run("10 PRINT DESCRIPTION, TITLE, CELL_NO"), 0);
  EXPECT_EQ(mixed.output(), "Mix 4 A title            4 \n");
  Water host;
  // CELL_VOLUME reaches the host under the name "cell_volume", with two numbers that add up to 12
  // for solution 6. Other names return -1, so the two calls can be told apart in the sum 12 - 100.
  host.engine.instance.host_callback = [](double x1, double x2, const char* name, void*) {
    return std::strcmp(name, "cell_volume") == 0 ? x1 + x2 : -1.0;
  };
  host.engine.use.solution.n_user = 6;
  EXPECT_EQ(host.value("CELL_VOLUME + 100 * CALLBACK(1, 2, \"other\")"), 12.0 - 100.0);
}

// MCD_JTOT and MCD_JCONC give the latest fluxes of a species out of the
// current cell, and 0 outside a multicomponent transport run.
TEST(BasicEngineFunctions, DiffusionFluxesOfTheCurrentCell) {
  Water w;
  // The table is keyed by cell and then species; MCD_JTOT reads the first number of the pair and
  // MCD_JCONC the second.
  w.engine.transport_work.species_flux_table[3]["Ca+2"] = {2e-6, 1.5e-6};
  w.engine.run.current_cell = 3;
  w.engine.run.run_state = RS_TRANSPORT;
  w.engine.transport.multi_d = 1;
  EXPECT_EQ(w.value("MCD_JTOT(\"Ca+2\")"), 2e-6);
  EXPECT_EQ(w.value("MCD_JCONC(\"Ca+2\")"), 1.5e-6);
  EXPECT_EQ(w.value("MCD_JTOT(\"CO3-2\")"), 0.0) << "no flux of this species";
  w.engine.run.current_cell = 2;
  EXPECT_EQ(w.value("MCD_JTOT(\"Ca+2\")"), 0.0) << "no pair starts at cell 2";
  // The flux entry stays in the table from here on. Each condition is switched off alone with the
  // others restored, so a 0 can come only from that condition.
  w.engine.run.current_cell = 3;
  w.engine.transport.multi_d = 0;
  EXPECT_EQ(w.value("MCD_JTOT(\"Ca+2\")"), 0.0);
  w.engine.transport.multi_d = 1;
  w.engine.run.run_state = RS_REACTION;
  EXPECT_EQ(w.value("MCD_JCONC(\"Ca+2\")"), 0.0);
}

TEST(BasicEngineFunctions, UnknownSurfaceAreaTypeIsACountedError) {
  Water w;
  // The run still returns 0: this error is printed and counted as an input error, but it does not
  // stop the program.
  EXPECT_EQ(w.run("10 x = SA_DECLERCQ(3, 1, 1, 1, 1, 1)"), 0);
  EXPECT_NE(w.output().find("ERROR: Unknown surface area type in SA_DECLERCQ 3."),
            std::string::npos);
  EXPECT_GT(w.engine.get_input_error_count(), 0);
}

}  // namespace
}  // namespace kestrim::test
