// Species formulas and reaction equations: terms and signs of species and
// phase equations, element counts of formulas, charge texts and the balance
// check.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/input/engine_fixture.h"
#include "engine/worker_stack.h"

namespace kestrim::test {
namespace {

using Counts = std::map<std::string, double>;

// Turns the engine's scratch storage into plain values that a test can compare. parse() fills
// work.scratch_reaction, which terms() copies out, and count() fills work.element_counts. Both
// areas belong to the engine and are used again by the next equation or formula, so terms() has to
// be called after the parse it is meant for and before another one.
class EquationTest : public EngineFixture {
 protected:
  struct Term {
    std::string name;
    double coef;
    double charge;
  };

  std::vector<Term> terms() const {
    std::vector<Term> out;
    const auto& scratch = engine->work.scratch_reaction;
    // The count and not the size of tokens tells how many terms belong to the present equation.
    for (std::size_t i = 0; i < scratch.count; ++i)
      out.push_back({scratch.tokens[i].name, scratch.tokens[i].coef, scratch.tokens[i].charge});
    return out;
  }

  // Adds up the entries of each element, so neither the order of the list nor an element listed
  // twice matters to the comparison.
  static Counts as_counts(const std::vector<element_count>& list) {
    Counts counts;
    for (const element_count& entry : list) {
      // An entry without an element closes the list; its name must not be read.
      if (entry.element == nullptr) break;
      counts[entry.element->name] += entry.coef;
    }
    return counts;
  }

  // Element counts of a formula, plain or with valence states; 0 on failure.
  int count(const std::string& formula, Counts& counts, bool secondary = false) {
    // The readers append to the list from this position, so without the reset the elements of the
    // formula before would be counted again.
    engine->work.element_count_used = 0;
    // The readers move this pointer along the text, hence a separate cursor; the formula itself
    // stays as it is for the messages of the test.
    const char* cursor = formula.c_str();
    int ok = secondary ? engine->get_secondary_in_species(cursor, 1.0)
                       : engine->get_elts_in_species(cursor, 1.0);
    counts.clear();
    for (std::size_t i = 0; i < engine->work.element_count_used; ++i)
      counts[engine->work.element_counts[i].element->name] += engine->work.element_counts[i].coef;
    return ok;
  }

  // Takes the text by value, so the parser works on a copy and the tables of cases stay as
  // written.
  int parse(std::string text, int association, std::vector<element_count>& elements) {
    return engine->parse_equation(text, elements, association);
  }
};

// With association 1 the first species on the right is the one being defined. It goes first with
// coefficient -1 and the reactants become positive, so charges balance when the sum of coefficient
// times charge is zero: here -1*0 + 1*(-2) + 1*2 = 0.
TEST_F(EquationTest, SpeciesEquationPutsTheDefinedSpeciesFirst) {
  std::vector<element_count> elements;
  ASSERT_EQ(parse("Ca+2 + CO3-2 = CaCO3", 1, elements), 1);
  auto t = terms();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].name, "CaCO3");
  EXPECT_EQ(t[0].coef, -1.0);
  // The reactants follow sorted by name, byte-wise ("CO3-2" before "Ca+2").
  EXPECT_EQ(t[1].name, "CO3-2");
  EXPECT_EQ(t[1].coef, 1.0);
  EXPECT_EQ(t[1].charge, -2.0);
  EXPECT_EQ(t[2].name, "Ca+2");
  EXPECT_EQ(t[2].coef, 1.0);
  EXPECT_EQ(t[2].charge, 2.0);
  // Three elements and the closing entry without an element.
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements.back().element, nullptr);
  EXPECT_EQ(as_counts(elements), (Counts{{"C", 1}, {"Ca", 1}, {"O", 3}}));
  EXPECT_EQ(engine->check_equation_balance(1), 1);
}

