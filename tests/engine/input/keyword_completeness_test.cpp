// Every keyword of the input language reaches a reader: a minimal block of
// each, run through an instance, never stops in the keyword switch.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

// Pairs a keyword number with the smallest input that starts its block. The block text must end in
// a newline, because the test appends its own END line directly after it.
struct KeywordCase {
  int keyword;
  const char* block;
};

// The order of the rows does not matter, but there must be exactly one row for each keyword number
// from 1 up to KEYWORD_COUNT - 1. Blocks that use, copy or modify something refer to number 1 or
// 2, and where they refer to number 1 they rely on what the test defines ahead of them.
const KeywordCase keyword_cases[] = {
    {KEY_END, "END\n"},
    {KEY_SOLUTION_SPECIES, "SOLUTION_SPECIES\nNa+ = Na+\n -log_k 0\n"},
    {KEY_SOLUTION_MASTER_SPECIES, "SOLUTION_MASTER_SPECIES\n"},
    {KEY_SOLUTION, "SOLUTION 2\n Na 1\n Cl 1\n"},
    {KEY_PHASES, "PHASES\n"},
    {KEY_REACTION, "REACTION 1\n NaCl 1\n 0.001\n"},
    {KEY_MIX, "MIX 1\n 1 1\n"},
    {KEY_USE, "USE solution 1\n"},
    {KEY_SAVE, "SAVE solution 2\n"},
    {KEY_EXCHANGE_SPECIES, "EXCHANGE_SPECIES\n"},
    {KEY_EXCHANGE_MASTER_SPECIES, "EXCHANGE_MASTER_SPECIES\n"},
    {KEY_EXCHANGE, "EXCHANGE 1\n X 0.01\n"},
    {KEY_SURFACE_SPECIES, "SURFACE_SPECIES\n"},
    {KEY_SURFACE_MASTER_SPECIES, "SURFACE_MASTER_SPECIES\n"},
    {KEY_SURFACE, "SURFACE 1\n Hfo_w 0.01 600 1\n"},
    {KEY_REACTION_TEMPERATURE, "REACTION_TEMPERATURE 1\n 25\n"},
    {KEY_INVERSE_MODELING, "INVERSE_MODELING 1\n -solutions 1 2\n"},
    {KEY_GAS_PHASE, "GAS_PHASE 1\n -fixed_pressure\n CO2(g) 0.01\n"},
    {KEY_TRANSPORT, "TRANSPORT\n -cells 1\n -shifts 1\n"},
    {KEY_SELECTED_OUTPUT, "SELECTED_OUTPUT\n -reset false\n"},
    {KEY_KNOBS, "KNOBS\n -iterations 100\n"},
    {KEY_PRINT, "PRINT\n -reset true\n"},
    {KEY_EQUILIBRIUM_PHASES, "EQUILIBRIUM_PHASES 1\n Calcite 0 0\n"},
    {KEY_TITLE, "TITLE a title\n"},
    {KEY_ADVECTION, "ADVECTION\n -cells 1\n -shifts 1\n"},
    {KEY_KINETICS, "KINETICS 1\n"},
    {KEY_INCREMENTAL_REACTIONS, "INCREMENTAL_REACTIONS true\n"},
    {KEY_RATES, "RATES\n"},
    {KEY_USER_PRINT, "USER_PRINT\n 10 PRINT 1\n"},
    {KEY_USER_PUNCH, "USER_PUNCH\n 10 PUNCH 1\n"},
    {KEY_SOLID_SOLUTIONS, "SOLID_SOLUTIONS 1\nCa_carbonate\n -comp Calcite 0.1\n"},
    {KEY_SOLUTION_SPREAD, "SOLUTION_SPREAD\nNa Cl\n1 1\n"},
    {KEY_USER_GRAPH, "USER_GRAPH\n"},
    {KEY_LLNL_AQUEOUS_MODEL_PARAMETERS, "LLNL_AQUEOUS_MODEL_PARAMETERS\n"},
    {KEY_DATABASE, "DATABASE other.dat\n"},
    {KEY_NAMED_EXPRESSIONS, "NAMED_EXPRESSIONS\n"},
    {KEY_ISOTOPES, "ISOTOPES\nC\n -isotope 13C permil 0.0111802\n"},
    {KEY_CALCULATE_VALUES, "CALCULATE_VALUES\n"},
    {KEY_ISOTOPE_RATIOS, "ISOTOPE_RATIOS\n"},
    {KEY_ISOTOPE_ALPHAS, "ISOTOPE_ALPHAS\n"},
    {KEY_COPY, "COPY solution 1 5\n"},
    {KEY_PITZER, "PITZER\n"},
    {KEY_SIT, "SIT\n"},
    {KEY_SOLUTION_RAW, "SOLUTION_RAW 5\n"},
    {KEY_EXCHANGE_RAW, "EXCHANGE_RAW 5\n -pitzer_exchange_gammas 1\n"},
    {KEY_SURFACE_RAW, "SURFACE_RAW 5\n"},
    {KEY_EQUILIBRIUM_PHASES_RAW, "EQUILIBRIUM_PHASES_RAW 5\n"},
    {KEY_KINETICS_RAW, "KINETICS_RAW 5\n"},
    {KEY_SOLID_SOLUTIONS_RAW, "SOLID_SOLUTIONS_RAW 5\n"},
    {KEY_GAS_PHASE_RAW, "GAS_PHASE_RAW 5\n"},
    {KEY_REACTION_RAW, "REACTION_RAW 5\n"},
    {KEY_MIX_RAW, "MIX_RAW 5\n"},
    {KEY_REACTION_TEMPERATURE_RAW, "REACTION_TEMPERATURE_RAW 5\n"},
    {KEY_DUMP, "DUMP\n -all\n"},
    {KEY_SOLUTION_MODIFY, "SOLUTION_MODIFY 1\n -pH 7.5\n"},
    {KEY_EQUILIBRIUM_PHASES_MODIFY, "EQUILIBRIUM_PHASES_MODIFY 1\n"},
    {KEY_EXCHANGE_MODIFY, "EXCHANGE_MODIFY 1\n"},
    {KEY_SURFACE_MODIFY, "SURFACE_MODIFY 1\n"},
    {KEY_SOLID_SOLUTIONS_MODIFY, "SOLID_SOLUTIONS_MODIFY 1\n"},
    {KEY_GAS_PHASE_MODIFY, "GAS_PHASE_MODIFY 1\n"},
    {KEY_KINETICS_MODIFY, "KINETICS_MODIFY 1\n"},
    {KEY_DELETE, "DELETE\n -solution 1\n"},
    {KEY_RUN_CELLS, "RUN_CELLS\n -cells 1\n"},
    {KEY_REACTION_MODIFY, "REACTION_MODIFY 1\n"},
    {KEY_REACTION_TEMPERATURE_MODIFY, "REACTION_TEMPERATURE_MODIFY 1\n"},
    {KEY_REACTION_PRESSURE, "REACTION_PRESSURE 1\n 1\n"},
    {KEY_REACTION_PRESSURE_RAW, "REACTION_PRESSURE_RAW 5\n"},
    {KEY_REACTION_PRESSURE_MODIFY, "REACTION_PRESSURE_MODIFY 1\n"},
    {KEY_SOLUTION_MIX, "SOLUTION_MIX 5\n 1 1\n"},
    {KEY_EXCHANGE_MIX, "EXCHANGE_MIX 5\n 1 1\n"},
    {KEY_GAS_PHASE_MIX, "GAS_PHASE_MIX 5\n 1 1\n"},
    {KEY_KINETICS_MIX, "KINETICS_MIX 5\n 1 1\n"},
    {KEY_EQUILIBRIUM_PHASES_MIX, "EQUILIBRIUM_PHASES_MIX 5\n 1 1\n"},
    {KEY_SOLID_SOLUTIONS_MIX, "SOLID_SOLUTIONS_MIX 5\n 1 1\n"},
    {KEY_SURFACE_MIX, "SURFACE_MIX 5\n 1 1\n"},
};

