// Exchangers and surfaces run as a user runs them, through the instance:
// the faults of the EXCHANGE and SURFACE blocks, the amounts their tidy
// derives, the mass-action law of an equivalent-fraction exchanger, the
// Gouy-Chapman relation of a diffuse double layer, the diffuse layer's water
// and charge, the zero-charge pH of an oxide, saved and reused entities, and
// two instances on two threads. Expected values are worked out by hand
// (closed forms in the comments) over kestrim.dat, or over species defined
// in the script itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test::sorption_runs {
namespace {

// One instance over kestrim.dat with output, errors and selected output as
// strings.
struct Session {
  IKestrim instance;
  int result = -1;
  explicit Session(const std::string& script = std::string()) {
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableSelectedOutputString(true);
    instance.EnableWarningString(true);
    if (!script.empty()) result = instance.RunString(script);
  }
  std::string errors() { return instance.GetErrorString(); }
  // Selected-output rows as maps from heading to number (a text reads as
  // 0).
  std::vector<std::map<std::string, double>> rows() const {
    std::vector<std::map<std::string, double>> result_rows;
    std::istringstream lines(instance.GetSelectedOutputString());
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> headings;
    {
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) {
        const std::size_t first = cell.find_first_not_of(' ');
        headings.push_back(first == std::string::npos ? std::string() : cell.substr(first));
      }
    }
    while (std::getline(lines, line)) {
      std::map<std::string, double> row;
      std::istringstream cells(line);
      std::size_t i = 0;
      for (std::string cell; std::getline(cells, cell, '\t') && i < headings.size(); ++i) {
        char* end = nullptr;
        const double value = std::strtod(cell.c_str(), &end);
        row[headings[i]] = end != cell.c_str() ? value : 0.0;
      }
      result_rows.push_back(row);
    }
    return result_rows;
  }
};

using test::has;

double relative(double a, double b) { return std::fabs(a - b) / std::fmax(std::fabs(b), 1e-300); }

// Surface charge density (C/m2) of a diffuse double layer at potential psi
// (V) and ionic strength mu at 25 C: 0.1173 sqrt(I) sinh(F psi / 2RT).
double gouy_chapman_sigma(double psi, double mu) {
  const double f_over_2rt = 96485.33212 / (2.0 * 8.314462618 * 298.15);
  return 0.1173 * std::sqrt(mu) * std::sinh(f_over_2rt * psi);
}

// ---------------------------------------------------------------------------
// Block faults: each script is refused with the message named.

TEST(SorptionBlocks, FaultsOfTheExchangeAndSurfaceBlocksAreInputErrors) {
  struct Case {
    const char* block;
    const char* message;
  };
  const Case cases[] = {
      {"EXCHANGE 1\n x 0.1\n", "capital letter"},
      {"EXCHANGE 1\n X -0.1\n", "Negative amount of exchanger X"},
      {"EXCHANGE 1\n CaX2 Calcite kinetics -0.5\n", "Negative proportion of exchanger CaX2"},
      {"EXCHANGE 1\n X Calcite\n", "Character string expected to be 'equilibrium_phase'"},
      {"SURFACE 1\n SurfOH 1e-3\n", "Surface area not defined for Surf"},
      {"SURFACE 1\n Hfo_wOH -1e-3 600 1\n", "Negative number of sites of surface Hfo_wOH"},
      {"SURFACE 1\n Hfo_wOH 1e-3 -600 1\n", "Negative specific area of surface Hfo"},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 -1\n", "Negative mass of surface Hfo"},
      {"SURFACE 1\n Hfo_wOH Fe(OH)3(a) kinetics -0.2 600\n",
       "Negative proportion of surface Hfo_wOH"},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 1\n -donnan 1e-8 debye_lengths 2\n",
       "EITHER thickness OR Debye lengths"},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 1\n -diffuse_layer -1e-8\n",
       "Negative diffuse-layer thickness"},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 1\n -donnan debye_lengths 1 limit 1\n",
       "diffuse-layer limit of surface 1"},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 1\n -donnan debye_lengths 1 limit -0.1\n",
       "diffuse-layer limit of surface 1"},
      {"SURFACE 1\n -capacitances 1.2 3.4\n Hfo_wOH 1e-3 600 1\n",
       "Surface component has not been defined for capacitances."},
      {"SURFACE 1\n -no_edl\n Hfo_wOH 1e-3 600 1 dw 1e-13\n",
       "Must use default Dzombak and Morel or -cd_music for surface transport."},
      {"SURFACE 1\n -no_edl\n Hfo_wOH 1e-3 600 1 dw 1e-13\n",
       "Must use -donnan or -diffuse_layer for surface transport."},
      {"SURFACE 1\n Hfo_wOH 1e-3 600 1\n -constant_capacitance 1.0\n -donnan 1e-8\n",
       "Cannot use -diffuse_layer or -donnan calculation with Constant Capacity Model"},
      {"EQUILIBRIUM_PHASES 1\n Calcite 0 1\nEXCHANGE 1\n NaX Calcite 0.1\n",
       "Stoichiometry of exchanger, NaX * 0.1 mol sites/mol phase"},
      {"SURFACE 1\n -donnan\n Hfo_sOH 1e-4 600 1 dw 1e-13\n"
       " Hfo_wOH Calcite equilibrium_phase 0.1 600\n",
       "Can`t transport surfaces related to phases or rates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Session run(std::string("SOLUTION 1\n") + c.block + "END\n");
    EXPECT_NE(run.result, 0);
    EXPECT_TRUE(has(run.errors(), c.message)) << run.errors();
  }
}