// With association 0 the first term on the left is the phase, and the signs turn round: left side
// negative, right side positive. The same text as in the test above therefore makes Ca+2 the
// phase, and the elements returned are those of that term alone.
TEST_F(EquationTest, PhaseEquationPutsThePhaseFirstWithProductsPositive) {
  std::vector<element_count> elements;
  ASSERT_EQ(parse("Ca+2 + CO3-2 = CaCO3", 0, elements), 1);
  auto t = terms();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].name, "Ca+2");
  EXPECT_EQ(t[0].coef, -1.0);
  EXPECT_EQ(t[1].name, "CO3-2");
  EXPECT_EQ(t[1].coef, -1.0);
  EXPECT_EQ(t[2].name, "CaCO3");
  EXPECT_EQ(t[2].coef, 1.0);
  EXPECT_EQ(as_counts(elements), (Counts{{"Ca", 1}}));

  // A mineral written with its state: the formula's elements without "(s)".
  ASSERT_EQ(parse("CaCO3(s) = Ca+2 + CO3-2", 0, elements), 1);
  EXPECT_EQ(as_counts(elements), (Counts{{"C", 1}, {"Ca", 1}, {"O", 3}}));
  ASSERT_EQ(parse("CaCO3 = Ca+2 + CO3-2", 0, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(0), 1);
}

TEST_F(EquationTest, CoefficientsSignsAndWhiteSpace) {
  std::vector<element_count> elements;
  ASSERT_EQ(parse(" CO3-2 +\t2 H+ = CO2 + H2O", 1, elements), 1);
  // CO2 is the species defined. The others follow sorted by bytes, and "H+" comes before "H2O"
  // because '+' sorts before '2'. H2O stands on the same side as CO2 and so has -1 too, while the
  // reactants are positive.
  auto t = terms();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].name, "CO2");
  EXPECT_EQ(t[1].name, "CO3-2");
  EXPECT_EQ(t[2].name, "H+");
  EXPECT_EQ(t[2].coef, 2.0);
  EXPECT_EQ(t[3].name, "H2O");
  EXPECT_EQ(t[3].coef, -1.0);
  EXPECT_EQ(engine->check_equation_balance(1), 1);

  // Charges in any notation end up in normal form in the names.
  ASSERT_EQ(parse("Ca++ + 0.5O2 + 2e- = CaO", 1, elements), 1);
  // Small letters sort behind capitals, so "e-" comes last. The charges cancel: 1*2 from Ca+2 and
  // 2*(-1) from the electrons.
  t = terms();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].name, "Ca+2");
  EXPECT_EQ(t[2].name, "O2");
  EXPECT_EQ(t[2].coef, 0.5);
  EXPECT_EQ(t[3].name, "e-");
  EXPECT_EQ(t[3].coef, 2.0);
  EXPECT_EQ(engine->check_equation_balance(1), 1);

  // A bare "-" in front of a species is the coefficient -1.
  ASSERT_EQ(parse("H2O - H+ = OH-", 1, elements), 1);
  // OH- and H+ both have coefficient -1, so their charges give -1*(-1) + -1*1 = 0, and H2O adds
  // nothing.
  t = terms();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].name, "H+");
  EXPECT_EQ(t[1].coef, -1.0);
  EXPECT_EQ(engine->check_equation_balance(1), 1);
}

// Blanks are taken out before the terms are read, as the message "Ca+2+CO3-2" shows. A plus with
// no species behind it therefore runs into the charge before it: "Ca+2 + =" is reported as the
// charge "+2+". A coefficient without a species, as in "2 = H+", is refused as an empty name.
TEST_F(EquationTest, MalformedEquationsAreRefused) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"Ca+2 + CO3-2 # = CaCO3", "Character is not allowed, # (octal: 43)."},
      {"Ca+2, CO3-2 = CaCO3", "Character is not allowed, , (octal: 54)."},
      {"Ca+2 + CO3-2", "Equation has no equal sign.\n\tCa+2+CO3-2"},
      {"2 = H+", "NULL string detected in get_token"},
      {"Ca+2 + = CaCO3", "Error in character string for charge, +2+."},
      {"Ca+2 = :Ca+2", "Illegal equation construct detected in get_coef.\n\t:Ca+2."},
      {"2.5.5Ca+2 = Ca+2", "Error converting coefficient in get_coef, 2.5.5."},
      {"[13C = [13C", "No final bracket \"]\" for element name"},
      {"Ca+2 = Ca(OH", "Unbalanced parentheses: Ca(OH"},
  };
  for (const Case& c : cases) {
    // Empties the output, so that a message from an earlier case cannot satisfy this one.
    hub.output.str("");
    std::vector<element_count> elements;
    EXPECT_EQ(parse(c.text, 1, elements), 0) << c.text;
    EXPECT_TRUE(said(c.message)) << c.text << "\n" << messages();
  }
  // A phase equation of nothing at all.
  std::vector<element_count> elements;
  EXPECT_EQ(parse(" = ", 0, elements), 0);
  EXPECT_TRUE(said("Equation has no species."));
}

