// The tidy of solution isotopes and of INVERSE_MODELING definitions over
// kestrim.dat, whose carbon, sulfur and iron have valence states: isotope
// ratios spread to valence states, balances rebuilt per valence state with
// their uncertainties, and the faults of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim::test {
namespace {

// An engine with kestrim.dat read and tidied, reading one simulation at a
// time without calculating it.
struct TidiedKestrim : EngineWithHub {
  TidiedKestrim() {
    feed(file_text(kestrim_database_path()));
    engine.read.quiet_read = 1;
    engine.dispatch_keywords();
    engine.tidy_after_read();
    engine.read.quiet_read = 0;
    engine.run.simulation = 1;
  }
  // Reads and tidies one simulation; false when the tidy stopped.
  bool read(const std::string& script) {
    feed(script);
    engine.dispatch_keywords();
    try {
      engine.tidy_after_read();
    } catch (const KestrimStop&) {
      return false;
    }
    return true;
  }
  bool has(const std::string& text) const {
    return output().find(text) != std::string::npos || errors().find(text) != std::string::npos;
  }
};

TEST(SolutionIsotopeTidy, RatiosSpreadToValenceStates) {
  struct Expected {
    const char* name;
    double ratio;
    double uncertainty;
  };
  struct Case {
    const char* lines;
    std::vector<Expected> isotopes;
    const char* message;  // a warning or error, or null
    bool ok;
  };
  const Case cases[] = {
      // A line for C gives every valence state its ratio; none for C itself.
      {" 13C -10 1\n", {{"13C(-4)", -10, 1}, {"13C(4)", -10, 1}}, nullptr, true},
      // Only C(4): C(-4) gets ratio 0, uncertainty 0.001 and a warning.
      {" 13C(4) -12 0.5\n",
       {{"13C(-4)", 0, 0.001}, {"13C(4)", -12, 0.5}},
       "Isotopic ratio not defined for element or valence state 13C(-4), using 0.",
       true},
      {" 13C(4) -12 0.5\n 13C(-4) -60 2\n", {{"13C(-4)", -60, 2}, {"13C(4)", -12, 0.5}}, nullptr,
       true},
      // An element without valence states.
      {" 44Ca 1.2 0.1\n", {{"44Ca", 1.2, 0.1}}, nullptr, true},
      // The element and one of its valence states both given.
      {" 13C -10 1\n 13C(4) -12 1\n", {}, "In isotope calculation: redefinition of isotope ratio for",
       false},
      {" 13.5C -10 1\n", {}, "Isotope number must be a whole number", false},
      {" 13Xx -10 1\n", {}, "In isotope calculation: element not defined: Xx.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TidiedKestrim k;
    const bool ok = k.read(std::string("SOLUTION 1\n C 1\n Ca 1\n") + c.lines + "END\n");
    EXPECT_EQ(ok, c.ok) << k.output() << k.errors();
    if (c.message != nullptr) {
      EXPECT_TRUE(k.has(c.message)) << k.output() << k.errors();
    }
    if (!c.ok) continue;
    const auto& isotopes = k.engine.entities.solutions.at(1).isotopes;
    ASSERT_EQ(isotopes.size(), c.isotopes.size());
    for (const Expected& x : c.isotopes) {
      SCOPED_TRACE(x.name);
      ASSERT_EQ(isotopes.count(x.name), 1u);
      EXPECT_EQ(isotopes.at(x.name).ratio, x.ratio);
      EXPECT_EQ(isotopes.at(x.name).ratio_uncertainty, x.uncertainty);
    }
  }
}

// The balance names of inverse model n after the tidy.
std::vector<std::string> balances(Kestrim& e, int n) {
  int index;
  std::vector<std::string> names;
  if (inverse_record* record = e.find_inverse(n, index))
    for (const inverse_entry& entry : record->elements) names.push_back(entry.name);
  return names;
}

const inverse_entry* balance(Kestrim& e, int n, const std::string& name) {
  int index;
  inverse_record* record = e.find_inverse(n, index);
  if (record == nullptr) return nullptr;
  for (const inverse_entry& entry : record->elements)
    if (name == entry.name) return &entry;
  return nullptr;
}

TEST(InverseTidy, BalancesPerValenceStateWithTheirUncertainties) {
  TidiedKestrim k;
  ASSERT_TRUE(k.read("INVERSE_MODELING 1\n"
                     " -solutions 1 2 3\n"
                     " -uncertainty 0.02\n"
                     " -balances\n  Fe 0.1\n  Fe(+3) 0.2 0.3\n  Ca\n"
                     " -phases\n  Calcite\n  Gypsum pre\n"
                     "END\n"))
      << k.errors();
  Kestrim& e = k.engine;
  int index;
  const inverse_record& record = *e.find_inverse(1, index);
  EXPECT_EQ(record.uncertainties, (std::vector<double>{0.02, 0.02, 0.02}));
  EXPECT_EQ(record.ph_uncertainties, (std::vector<double>{0.05, 0.05, 0.05}));
  // Fe is balanced by its valence states; H and O never; Alkalinity and the
  // electron always; carbon and sulfur of the phases by their valence states.
  const std::vector<std::string> names = balances(e, 1);
  for (const char* wanted : {"Alkalinity", "C(-4)", "C(4)", "Ca", "E", "Fe(2)", "Fe(3)", "H(0)",
                             "O(0)", "S(-2)", "S(6)"}) {
    SCOPED_TRACE(wanted);
    EXPECT_NE(balance(e, 1, wanted), nullptr);
  }
  for (const char* never : {"H", "H(1)", "O", "O(-2)", "Fe", "C", "S"}) {
    SCOPED_TRACE(never);
    EXPECT_EQ(balance(e, 1, never), nullptr);
  }
  EXPECT_EQ(names.size(), 11u);
  // Fe's uncertainty goes to both its states, Fe(3)'s own (padded) wins.
  EXPECT_EQ(balance(e, 1, "Fe(2)")->uncertainties, (std::vector<double>{0.1, 0.1, 0.1}));
  EXPECT_EQ(balance(e, 1, "Fe(3)")->uncertainties, (std::vector<double>{0.2, 0.3, 0.3}));
  EXPECT_EQ(balance(e, 1, "Ca")->uncertainties, (std::vector<double>{0.02, 0.02, 0.02}));
  EXPECT_EQ(record.carbon, 1);
  // C(-4), S(-2) and Fe(3) have reactions of their own; C(4), S(6), Fe(2) are
  // the primary species; H(0) and O(0) have H2 and O2.
  EXPECT_EQ(record.redox_master_count, 5);
}

TEST(InverseTidy, ReaderDefaultsAndFaults) {
  TidiedKestrim k;
  ASSERT_TRUE(k.read("INVERSE_MODELING 4\n -balances\n  Ca\n  Fe(+3)\n  Fe(3)\n"
                     " -isotopes\n  13C\n  14C 0.1 0.2\n  34S(6) 1\n"
                     " -phases\n  Calcite force\n  Gypsum dis 34S 10 1\n"
                     " -lon_korvent\n -mp_tolerance -1e-10\nEND\n"))
      << k.errors();
  int index;
  const inverse_record& record = *k.engine.find_inverse(4, index);
  EXPECT_EQ(record.solutions, (std::vector<int>{1, 2}));
  EXPECT_EQ(record.lon_file, "korvent");
  EXPECT_EQ(record.mp_tolerance, 1e-10);
  // Fe(+3) and Fe(3) are one balance.
  const std::vector<std::string> names = balances(k.engine, 4);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Fe(3)"), 1);
  ASSERT_EQ(record.isotopes.size(), 3u);  // 13C, 14C, 34S
  ASSERT_EQ(record.isotope_uncertainties.size(), 3u);
  EXPECT_EQ(record.phases[0].force, 1);
  EXPECT_EQ(record.phases[1].constraint, 1);
  ASSERT_EQ(record.phases[1].isotopes.size(), 1u);
  EXPECT_EQ(record.phases[1].isotopes[0].coef, 1.0);  // one S in gypsum

  struct Fault {
    const char* block;
    const char* message;
  };
  const Fault faults[] = {
      {" -balances\n  calcium\n", "Expecting element name."},
      {" -isotopes\n  C13\n", "Expecting isotope to begin with isotope number."},
      {" -phases\n  Gypsum 34S 10\n",
       "Expected numeric value for uncertainty in isotope ratio, but found:"},
      {" -tolerance 1e-9\n  Calcite\n", "Unknown input in INVERSE_MODELING keyword."},
      {" -phases\n  Quartzite\n", "Could not find phase, Quartzite."},
      {" -balances\n  ph 0\n", "the pH uncertainty of solution 1 must be greater than 0"},
      {" -isotopes\n  13C -1\n", "isotope uncertainties must not be negative"},
      {" -phases\n  Calcite 13C(4) 1 1\n", "Isotope ratio may only be used for total element"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.block);
    TidiedKestrim bad;
    EXPECT_FALSE(bad.read(std::string("INVERSE_MODELING\n") + f.block + "END\n"));
    EXPECT_TRUE(bad.has(f.message)) << bad.output() << bad.errors();
  }
}

}  // namespace
}  // namespace kestrim::test