// Works in two passes: the first runs the block of each row and collects its keyword number, the
// second compares the collected numbers with the full range. The first pass shows that the listed
// keywords have a reader, the second that no keyword was left off the list.
TEST(KeywordCompleteness, EveryKeywordReachesItsReader) {
  std::set<int> covered;
  for (const KeywordCase& c : keyword_cases) {
    SCOPED_TRACE(keyword_name(c.keyword));
    // insert() reports false for a number that is already in the set, which catches a row copied
    // without changing its keyword. The run goes on after such a failure.
    EXPECT_TRUE(covered.insert(c.keyword).second) << "listed twice";
    // A new instance for each row keeps the definitions and errors of one block from reaching the
    // next; the price is that the database is loaded once per row.
    IKestrim instance;
    // Without a database the blocks could not be judged, so a failed load ends the whole test,
    // including the check of the range at the end.
    ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
    // Solution, equilibrium phases, kinetics and schedules 1 exist for the
    // blocks that use or change them.
    const std::string first = c.keyword == KEY_DATABASE
                                  ? std::string()
                                  : "SOLUTION 1\nEQUILIBRIUM_PHASES 1\nREACTION 1\n NaCl 1\n 1e-6\n"
                                    "REACTION_TEMPERATURE 1\n 25\nREACTION_PRESSURE 1\n 1\nEND\n";
    // The result of the run is ignored on purpose of the check below: a minimal block may end in
    // other errors, and only the message of the keyword switch counts as a failure. DATABASE runs
    // with nothing ahead of it, so it is the first keyword of its input.
    instance.RunString(first + c.block + "END\n");
    const std::string errors = instance.GetErrorString();
    EXPECT_EQ(errors.find("Error in keyword switch"), std::string::npos) << errors;
  }
  // Number 0 is left out of the range. A keyword added below KEYWORD_COUNT without a row in the
  // table fails here, under its own name.
  for (int k = 1; k < KEYWORD_COUNT; ++k)
    EXPECT_EQ(covered.count(k), 1u) << keyword_name(k) << " has no case";
}

}  // namespace
}  // namespace kestrim