// The limit is one of length and not of size: 255 ones make about 1.1e254 and 256 ones about
// 1.1e255, both well within a double.
TEST_F(EquationTest, CoefficientOf255CharactersIsTheLongest) {
  std::vector<element_count> elements;
  const auto coefficient = [](std::size_t digits) {
    return std::string(digits, '1').append("H+ = H+");
  };
  EXPECT_EQ(parse(coefficient(255), 1, elements), 1);
  EXPECT_EQ(parse(coefficient(256), 1, elements), 0);
  EXPECT_TRUE(said("Coefficient has more than MAX_LENGTH characters."));
}

// A factor behind a group applies to all of it, and the number after a colon to the whole hydrate
// part: Al2(SO4)3:18H2O has 4*3 + 18 = 30 O and 18*2 = 36 H. A trailing charge is not a count, so
// CO3-2 has three O, and the electron counts as an element named "e". The results can be compared
// exactly, as halves and whole numbers have exact binary forms.
TEST_F(EquationTest, ElementCountsOfFormulas) {
  struct Case {
    std::string formula;
    Counts counts;
  } cases[] = {
      {"CaSO4:2H2O", {{"Ca", 1}, {"S", 1}, {"O", 6}, {"H", 4}}},
      {"Ca0.5(CO3)0.5", {{"Ca", 0.5}, {"C", 0.5}, {"O", 1.5}}},
      {"Ca(OH)2", {{"Ca", 1}, {"O", 2}, {"H", 2}}},
      {"Al2(SO4)3:18H2O", {{"Al", 2}, {"S", 3}, {"O", 30}, {"H", 36}}},
      {"Fe(OH)2+", {{"Fe", 1}, {"O", 2}, {"H", 2}}},
      {"[13C]O2", {{"[13C]", 1}, {"O", 2}}},
      {"Hfo_wOH", {{"Hfo_w", 1}, {"O", 1}, {"H", 1}}},
      {"e-", {{"e", 1}}},
      {"CO3-2", {{"C", 1}, {"O", 3}}},
  };
  for (const Case& c : cases) {
    Counts counts;
    EXPECT_EQ(count(c.formula, counts), 1) << c.formula;
    EXPECT_EQ(counts, c.counts) << c.formula;
  }
}

// The readers call themselves for groups, so an error found deep inside passes through several
// levels on its way out. A count of exactly one makes sure that only one of them writes it.
TEST_F(EquationTest, FormulaErrorsAreReportedOnce) {
  struct Case {
    std::string formula;
    std::string message;
  } cases[] = {
      {"Ca(OH", "Unbalanced parentheses: Ca(OH"},
      {"Ca((OH)2", "Unbalanced parentheses: Ca((OH)2"},
      {"CaOH)2", "Too many right parentheses."},
      {"Ca*2", "Parsing error in get_elts_in_species, unexpected character, *."},
      {"[13CO2", "No ending bracket (]) for element name"},
  };
  for (const Case& c : cases) {
    hub.output.str("");
    Counts counts;
    EXPECT_EQ(count(c.formula, counts), 0) << c.formula;
    EXPECT_EQ(times_said(c.message), 1u) << c.formula << "\n" << messages();
  }
  // A failed formula leaves nothing behind for the next one.
  Counts counts;
  EXPECT_EQ(count("CaCO3", counts), 1);
  EXPECT_EQ(counts, (Counts{{"C", 1}, {"Ca", 1}, {"O", 3}}));
  hub.output.str("");
  // Empty parentheses are a warning only: the formula is accepted, with the result 1.
  EXPECT_EQ(count("Ca()2", counts), 1);
  EXPECT_TRUE(said("WARNING: Empty parentheses."));
}

