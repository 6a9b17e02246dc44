#include <gtest/gtest.h>

#include "engine/base/keywords.h"

namespace kestrim {
namespace {

TEST(KeywordTable, SizesAndSpellings) {
  EXPECT_EQ(keyword_name_table().size(), 76u);
  EXPECT_EQ(keyword_spelling_table().size(), 107u);
  // Every spelling maps to a named keyword other than UNKNOWN.
  for (const auto& [spelling, number] : keyword_spelling_table()) {
    EXPECT_GT(number, 0) << spelling;
    EXPECT_LE(number, 75) << spelling;
  }
  struct Case {
    const char* spelling;
    int number;
  };
  const Case cases[] = {
      {"solution", 4},       {"solution_s", 32}, {"comment", 24},
      {"debug", 21},         {"eof", 1},         {"reaction_pressures", 66},
      {"solid_solution_modify", 59}, {"mix_raw", 52}, {"solut", 0},
      {"SOLUTION", 0},  // the caller lower-cases first
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_keyword(c.spelling), c.number) << c.spelling;
}

TEST(KeywordTable, NamesAndLineKeywords) {
  EXPECT_EQ(keyword_name(20), "SELECTED_OUTPUT");
  EXPECT_EQ(keyword_name(76), "UNKNOWN");
  EXPECT_EQ(keyword_name(-1), "UNKNOWN");
  EXPECT_EQ(keyword_name(KEY_REACTION_TEMPERATURE_RAW), "REACTION_TEMPERATURE_RAW");

  struct Engine {
    int line_keyword = -7;
  } engine;
  EXPECT_TRUE(lookup_line_keyword(engine, "   "));
  EXPECT_EQ(engine.line_keyword, KEY_END);
  EXPECT_TRUE(lookup_line_keyword(engine, ""));
  EXPECT_EQ(engine.line_keyword, KEY_END);
  EXPECT_TRUE(lookup_line_keyword(engine, "  Solution;-temp 25"));
  EXPECT_EQ(engine.line_keyword, KEY_SOLUTION);
  EXPECT_TRUE(lookup_line_keyword(engine, "SOLUTION_S 1"));
  EXPECT_EQ(engine.line_keyword, KEY_SOLUTION_SPREAD);
  EXPECT_FALSE(lookup_line_keyword(engine, "-temperature 25"));
  EXPECT_EQ(engine.line_keyword, 0);
}

// The keyword a word that is none perhaps misspells: one edit away for
// words of four to six letters, two for longer ones; nothing for short
// words, keywords and words of other characters.
TEST(KeywordTable, MisspeltKeywords) {
  const struct {
    const char* word;
    const char* keyword;
  } cases[] = {
      {"SOLUTON", "SOLUTION"},        {"solutoin", "SOLUTION"},
      {"KINETIC", "KINETICS"},        {"Exchang", "EXCHANGE"},
      {"EQUILIBRIUM_PHASSES", "EQUILIBRIUM_PHASES"},
      {"SOLUTION_SPECIE", "SOLUTION_SPECIES"},
      {"SURFCE", "SURFACE"},          {"Phase", "PHASES"},
      {"SOLUTION", ""},               {"Kinetics", ""},
      {"Calcite", ""},                {"Mix", ""},
      {"Na", ""},                     {"-formula", ""},
      {"10", ""},                     {"SOLUTIONS2", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(misspelt_keyword(c.word), c.keyword) << c.word;
}

}  // namespace
}  // namespace kestrim