TEST(SorptionBlocks, LayerOptionsThatCannotApplyWarnAndAreReplaced) {
  struct Case {
    const char* block;
    const char* warning;
  };
  const Case cases[] = {
      {"SURFACE 1\n -cd_music\n -diffuse_layer 1e-8\n Hfo_wOH 1e-3 600 1\n",
       "Using Donnan diffuse layer calculation"},
      {"SURFACE 1\n -no_edl\n -donnan 1e-8\n Hfo_wOH 1e-3 600 1\n",
       "do not allow calculation of the diffuse layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Session run(std::string("SOLUTION 1\n") + c.block + "END\n");
    EXPECT_TRUE(has(run.instance.GetWarningString(), c.warning))
        << run.instance.GetWarningString();
  }
}

// ---------------------------------------------------------------------------
// Amounts the tidy derives.

// 2.31 sites/nm2 on 600 m2/g of 1 g: 2.31e18 x 600 / 6.02214076e23 mol;
// an exchanger of 0.1 CaX2 per mole of 2 mol calcite: 0.2 mol CaX2, 0.4 mol
// X; two sites on one plane tied to calcite: 0.01 and 0.001 per mole.
TEST(SorptionBlocks, SiteDensitiesAndRelationsToMineralsGiveTheSiteTotals) {
  Session run(
      "SOLUTION 1\n units mmol/kgw\n pH 7\n Na 10\n Cl 10\n Ca 1\n C 2 charge\n"
      "EQUILIBRIUM_PHASES 1\n Calcite 0 2\n"
      "EXCHANGE 1\n CaX2 Calcite 0.1\n -equilibrate 1\n"
      "SURFACE 1\n -sites_units density\n Hfo_wOH 2.31 600 1\n -equilibrate 1\n"
      "SURFACE 2\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n"
      "SELECTED_OUTPUT\n -reset false\n -high_precision true\n -state\n"
      "USER_PUNCH\n -headings x hfo_w surf_w\n"
      " 10 PUNCH TOT(\"X\"), TOT(\"Hfo_w\"), SURF(\"Hfo_w\", \"Hfo\")\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_GE(rows.size(), 4u) << run.instance.GetSelectedOutputString();
  EXPECT_NEAR(rows[1].at("x"), 0.4, 1e-12);  // initial exchange
  const double density_sites = 2.31e18 * 600.0 / 6.02214076e23;
  EXPECT_LT(relative(rows[2].at("hfo_w"), density_sites), 1e-4);
  EXPECT_LT(relative(rows[2].at("surf_w"), density_sites), 1e-4);
  EXPECT_LT(relative(rows[3].at("hfo_w"), 1e-3), 1e-12);
}

// The number after the first line of a dump whose first word is key, below
// the first line that begins with block; NaN when there is none.
double dumped(const std::string& dump, const std::string& block, const std::string& key) {
  std::istringstream lines(dump.substr(std::min(dump.find(block), dump.size())));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    double value;
    if (words >> word && word == key && words >> value) return value;
  }
  return std::nan("");
}

// A mineral that doubles between runs doubles the exchanger and the site
// related to it, and the plane's grams: they keep their Ca/Na loading.
TEST(SorptionBlocks, ExchangersAndSitesFollowTheirMineralAndKeepTheirLoading) {
  const std::string first =
      "SOLUTION 1\n units mmol/kgw\n pH 7\n Na 10\n Cl 12\n Ca 1\nEND\n"
      "EQUILIBRIUM_PHASES 1\n Calcite 0 1\n"
      "EXCHANGE 1\n X Calcite 0.1\n -equilibrate 1\n"
      "SURFACE 1\n Hfo_wOH Calcite 0.01 600\n -equilibrate 1\nEND\n";
  const std::string dump = "DUMP\n -exchange 1\n -surface 1\nEND\n";
  Session before;
  before.instance.EnableDumpString(true);
  ASSERT_EQ(before.instance.RunString(first + dump), 0) << before.errors();
  Session after;
  after.instance.EnableDumpString(true);
  ASSERT_EQ(after.instance.RunString(first + "EQUILIBRIUM_PHASES 1\n Calcite 0 2\nEND\n" + dump),
            0)
      << after.errors();
  const std::string was = before.instance.GetDumpString();
  const std::string is = after.instance.GetDumpString();
  EXPECT_NEAR(dumped(was, "EXCHANGE_RAW", "X"), 0.1, 1e-12);
  EXPECT_NEAR(dumped(is, "EXCHANGE_RAW", "X"), 0.2, 1e-12);
  for (const char* element : {"Ca", "Na"}) {
    SCOPED_TRACE(element);
    const double loading = dumped(was, "EXCHANGE_RAW", element);
    EXPECT_GT(loading, 0.0);
    EXPECT_LT(relative(dumped(is, "EXCHANGE_RAW", element), 2.0 * loading), 1e-10);
  }
  EXPECT_NEAR(dumped(was, "SURFACE_RAW", "Hfo_w"), 0.01, 1e-12);
  EXPECT_NEAR(dumped(is, "SURFACE_RAW", "Hfo_w"), 0.02, 1e-12);
  EXPECT_LT(relative(dumped(is, "SURFACE_RAW", "Ca"), 2.0 * dumped(was, "SURFACE_RAW", "Ca")),
            1e-10);
  EXPECT_NEAR(dumped(was, "SURFACE_RAW", "-grams"), 1.0, 1e-12);
  EXPECT_NEAR(dumped(is, "SURFACE_RAW", "-grams"), 2.0, 1e-12);
}

// The unknowns of a surface, as the table of the solver's totals lists
// them: two sites on one plane share one charge unknown; the three-plane
// model has one per plane.
TEST(SorptionBlocks, SitesOfOnePlaneShareOneChargeUnknownAndThreePlanesMakeThree) {
  const std::string sites = " Hfo_wOH 1e-3 600 1\n Hfo_sOH 2.5e-5\n -equilibrate 1\n";
  struct Case {
    const char* options;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"", {"Hfo_s            20       2.500000e-05", "Hfo_CB           21",
            "Hfo_w            20       1.000000e-03"}},
      {" -cd_music\n", {"Hfo_s            20", "Hfo_CB           21", "Hfo_CBb          22",
                        "Hfo_CBd          23", "Hfo_w            20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Session run("SOLUTION 1\n Na 1\n Cl 1\nEND\nKNOBS\n -debug_mass_balance true\n"
                "SURFACE 1\n" + std::string(c.options) + sites + "END\n");
    ASSERT_EQ(run.result, 0) << run.errors();
    const std::string output = run.instance.GetOutputString();
    const std::size_t table = output.find("Totals for the equation solver.", output.find("Surface 1"));
    ASSERT_NE(table, std::string::npos) << output;
    const std::string rows = output.substr(table, output.find("\n\n\n", table) - table);
    std::size_t at = 0;
    for (const std::string& row : c.rows) {
      SCOPED_TRACE(row);
      EXPECT_EQ(count_of(rows, row), 1) << rows;
      EXPECT_GT(rows.find(row), at);  // in this order
      at = rows.find(row);
    }
    EXPECT_EQ(count_of(rows, "Hfo_CB "), 1);
  }
}

// A gas-forming phase asked for a saturation index of 4 is computed at
// 10^3.5 atm, its target 3.5 + log10 phi; phi of the Peng-Robinson gas
// (Tc 304.2 K, Pc 72.86 atm, omega 0.225) at 3162 atm and 25 C, 1.24417,
// is worked out by a short script with the textbook equation of state.
TEST(SorptionBlocks, AGasPhaseTargetAbove3Point5IsComputedAt10To3Point5Atm) {
  Session run(
      "PHASES\nCdx(g)\n CO2 = CO2\n -log_k -5\n -T_c 304.2\n -P_c 72.86\n -Omega 0.225\n"
      "SOLUTION 1\n Na 1\n Cl 1\nEQUILIBRIUM_PHASES 1\n Cdx(g) 4 10\n"
      "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
      "USER_PUNCH\n -headings si phi p\n 10 PUNCH SI(\"Cdx(g)\"), PR_PHI(\"Cdx(g)\"), "
      "PR_P(\"Cdx(g)\")\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_EQ(rows.size(), 2u) << run.instance.GetSelectedOutputString();
  EXPECT_NEAR(rows[1].at("p"), std::pow(10.0, 3.5), 1e-6);
  EXPECT_LT(relative(rows[1].at("phi"), 1.24417), 1e-3);
  EXPECT_NEAR(rows[1].at("si"), 3.5 + std::log10(rows[1].at("phi")), 1e-8);
}

// ---------------------------------------------------------------------------
// Exchange: activities are equivalent fractions.

// With log K 0.8 for CaX2 and 0 for NaX, b(Ca) / b(Na)^2 = 10^0.8 a(Ca) /
// a(Na)^2 and b(Ca) + b(Na) = 1; so b(Na) is the positive root of
// k b^2 + b - 1 = 0 with k = 10^0.8 a(Ca) / a(Na)^2 (at a(Na) 1e-2, a(Ca)
// 1e-3: b(Ca) = 0.882). Through a batch reaction the water and the exchanger
// together keep their sodium and gain exactly the calcium added.
TEST(Exchange, EquivalentFractionsObeyMassActionAndTheSystemKeepsItsCations) {
  Session run(
      "EXCHANGE_SPECIES\n Ca+2 + 2X- = CaX2\n -log_k 0.8\n Na+ + X- = NaX\n -log_k 0.0\n"
      "SOLUTION 1\n units mmol/kgw\n pH 7\n Na 10\n Ca 1\n Cl 12\n"
      "EXCHANGE 1\n X 0.1\n -equilibrate 1\nEND\n"
      "USE solution 1\nUSE exchange 1\nREACTION 1\n CaCl2 1\n 0 0.002 moles\n"
      "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
      "USER_PUNCH\n -headings a_ca a_na cax2 nax sys_ca sys_na\n"
      " 10 PUNCH ACT(\"Ca+2\"), ACT(\"Na+\"), MOL(\"CaX2\"), MOL(\"NaX\"), SYS(\"Ca\"), "
      "SYS(\"Na\")\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  // Rows: the two steps of the reaction.
  ASSERT_EQ(rows.size(), 2u) << run.instance.GetSelectedOutputString();
  const double hand_k = std::pow(10.0, 0.8) * 1e-3 / 1e-4;
  EXPECT_NEAR(1.0 - (-1.0 + std::sqrt(1.0 + 4.0 * hand_k)) / (2.0 * hand_k), 0.882, 5e-4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows[i];
    const double b_ca = 2.0 * row.at("cax2") / 0.1;
    const double b_na = row.at("nax") / 0.1;
    EXPECT_NEAR(b_ca + b_na, 1.0, 1e-9);
    const double k = std::pow(10.0, 0.8) * row.at("a_ca") / (row.at("a_na") * row.at("a_na"));
    EXPECT_LT(relative(b_ca / (b_na * b_na), k), 1e-6);
    const double root = (-1.0 + std::sqrt(1.0 + 4.0 * k)) / (2.0 * k);
    EXPECT_NEAR(b_na, root, 1e-6);
  }
  EXPECT_NEAR(rows[1].at("sys_ca") - rows[0].at("sys_ca"), 0.002, 1e-10);
  EXPECT_NEAR(rows[1].at("sys_na"), rows[0].at("sys_na"), 1e-12);
}

// The alkalinity of a water that exchanges cations is that of its aqueous
// species: exchanging Na for Ca keeps the 2 meq/kgw the water was given, the
// printed distribution lists aqueous species only and adds up to that
// total, and the exchange species of an ideal exchanger have a GAMMA of 1
// (their activity is their equivalent fraction of the sites).
TEST(Exchange, AlkalinityIsCarriedByAqueousSpeciesAlone) {
  Session run("SOLUTION 1\n units mmol/kgw\n pH 8\n Na 4\n Ca 1\n Alkalinity 2 as HCO3\n"
              " Cl 4 charge\nSOLUTION 2\n units mmol/kgw\n Na 20\n Cl 20\n"
              "EXCHANGE 1\n X 0.01\n -equilibrate 2\nEND\n"
              "PRINT\n -reset false\n -alkalinity true\nUSE solution 1\nUSE exchange 1\n"
              "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
              "USER_PUNCH\n -headings g_nax g_cax2 cax2\n"
              " 10 PUNCH GAMMA(\"NaX\"), GAMMA(\"CaX2\"), MOL(\"CaX2\")\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].at("cax2"), 1e-4);  // the exchanger took up calcium
  EXPECT_NEAR(rows[0].at("g_nax"), 1.0, 1e-12);
  EXPECT_NEAR(rows[0].at("g_cax2"), 1.0, 1e-12);

  const std::string output = run.instance.GetOutputString();
  const std::size_t block = output.rfind("Distribution of alkalinity");
  ASSERT_NE(block, std::string::npos) << output;
  // Heading, blank line, total, blank line, column headings, blank line,
  // then a row per species up to a blank line.
  std::istringstream lines(output.substr(block));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  EXPECT_EQ(line, "\tTotal alkalinity (eq/kgw)  =   2.000e-03");
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  double sum = 0.0;
  std::vector<std::string> species;
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream words(line);
    std::string name;
    double alkalinity = 0.0;
    words >> name >> alkalinity;
    species.push_back(name);
    sum += alkalinity;
  }
  EXPECT_NEAR(sum, 2e-3, 2e-6);  // three digits a row
  ASSERT_FALSE(species.empty());
  EXPECT_EQ(species.front(), "HCO3-");
  for (const std::string& name : species) EXPECT_EQ(name.find('X'), std::string::npos) << name;
}

// ---------------------------------------------------------------------------
// Surfaces.

// A weak-site oxide in NaCl water of three strengths, with no diffuse layer,
// an integrated one of 1e-8 m and a Donnan layer of one Debye length.
std::string three_layers_script(double nacl_mmol) {
  std::ostringstream script;
  script << "SOLUTION 1\n units mmol/kgw\n pH 7\n Na " << nacl_mmol << "\n Cl " << nacl_mmol
         << "\n"
         << "SURFACE 1\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n"
         << "SURFACE 2\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n -diffuse_layer 1e-8\n"
         << "SURFACE 3\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n -donnan debye_lengths 1\n"
         << "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
         << "USER_PUNCH\n -headings mu psi sigma charge water na cl thickness area\n"
         << " 10 PUNCH MU, EDL(\"psi\", \"Hfo\"), EDL(\"sigma\", \"Hfo\"), "
            "EDL(\"charge\", \"Hfo\"), EDL(\"water\", \"Hfo\"), EDL(\"Na\", \"Hfo\"), "
            "EDL(\"Cl\", \"Hfo\")\n"
         << " 20 t = EDL_SPECIES(\"Hfo\", n, names$, amounts, area, thickness)\n"
         << " 30 PUNCH thickness, area\nEND\n";
  return script.str();
}

// sigma = 0.1173 sqrt(I) sinh(F psi / 2RT) on every layer; 600 m2/g x 1 g x
// 1e-8 m hold 0.006 kg of water; the integrated layer's charge (its Na minus
// its Cl) is minus the Gouy-Chapman charge; one Debye length at I is
// 0.304 / sqrt(I) nm, and the Donnan layer holds area x thickness of water.
TEST(Surfaces, DiffuseDoubleLayersObeyGouyChapmanAndHoldTheirWater) {
  for (const double nacl : {1.0, 10.0, 100.0}) {
    SCOPED_TRACE(nacl);
    Session run(three_layers_script(nacl));
    ASSERT_EQ(run.result, 0) << run.errors();
    const auto rows = run.rows();
    ASSERT_EQ(rows.size(), 5u) << run.instance.GetSelectedOutputString();
    for (std::size_t i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      const auto& row = rows[i];
      const double sigma = gouy_chapman_sigma(row.at("psi"), row.at("mu"));
      EXPECT_GT(row.at("sigma"), 0.0);
      EXPECT_LT(relative(row.at("sigma"), sigma), 1e-3);
    }
    EXPECT_EQ(rows[1].at("water"), 0.0);
    EXPECT_EQ(rows[1].at("na"), 0.0);
    // Integrated layer.
    EXPECT_NEAR(rows[2].at("water"), 0.006, 1e-12);
    EXPECT_NEAR(rows[2].at("thickness"), 1e-8, 1e-20);
    EXPECT_NEAR(rows[2].at("area"), 600.0, 1e-9);
    const double layer_charge = rows[2].at("na") - rows[2].at("cl");
    const double gc_charge = gouy_chapman_sigma(rows[2].at("psi"), rows[2].at("mu")) * 600.0 /
                             96485.33212;
    EXPECT_LT(relative(-layer_charge, gc_charge), 1e-3);
    EXPECT_LT(std::fabs(layer_charge + rows[2].at("charge")), 1e-3 * rows[2].at("charge"));
    // Donnan layer of one Debye length.
    const double debye = 0.304e-9 / std::sqrt(rows[3].at("mu"));
    EXPECT_LT(relative(rows[3].at("thickness"), debye), 2e-3);
    // The layer is the outer shell, of thickness t, of a cylindrical pore
    // whose free core holds the 1 kg of bulk water: it holds
    // (h^2 / (h - t)^2 - 1) kg for the pore radius h that the area fixes.
    const double t = rows[3].at("thickness");
    double h = -2.0 * (1.0 / (600.0 * 1000.0) + t);
    h = (std::sqrt(h * h - 4.0 * t * t) - h) * 0.5;
    EXPECT_LT(relative(rows[3].at("water"), h * h / ((h - t) * (h - t)) - 1.0), 2e-3);
    EXPECT_LT(std::fabs(rows[3].at("na") - rows[3].at("cl") + rows[3].at("charge")),
              1e-3 * rows[3].at("charge"));
  }
}

// An oxide with proton reactions only, SOH + H+ = SOH2+ (log K 7.29) and
// SOH = SO- + H+ (log K -8.93), has no charge at pH (7.29 + 8.93) / 2 = 8.11
// whatever the ionic strength; a unit below it is positive, above negative,
// and more charged at higher ionic strength (the layer screens the
// potential).
TEST(Surfaces, AnOxideWithProtonReactionsOnlyHasItsZeroChargeAtTheMeanLogK) {
  std::ostringstream script;
  script << "SURFACE_MASTER_SPECIES\n Ox_s Ox_sOH\n"
         << "SURFACE_SPECIES\n Ox_sOH = Ox_sOH\n -log_k 0\n"
         << " Ox_sOH + H+ = Ox_sOH2+\n -log_k 7.29\n Ox_sOH = Ox_sO- + H+\n -log_k -8.93\n";
  int n = 0;
  for (const double nacl : {1.0, 10.0, 100.0})
    for (const double ph : {7.11, 8.11, 9.11}) {
      ++n;
      script << "SOLUTION " << n << "\n units mmol/kgw\n pH " << ph << "\n Na " << nacl
             << "\n Cl " << nacl << "\n"
             << "SURFACE " << n << "\n Ox_sOH 1e-3 600 1\n -equilibrate " << n << "\n";
    }
  script << "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
         << "USER_PUNCH\n -headings charge\n 10 PUNCH EDL(\"charge\", \"Ox\")\nEND\n";
  Session run(script.str());
  ASSERT_EQ(run.result, 0) << run.errors();
  std::vector<double> charges;
  for (const auto& row : run.rows()) charges.push_back(row.at("charge"));
  // Rows: nine initial solutions, nine initial surfaces, then the batch of
  // the first solution and surface.
  ASSERT_GE(charges.size(), 18u) << run.instance.GetSelectedOutputString();
  const double* surfaces = charges.data() + 9;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const double below = surfaces[3 * i];
    const double at = surfaces[3 * i + 1];
    const double above = surfaces[3 * i + 2];
    EXPECT_GT(below, 1e-7);
    EXPECT_LT(above, -1e-7);
    EXPECT_LT(std::fabs(at), 1e-6 * below);
    if (i > 0) {
      EXPECT_GT(below, surfaces[3 * (i - 1)]);
      EXPECT_LT(above, surfaces[3 * (i - 1) + 2]);
    }
  }
}

// A Donnan layer without water holds nothing (g = 0 for every charge), so
// in a batch reaction the surface itself must be neutral: SOH2+ = SO-,
// which the potential psi = (RT ln 10 / F) (8.11 - pH) brings about
// (log K 7.29 and -8.93 of the weak sites; no calcium in the water).
TEST(Surfaces, ADonnanLayerWithoutWaterLeavesTheSurfaceNeutral) {
  Session run(
      "SOLUTION 1\n units mmol/kgw\n Na 10\n Cl 10\n pH 7\n"
      "SURFACE 1\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n -donnan 0\nEND\n"
      "USE solution 1\nUSE surface 1\nREACTION 1\n NaCl 1\n 0.001\n"
      "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
      "USER_PUNCH\n -headings psi charge water na ph plus minus\n"
      " 10 PUNCH EDL(\"psi\", \"Hfo\"), EDL(\"charge\", \"Hfo\"), EDL(\"water\", \"Hfo\"), "
      "EDL(\"Na\", \"Hfo\"), -LA(\"H+\"), MOL(\"Hfo_wOH2+\"), MOL(\"Hfo_wO-\")\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_EQ(rows.size(), 1u) << run.instance.GetSelectedOutputString();
  const auto& row = rows[0];
  EXPECT_EQ(row.at("water"), 0.0);
  EXPECT_EQ(row.at("na"), 0.0);
  EXPECT_LT(std::fabs(row.at("charge")), 1e-12);
  EXPECT_LT(relative(row.at("plus"), row.at("minus")), 1e-6);
  const double rt_ln10_over_f = 8.314462618 * 298.15 * std::log(10.0) / 96485.33212;
  EXPECT_LT(relative(row.at("psi"), rt_ln10_over_f * (8.11 - row.at("ph"))), 1e-4);
}

// The Donnan update leaves per charge z the layer's share of all the water
// times its concentration relative to the free water. On a negative oxide
// (pH 10) with a layer of 1e-8 m on 600 m2 (6 g of water beside 1 kg), the
// factor of Na+ (of Cl-) times its free molality and the total water is the
// Na (Cl) the layer holds, and exp(-psi) exp(psi) = 1 makes the product of
// the two factors the square of the water share. A layer of counter-ions
// only holds Na+ at the free molality and no Cl-.
TEST(Surfaces, DonnanFactorsPerChargeFollowTheLayerContents) {
  for (const bool counter_only : {false, true}) {
    SCOPED_TRACE(counter_only);
    Session run(std::string("SOLUTION 1\n units mmol/kgw\n pH 10\n Na 10\n Cl 10\n"
                            "SURFACE 1\n Hfo_wOH 1e-3 600 1\n -equilibrate 1\n -donnan 1e-8\n") +
                (counter_only ? " -only_counter_ions\n" : "") +
                "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
                "USER_PUNCH\n -headings water na cl mna mcl\n"
                " 10 PUNCH EDL(\"water\", \"Hfo\"), EDL(\"Na\", \"Hfo\"), EDL(\"Cl\", \"Hfo\"), "
                "MOL(\"Na+\"), MOL(\"Cl-\")\nEND\n");
    ASSERT_EQ(run.result, 0) << run.errors();
    const auto rows = run.rows();
    ASSERT_FALSE(rows.empty());
    const auto& row = rows.back();
    const auto& factors =
        run.instance.engine().entities.surfaces.at(1).surface_charges.at(0).dl_z_factors;
    ASSERT_EQ(factors.count(1.0), 1u);
    ASSERT_EQ(factors.count(-1.0), 1u);
    const double water = row.at("water");
    EXPECT_NEAR(water, 600.0 * 1e-8 * 1000.0, 1e-12);
    const double share = water / (1.0 + water);
    if (counter_only) {
      EXPECT_LT(relative(factors.at(1.0), share), 1e-12);
      EXPECT_EQ(factors.at(-1.0), 0.0);
      continue;
    }
    EXPECT_GT(factors.at(1.0), share) << "Na+ is enriched";
    EXPECT_LT(factors.at(-1.0), share) << "Cl- is depleted";
    EXPECT_LT(relative(factors.at(1.0) * factors.at(-1.0), share * share), 1e-6);
    EXPECT_LT(relative(factors.at(1.0) * row.at("mna") * (1.0 + water), row.at("na")), 1e-6);
    EXPECT_LT(relative(factors.at(-1.0) * row.at("mcl") * (1.0 + water), row.at("cl")), 1e-6);
  }
}

// Two sites of one formula are merged into one, with a warning naming the
// site.
TEST(Surfaces, SitesOfOneFormulaAreMergedWithAWarning) {
  Session merged(
      "SOLUTION 1\n Na 1\n Cl 1\nSURFACE 2\n Hfo_wOH 1e-3 600 1\n Hfo_wOH 2e-3\n"
      " -equilibrate 1\nSELECTED_OUTPUT\n -reset false\n"
      "USER_PUNCH\n -headings sites\n 10 PUNCH SYS(\"surf\")\nEND\n");
  EXPECT_EQ(merged.result, 0) << merged.errors();
  EXPECT_TRUE(has(merged.instance.GetWarningString(), "Surface 2 defines site Hfo_wOH twice"))
      << merged.instance.GetWarningString();
  const auto rows = merged.rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_NEAR(rows[1].at("sites"), 2e-3, 1e-12);  // the later amount
}

// SYS of an element counts it in the water, on the sites and in the diffuse
// layer: through a reaction the system keeps its calcium and gains exactly
// the sodium added, while the layer and the sites take their shares. SYS
// "surf" lists the surface species, EDL_SPECIES the layer's water first.
TEST(Surfaces, SystemTotalsCountTheSitesAndTheDiffuseLayer) {
  Session run(
      "SOLUTION 1\n units mmol/kgw\n pH 7\n Na 10\n Ca 1\n Cl 12\n"
      "SURFACE 1\n Hfo_wOH 1e-3 600 1\n Hfo_sOH 2.5e-5\n -donnan 1e-8\n -equilibrate 1\nEND\n"
      "USE solution 1\nUSE surface 1\nREACTION 1\n NaCl 1\n 0 0.003 moles\n"
      "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
      "USER_PUNCH\n -headings ca na ca_diff ca_surf ca_aq edl_ca surf_ca n_surf surf_total "
      "n_edl first water\n"
      " 10 ca = SYS(\"Ca\", n, names$, types$, amounts)\n"
      " 20 FOR i = 1 TO n\n"
      " 30   IF types$(i) = \"diff\" THEN d = d + amounts(i)\n"
      " 40   IF types$(i) = \"surf\" THEN s = s + amounts(i)\n"
      " 50   IF types$(i) = \"aq\" THEN a = a + amounts(i)\n"
      " 60 NEXT i\n"
      " 70 PUNCH ca, SYS(\"Na\"), d, s, a, EDL(\"Ca\", \"Hfo\"), SURF(\"Ca\", \"Hfo\")\n"
      " 80 st = SYS(\"surf\", ns, names$, types$, amounts)\n"
      " 90 PUNCH ns, st\n"
      "100 t = EDL_SPECIES(\"Hfo\", ne, names$, amounts, area, thickness)\n"
      "110 PUNCH ne, names$(1), amounts(1) * 18.015e-3\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_EQ(rows.size(), 2u) << run.instance.GetSelectedOutputString();
  for (const auto& row : rows) {
    EXPECT_GT(row.at("ca_diff"), 0.0);
    EXPECT_GT(row.at("ca_surf"), 0.0);
    EXPECT_NEAR(row.at("ca_diff"), row.at("edl_ca"), 1e-15);
    EXPECT_NEAR(row.at("ca_surf"), row.at("surf_ca"), 1e-15);
    EXPECT_NEAR(row.at("ca"), row.at("ca_aq") + row.at("ca_surf") + row.at("ca_diff"), 1e-15);
    EXPECT_EQ(row.at("n_surf"), 8.0);  // four species on each site
    EXPECT_NEAR(row.at("surf_total"), 1e-3 + 2.5e-5, 1e-12);
    EXPECT_GT(row.at("n_edl"), 5.0);
    EXPECT_NEAR(row.at("water"), 600.0 * 1e-8 * 1000.0, 1e-5);
  }
  EXPECT_NEAR(rows[1].at("ca"), rows[0].at("ca"), 1e-12);
  EXPECT_NEAR(rows[1].at("na") - rows[0].at("na"), 0.003, 1e-12);
  EXPECT_NE(rows[1].at("ca_diff"), rows[0].at("ca_diff"));
}

// ---------------------------------------------------------------------------
// A three-plane (CD-MUSIC) surface: the singly coordinated groups of
// goethite after Hiemstra and Van Riemsdijk (1996, J. Colloid Interface Sci.
// 179, 488-508): FeOH-1/2 + H+ = FeOH2+1/2 with log K 9.2, ion pairs of Na+
// and Cl- with log K -1 against the charged group and their charge on plane
// 1, Stern capacitance 0.9 F/m2; 0.74 F/m2 between plane 1 and the head of
// the diffuse layer after Hiemstra and Van Riemsdijk (2006, J. Colloid
// Interface Sci. 301, 1-18); 3.45 sites/nm2 on 100 m2. A NaCl water, then a
// batch step that adds 0.1 mmol HCl. Punched: the charges of the three
// planes (eq), the layer's water and the moles of each ion in it, the ionic
// strength, the potential of plane 2 and the bulk molalities.
std::string cd_music_script(const std::string& layer, double ph) {
  std::ostringstream script;
  script << "SURFACE_MASTER_SPECIES\n Goe_uni Goe_uniOH-0.5\n"
         << "SURFACE_SPECIES\n Goe_uniOH-0.5 = Goe_uniOH-0.5\n -log_k 0\n"
         << " Goe_uniOH-0.5 + H+ = Goe_uniOH2+0.5\n -log_k 9.2\n -cd_music 1 0 0 0 0\n"
         << " Goe_uniOH-0.5 + Na+ = Goe_uniOHNa+0.5\n -log_k -1\n -cd_music 0 1 0 0 0\n"
         << " Goe_uniOH-0.5 + H+ + Cl- = Goe_uniOH2Cl-0.5\n -log_k 8.2\n -cd_music 1 -1 0 0 0\n"
         << "SOLUTION 1\n pH " << ph << "\n Na 10\n Cl 10 charge\n"
         << "SURFACE 1\n -sites_units density\n Goe_uniOH-0.5 3.45 100 1\n -cd_music\n"
         << " -capacitances 0.9 0.74\n" << layer << " -equilibrate 1\n"
         << "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
         << "USER_PUNCH\n -headings q0 q1 q2 water mu psi2 Na+_l Cl-_l H+_l OH-_l"
            " Na+ Cl- H+ OH-\n"
         << " 10 n = EDL_SPECIES(\"Goe\", count, name$, moles, area, thickness)\n"
         << " 20 FOR i = 1 TO count\n"
         << " 30   IF name$(i) = \"Na+\" THEN nl = moles(i)\n"
         << " 40   IF name$(i) = \"Cl-\" THEN cl = moles(i)\n"
         << " 50   IF name$(i) = \"H+\" THEN hl = moles(i)\n"
         << " 60   IF name$(i) = \"OH-\" THEN ol = moles(i)\n"
         << " 70 NEXT i\n"
         << " 80 PUNCH EDL(\"charge\", \"Goe\"), EDL(\"charge1\", \"Goe\"), "
            "EDL(\"charge2\", \"Goe\"), EDL(\"water\", \"Goe\")\n"
         << " 90 PUNCH MU, EDL(\"psi2\", \"Goe\"), nl, cl, hl, ol\n"
         << " 100 PUNCH MOL(\"Na+\"), MOL(\"Cl-\"), MOL(\"H+\"), MOL(\"OH-\")\nEND\n"
         << "USE solution 1\nUSE surface 1\nREACTION 1\n HCl 1\n 1e-4\nEND\n";
  return script.str();
}

// The ions of the water (all of charge 1) and their charges.
constexpr std::pair<const char*, double> cd_music_ions[] = {
    {"Na+", 1.0}, {"Cl-", -1.0}, {"H+", 1.0}, {"OH-", -1.0}};

// With a Donnan layer the layer's ions balance the three planes: q0 + q1 +
// q2 + sum(z n) = 0. By hand, the layer of water Wc holds n = m Wc
// exp(-z y) of an ion of bulk molality m, with one y for all ions that gives
// the layer that charge; found here by bisection. Its charge is that of a
// Gouy-Chapman layer at the potential of plane 2, -0.1173 sqrt(I)
// sinh(F psi2 / 2RT) x 100 m2 / F for ions of charge 1. 100 m2 x 1e-8 m
// hold 1e-3 kg of water. "-diffuse_layer" gives a Donnan layer here.
TEST(CdMusicSurface, ADonnanLayerHoldsTheBoltzmannExcessThatBalancesThePlanes) {
  struct Case {
    const char* layer;
    double ph;
  };
  for (const Case& c : {Case{" -donnan 1e-8\n", 5.0}, Case{" -diffuse_layer 1e-8\n", 10.5}}) {
    SCOPED_TRACE(c.layer);
    Session run(cd_music_script(c.layer, c.ph));
    ASSERT_EQ(run.result, 0) << run.errors();
    const auto rows = run.rows();
    // Rows: the initial solution, the initial surface, the batch step of the
    // first simulation and the step with HCl.
    ASSERT_EQ(rows.size(), 4u) << run.instance.GetSelectedOutputString();
    for (const std::size_t r : {1u, 3u}) {
      SCOPED_TRACE(r);
      const auto& row = rows[r];
      const double wc = row.at("water");
      EXPECT_NEAR(wc, 1e-3, 1e-15);
      const double planes = row.at("q0") + row.at("q1") + row.at("q2");
      EXPECT_GT(std::fabs(planes), 1e-6);
      double layer = 0.0;
      for (const auto& [ion, z] : cd_music_ions) layer += z * row.at(std::string(ion) + "_l");
      EXPECT_NEAR(planes + layer, 0.0, 1e-10);

      auto layer_charge = [&](double y) {
        double q = 0.0;
        for (const auto& [ion, z] : cd_music_ions) q += z * row.at(ion) * wc * std::exp(-z * y);
        return q;
      };
      double low = -20.0;
      double high = 20.0;  // the charge falls as y rises
      for (int i = 0; i < 200; ++i) {
        const double y = 0.5 * (low + high);
        (layer_charge(y) > -planes ? low : high) = y;
      }
      const double y = 0.5 * (low + high);
      for (const auto& [ion, z] : cd_music_ions) {
        SCOPED_TRACE(ion);
        const double expected = row.at(ion) * wc * std::exp(-z * y);
        EXPECT_NEAR(row.at(std::string(ion) + "_l"), expected, 1e-8 * expected);
      }
      const double gouy_chapman =
          -gouy_chapman_sigma(row.at("psi2"), row.at("mu")) * 100.0 / 96485.33212;
      EXPECT_LT(relative(layer, gouy_chapman), 1e-3);
    }
  }
}

// The number in front of the first line of text that holds label.
double printed_before(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  const std::size_t line = text.rfind('\n', at);
  return std::strtod(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr);
}

// Without a layer the diffuse charge is the Gouy-Chapman charge at the
// potential of plane 2. An initial surface calculation balances the layer's
// ions apart from the water's, so with ions of charge 1 a Donnan layer leaves
// its planes as they are without one. The printed block gives the planes'
// charges as punched.
TEST(CdMusicSurface, WithoutALayerTheDiffuseChargeIsGouyChapmansAtPlane2) {
  Session plain(cd_music_script("", 5.0));
  ASSERT_EQ(plain.result, 0) << plain.errors();
  Session donnan(cd_music_script(" -donnan 1e-8\n", 5.0));
  ASSERT_EQ(donnan.result, 0) << donnan.errors();
  const auto rows = plain.rows();
  const auto layer_rows = donnan.rows();
  ASSERT_EQ(rows.size(), 4u) << plain.instance.GetSelectedOutputString();
  ASSERT_EQ(layer_rows.size(), 4u) << donnan.instance.GetSelectedOutputString();
  for (const std::size_t r : {1u, 3u}) {
    SCOPED_TRACE(r);
    const auto& row = rows[r];
    const double planes = row.at("q0") + row.at("q1") + row.at("q2");
    EXPECT_GT(planes, 1e-6);
    EXPECT_LT(relative(planes, gouy_chapman_sigma(row.at("psi2"), row.at("mu")) * 100.0 /
                                   96485.33212),
              1e-3);
    EXPECT_EQ(row.at("water"), 0.0);
  }
  for (const char* value : {"q0", "q1", "psi2"}) {
    SCOPED_TRACE(value);
    EXPECT_LT(relative(layer_rows[1].at(value), rows[1].at(value)), 1e-8);
  }
  const std::string output = donnan.instance.GetOutputString();
  const auto& row = layer_rows[1];
  EXPECT_LT(relative(printed_before(output, "Surface charge, plane 0, eq"), row.at("q0")), 1e-3);
  EXPECT_LT(relative(printed_before(output, "Surface charge, plane 1, eq"), row.at("q1")), 1e-3);
  EXPECT_LT(relative(printed_before(output, "Sum of surface charge, all planes, eq"),
                     row.at("q0") + row.at("q1") + row.at("q2")),
            1e-3);
  EXPECT_LT(std::fabs(printed_before(output, "Surface + diffuse layer charge, eq")), 1e-10);
}

// ---------------------------------------------------------------------------
// Saved entities and threads.

// The composition an exchanger and a surface reach in a batch reaction,
// saved and used again with the water saved with them, is an equilibrium:
// the same species amounts and the same diffuse layer.
const char* mixed_water_script =
    "SOLUTION 1\n units mmol/kgw\n pH 7.5\n Na 5\n Ca 2\n Mg 1\n K 0.2\n Cl 6\n C 4 charge\n"
    "EXCHANGE 1\n X 0.05\n -equilibrate 1\n"
    "SURFACE 1\n Hfo_wOH 2e-3 600 0.5\n Hfo_sOH 5e-5\n -equilibrate 1\n -donnan 1e-8\nEND\n"
    "USE solution 1\nUSE exchange 1\nUSE surface 1\n"
    "REACTION 1\n CaCl2 1\n 0.001\n"
    "SAVE solution 2\nSAVE exchange 2\nSAVE surface 2\nEND\n"
    "USE solution 2\nUSE exchange 2\nUSE surface 2\n"
    "SELECTED_OUTPUT\n -reset false\n -high_precision true\n"
    "USER_PUNCH\n -headings cax2 mgx2 surf_ca charge water ph\n"
    " 10 PUNCH MOL(\"CaX2\"), MOL(\"MgX2\"), SURF(\"Ca\", \"Hfo\"), EDL(\"charge\", \"Hfo\"), "
    "EDL(\"water\", \"Hfo\"), -LA(\"H+\")\nEND\n";

TEST(SorptionRuns, SavedExchangersAndSurfacesAreInEquilibriumWhenUsedAgain) {
  Session run(std::string(mixed_water_script) +
          "USE solution 1\nUSE exchange 1\nUSE surface 1\n"
          "REACTION 1\n CaCl2 1\n 0.001\nEND\n");
  ASSERT_EQ(run.result, 0) << run.errors();
  const auto rows = run.rows();
  ASSERT_EQ(rows.size(), 2u) << run.instance.GetSelectedOutputString();
  for (const char* column : {"cax2", "mgx2", "surf_ca", "charge", "water", "ph"}) {
    SCOPED_TRACE(column);
    EXPECT_GT(std::fabs(rows[0].at(column)), 0.0);
    EXPECT_LT(relative(rows[0].at(column), rows[1].at(column)), 1e-6);
  }
}

TEST(SorptionRuns, TwoInstancesOnTwoThreadsAgreeWithOneAlone) {
  Session alone(mixed_water_script);
  ASSERT_EQ(alone.result, 0) << alone.errors();
  const std::string expected = alone.instance.GetSelectedOutputString();
  std::string results[2];
  auto work = [&results](int i) {
    Session run(mixed_water_script);
    results[i] = run.instance.GetSelectedOutputString();
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
}

}  // namespace
}  // namespace kestrim::test::sorption_runs