// A name's formula is read once per engine and then counted from what was
// read: the counts, times any factor, equal the reader's bit for bit, after
// entries already in the list, and a formula the reader warns or errs about
// is read, and reported, every time.
TEST_F(EquationTest, NamesCountAsTheReaderCountsThem) {
  // Equality here is stricter than in Counts: the same element record, not merely the same name,
  // and the same bytes of the coefficient, so that a difference in the last bit or in the sign of
  // zero is found.
  struct Entry {
    const element_record* element;
    double coef;
    bool operator==(const Entry& other) const {
      return element == other.element && std::memcmp(&coef, &other.coef, sizeof coef) == 0;
    }
  };
  // Copies the list before it is reset for the next run. The order of the entries is kept and is
  // part of the comparison.
  auto entries = [this] {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < engine->work.element_count_used; ++i)
      out.push_back({engine->work.element_counts[i].element, engine->work.element_counts[i].coef});
    return out;
  };
  // An element that occurs in none of the formulas, so its entry, put in the list first, must come
  // through each run unchanged.
  element_record* before = engine->find_or_add_element("Na");
  // Valence states are only read as such (plain, "Fe(3)" is a group).
  const struct {
    const char* text;
    bool plain;
  } formulas[] = {{"CaSO4:2H2O", true},
                  {"Al2(SO4)3:18H2O", true},
                  {"Ca0.3(Mg(OH)0.7)1.1:0.9H2O", true},
                  {"((((((Ca2.1)0.3)1.7)0.3)1.3)0.7)3", true},
                  {"Fe(+2)Fe(3)2O4:0.3H2O", false},
                  {"e-", true}};
  for (const auto& [text, plain] : formulas) {
    const char* name = engine->string_intern(text);
    for (bool secondary : {false, true}) {
      // The plain reader is left out for the formula with valence states, because it would take
      // "(3)" for a group.
      if (!secondary && !plain) continue;
      // Neither 0.1 nor a third has an exact binary form, so multiplying the factors in another
      // order would show in the last bits.
      for (double factor : {1.0, 0.1, -1.0 / 3.0}) {
        engine->work.element_count_used = 0;
        engine->elt_count_append(before, 0.7);
        const char* cursor = name;
        // The reader's own result is the reference and is taken first, from the same starting list
        // as the runs compared with it.
        ASSERT_EQ(secondary ? engine->get_secondary_in_species(cursor, factor)
                            : engine->get_elts_in_species(cursor, factor),
                  1);
        const std::vector<Entry> expected = entries();
        // The very first run for a name may still have to read the formula; the later passes and
        // factors are counted from what was kept. Both ways must give the same entries.
        for (int pass = 0; pass < 2; ++pass) {
          engine->work.element_count_used = 0;
          engine->elt_count_append(before, 0.7);
          EXPECT_EQ(engine->count_name_elements(name, factor, secondary), 1);
          EXPECT_TRUE(entries() == expected) << text << " " << secondary << " " << factor;
        }
      }
    }
  }
  const struct {
    const char* formula;
    int result;
    std::string message;
  } reported[] = {
      {"Ca()2", 1, "WARNING: Empty parentheses."},
      {"Ca*2", 0, "Parsing error in get_elts_in_species, unexpected character, *."},
  };
  for (const auto& c : reported) {
    hub.output.str("");
    const char* name = engine->string_intern(c.formula);
    // Two passes have to give two messages. A formula kept after its first reading would be silent
    // the second time and hide the problem from the user.
    for (int pass = 0; pass < 2; ++pass) {
      engine->work.element_count_used = 0;
      EXPECT_EQ(engine->count_name_elements(name, 1.0, false), c.result) << c.formula;
    }
    EXPECT_EQ(times_said(c.message), 2u) << c.formula << "\n" << messages();
  }
}

// A formula with an element without a weight has no weight, asked again
// and again, until a master-species block gives the element its weight.
TEST_F(EquationTest, FormulaWeightsFollowTheElementWeights) {
  // A value that no formula here gives, to show that a failed request leaves the caller's variable
  // alone.
  double gfw = 5.0;
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_FALSE(engine->formula_gfw_cached("CaCO3", gfw));
    EXPECT_EQ(gfw, 5.0);
  }
  // Gives all three elements of CaCO3 a weight, after which the same request must succeed: the
  // earlier failures must not have been kept as the answer.
  read("SOLUTION_MASTER_SPECIES\n"
       "Ca Ca+2 0 Ca 40.08\n"
       "C CO3-2 2 HCO3 12.0111\n"
       "O H2O 0 O 16.0\n");
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(engine->formula_gfw_cached("CaCO3", gfw)) << messages();
    // 40.08 + 12.0111 + 48.0 = 100.0911. The comparison allows for rounding, since the engine may
    // add the parts in another order.
    EXPECT_DOUBLE_EQ(gfw, 40.08 + 12.0111 + 3 * 16.0);
  }
}

// The formula readers recurse once per group or hydrate part, on whatever
// thread reads the formula: one level more than the limit is an error
// naming the formula, reported once, and formulas as deep as any found
// (100,000 parentheses or hydrate parts) are refused without overflowing
// the stack of a worker thread.
TEST_F(EquationTest, FormulaNestingIsBoundedOnAWorkersStack) {
  const int limit = Kestrim::max_formula_depth;
  // Both helpers make a formula that goes n levels deep: groups(2) is "((Ca))" and hydrates(2) is
  // "Ca:H2O:H2O". Hydrate parts count as levels although they stand side by side in the text.
  auto groups = [](int n) { return std::string(n, '(') + "Ca" + std::string(n, ')'); };
  auto hydrates = [](int n) {
    std::string formula = "Ca";
    for (int i = 0; i < n; ++i) formula += ":H2O";
    return formula;
  };
  struct Case {
    std::string formula;
    Counts counts;  // empty: refused
  };
  // The formulas with exactly the permitted depth must still be counted right, with two H and one
  // O for each hydrate part, while one level more is refused.
  const Case cases[] = {
      {groups(limit), {{"Ca", 1}}},
      {groups(limit + 1), {}},
      {groups(100000), {}},
      {hydrates(limit), {{"Ca", 1}, {"H", 2.0 * limit}, {"O", 1.0 * limit}}},
      {hydrates(limit + 1), {}},
      {hydrates(100000), {}},
  };
  run_on_worker_stack([&] {
    for (const Case& c : cases) {
      hub.output.str("");
      Counts counts;
      // The plain reader and the one for valence states are run on the same formulas, as each has
      // to keep the limit by itself.
      for (bool secondary : {false, true}) {
        const int ok = count(c.formula, counts, secondary);
        if (!c.counts.empty()) {
          EXPECT_EQ(ok, 1) << c.formula.substr(0, 20) << messages();
          EXPECT_EQ(counts, c.counts) << c.formula.substr(0, 20);
          continue;
        }
        EXPECT_EQ(ok, 0) << c.formula.substr(0, 20);
      }
      if (c.counts.empty()) {
        // Two messages are expected because both readers were run, one message for each. The
        // formula is cut to its first 60 characters, which keeps the message short even for
        // 100,000 parentheses.
        EXPECT_EQ(times_said("ERROR: Formula nested deeper than 256 levels of parentheses and "
                             "hydrate parts: " +
                             c.formula.substr(0, 60) + "...\n"),
                  2u)
            << messages().substr(0, 400);
      }
    }
  });
}

// A number in parentheses behind an element is its state and becomes part of the name, in one
// form: "+3" and "3" both give "(3)", while a minus is kept. A number after the state is the usual
// count, so N(0)2 is two of N(0). Letters in the parentheses still make a group, as in Ca(OH)2.
TEST_F(EquationTest, ValenceStatesInFormulas) {
  struct Case {
    std::string formula;
    Counts counts;
  } cases[] = {
      {"Fe(+3)", {{"Fe(3)", 1}}},
      {"S(-2)", {{"S(-2)", 1}}},
      {"Ca(OH)2", {{"Ca", 1}, {"O", 2}, {"H", 2}}},
      {"Fe(+2)Fe(3)2O4", {{"Fe(2)", 1}, {"Fe(3)", 2}, {"O", 4}}},
      {"N(0)2", {{"N(0)", 2}}},
  };
  for (const Case& c : cases) {
    Counts counts;
    EXPECT_EQ(count(c.formula, counts, true), 1) << c.formula;
    EXPECT_EQ(counts, c.counts) << c.formula;
  }
  Counts counts;
  EXPECT_EQ(count("Fe*", counts, true), 0);
  EXPECT_TRUE(said("Parsing error in get_secondary_in_species, unexpected character, *."));
  EXPECT_EQ(count("[13C(4)", counts, true), 0);
  EXPECT_TRUE(said("Did not find ending bracket (])"));
}

// Where no number stands, the value is 1 and the cursor does not move, which is how "O" in a
// formula comes to count once. A second decimal point ends the number and is left for the caller.
TEST_F(EquationTest, NumbersBehindElements) {
  struct Case {
    std::string text;
    double value;
    std::string rest;
  } cases[] = {{"H2O", 1.0, "H2O"}, {"2.5O", 2.5, "O"}, {".5)", 0.5, ")"}, {"1.5.2", 1.5, ".2"}};
  for (const Case& c : cases) {
    const char* cursor = c.text.c_str();
    double value = 0.0;
    EXPECT_EQ(engine->get_num(cursor, value), 1);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_STREQ(cursor, c.rest.c_str());
  }
  std::string long_number(256, '1');
  const char* cursor = long_number.c_str();
  double value = 0.0;
  // Taken just before the call, so that the increase can be put down to the number that is too
  // long.
  int errors = input_errors();
  EXPECT_EQ(engine->get_num(cursor, value), 0);
  EXPECT_TRUE(said("Number was greater than MAX_LENGTH characters."));
  EXPECT_GT(input_errors(), errors);
}

// The text is rewritten in normal form along with the charge: repeated signs become a number, a
// charge of one loses its digit, leading and trailing zeros go, and a charge of zero becomes the
// empty text. Names built from it therefore agree whatever notation the input used.
TEST_F(EquationTest, ChargeTexts) {
  struct Case {
    std::string text;
    double charge;
    std::string normal;
  } cases[] = {
      {"", 0, ""},         {"++", 2, "+2"}, {"---", -3, "-3"},     {"+1", 1, "+"},
      {"-1", -1, "-"},     {"+", 1, "+"},   {"+0.5", 0.5, "+0.5"}, {"+2.00", 2, "+2"},
      {"+010", 10, "+10"}, {"-0", 0, ""},   {"-2", -2, "-2"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // No case has this charge, so the value compared was written by the call, also for the empty
    // text.
    double charge = 99.0;
    EXPECT_EQ(engine->parse_charge_text(text, charge), 1) << c.text;
    EXPECT_EQ(charge, c.charge) << c.text;
    EXPECT_EQ(text, c.normal) << c.text;
  }
  // The loop takes a copy of each text, because parse_charge_text needs a string it may change.
  for (std::string bad : {"2", "+2a", "+-2", "+2.5x"}) {
    double charge = 0.0;
    EXPECT_EQ(engine->parse_charge_text(bad, charge), 0) << bad;
  }
  EXPECT_TRUE(said("Character string for charge does not start with + or -,\t2."));
  EXPECT_TRUE(said("Error in character string for charge, +2a."));
}

// A plus can be a charge or the sign between two terms. Digits behind it belong to the charge, so
// "Ca+2+CO3-2" is cut before the second plus; in a row of signs the last one before a name
// separates, so "H+++CO3-2" gives H+2 and leaves "+CO3-2".
TEST_F(EquationTest, SpeciesTokensOfAnEquation) {
  struct Case {
    std::string text;
    std::string token;
    double charge;
    std::string rest;
  } cases[] = {
      {"Ca+2+CO3-2=CaCO3", "Ca+2", 2, "+CO3-2=CaCO3"},
      {"H2O+CO2=H2CO3", "H2O", 0, "+CO2=H2CO3"},
      {"Fe(OH)2+", "Fe(OH)2+", 1, ""},
      {"H+++CO3-2", "H+2", 2, "+CO3-2"},
      {"CO3-2=HCO3-", "CO3-2", -2, "=HCO3-"},
      {"e-+H+", "e-", -1, "+H+"},
      {"[13C]O2+H2O", "[13C]O2", 0, "+H2O"},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text.c_str();
    std::string token;
    double charge = 0.0;
    int length = 0;
    EXPECT_EQ(engine->get_token(cursor, token, charge, length), 1) << c.text;
    EXPECT_EQ(token, c.token) << c.text;
    EXPECT_EQ(charge, c.charge) << c.text;
    EXPECT_STREQ(cursor, c.rest.c_str()) << c.text;
  }
}

TEST_F(EquationTest, BalanceCheckTolerancesAndMessages) {
  std::vector<element_count> elements;
  ASSERT_EQ(parse("H2O = OH- + H+", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 1);
  // The checks below change the parsed terms in place. Token 0 is OH-, the first species on the
  // right, with coefficient -1, so raising its charge by 1e-10 moves the sum by -1e-10.
  auto& scratch = engine->work.scratch_reaction;

  // A charge sum of 1e-10 is within the tolerance; 2e-9 is not.
  scratch.tokens[0].charge = -1.0 + 1e-10;
  EXPECT_EQ(engine->check_equation_balance(1), 1);
  scratch.tokens[0].charge = -1.0 + 2e-9;
  EXPECT_EQ(engine->check_equation_balance(1), 0);
  EXPECT_TRUE(said("Equation is not charge balanced, right - left ="));

  // Elements must balance, except the electron.
  hub.output.str("");
  // O2 is the defined species, so the four H+ beside it count -4 and the two H2O have no charge:
  // the sum is -4. Adding 4e- on the same side brings it back to zero.
  ASSERT_EQ(parse("2H2O = O2 + 4H+", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 0);
  EXPECT_TRUE(said("Equation is not charge balanced, right - left = -4.0000 moles charge"));
  ASSERT_EQ(parse("2H2O = O2 + 4H+ + 4e-", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 1);
  // The electron appears on the left only and is still accepted, as "e" is exempt from the element
  // balance; its charge of 2*(-1) does count, against the +2 of calcium.
  ASSERT_EQ(parse("Ca+2 + 2e- = Ca", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 1);
  // Charges still cancel, so the chlorine alone is to blame: it occurs only in the defined
  // species, whose coefficient -1 gives the -1.0000 in the message.
  ASSERT_EQ(parse("Ca+2 + 2e- = CaCl", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 0);
  EXPECT_TRUE(said("Equation does not balance for element, Cl: right - left = -1.0000 moles"));

  // The first term must have the coefficient -1, in either form.
  ASSERT_EQ(parse("4H+ + 4e- + O2 = 2H2O", 1, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(1), 0);
  EXPECT_TRUE(said("Coefficient of first species on rhs is not equal to 1.0."));
  ASSERT_EQ(parse("2NaCl = 2Na+ + 2Cl-", 0, elements), 1);
  EXPECT_EQ(engine->check_equation_balance(0), 0);
  EXPECT_TRUE(said("Coefficient of mineral (first on lhs) is not equal to 1.0."));
}

}  // namespace
}  // namespace kestrim::test
