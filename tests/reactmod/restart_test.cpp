// A module's dump read back into the cells of a new module, as a restart
// does: the new module's cells hold what the dumped cells held, give the
// same concentrations, and react on to the same results as the cells of the
// module that was dumped, every entity of every cell. Two ways in: the
// workers read the dump as input, or the dump fills a storage bin from which
// each worker takes the cells of its range.

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/classes/Parser.h"
#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

constexpr int cells = 12;
constexpr double day = 86400.0;

// Definitions of the run: the rate is needed where cells react, the
// solutions and reactants only in the initial-conditions instance (also in
// a restarted run, whose components come from there). The cells are solved
// to 1e-12: a restarted cell starts its equilibria from other estimates.
const std::string rates =
    "KNOBS\n  -convergence_tolerance 1e-12\n"
    "RATES\nCalcite\n  -start\n  10 rate = 1e-9 * (1 - SR(\"Calcite\"))\n"
    "  20 SAVE rate * TIME\n  -end\nEND\n";
const std::string definitions =
    "SOLUTION 1\n  Na 10\n  Cl 10\n  O(0) 0.5\nSOLUTION 2\n  Na 20\n  Cl 20\n  Ca 1\n  C 2\n"
    "  O(0) 0.5\n"
    "EQUILIBRIUM_PHASES 1\n  Calcite 0 0.01\n"
    "KINETICS 1\nCalcite\n  -m 0.001\n  -tol 1e-8\n"
    "EXCHANGE 1\n  X 0.01\n  -equilibrate 2\nSURFACE 1\n  Hfo_wOH 2e-4 600 0.2\n"
    "  -equilibrate 2\nGAS_PHASE 1\n  -fixed_volume\n  -volume 0.1\n  CO2(g) 0.01\n"
    "SOLID_SOLUTIONS 1\n  CaSr\n    -comp Calcite 2e-3\n    -comp Strontianite 2e-4\nEND\n";

// A module of the cells with the run's definitions and settings; false, with
// the messages added to failure, when a step fails.
bool set_up(KestrimRM& rm, std::string& failure) {
  if (rm.LoadDatabase(kestrim_database_path()) != 0 || rm.RunString(true, true, false, rates) != 0 ||
      rm.RunString(false, true, false, definitions) != 0 || rm.FindComponents() < 0) {
    failure += rm.GetErrorString();
    return false;
  }
  rm.EnableDensityVolume(false);
  rm.EnableSelectedOutput(false);
  rm.AssignTimeStep(day);
  return true;
}

// Runs the cells at time t and returns their concentrations.
std::vector<double> react(KestrimRM& rm, double t) {
  rm.AssignTime(t);
  std::vector<double> c;
  EXPECT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
  EXPECT_EQ(rm.GetConcentrations(c), 0) << rm.GetErrorString();
  return c;
}

// Compares concentrations column by column (grid cells fastest): the
// columns of water and of the elements to tolerance relative to each value.
// The H and O beyond the water's own and the charge are small differences
// of large amounts: H and O are compared to tolerance of the cell's water's
// own H and O, the charge to charge_tolerance of the cell's equivalents of
// chloride.
void expect_close(KestrimRM& rm, const std::vector<double>& read,
                  const std::vector<double>& original, double tolerance,
                  double charge_tolerance) {
  ASSERT_EQ(read.size(), original.size());
  const std::vector<std::string>& components = rm.GetComponents();
  ASSERT_EQ(components[0], "H2O");
  const std::vector<double>& gfw = rm.GetGfw();
  const std::size_t n = read.size() / components.size();
  std::size_t chloride = 0;
  while (components[chloride] != "Cl") ++chloride;
  for (std::size_t k = 0; k < components.size(); ++k) {
    const std::string& name = components[k];
    for (std::size_t g = 0; g < n; ++g) {
      const std::size_t i = g + k * n;
      const double water_moles = original[g] / gfw[0];  // in the units of the columns
      double allowed = tolerance * std::fabs(original[i]);
      if (name == "H") allowed = tolerance * 2.0 * water_moles * gfw[k];
      if (name == "O") allowed = tolerance * water_moles * gfw[k];
      if (name == "Charge") allowed = charge_tolerance * original[g + chloride * n] / gfw[chloride];
      EXPECT_LE(std::fabs(read[i] - original[i]), allowed)
          << name << " of grid cell " << g << ": " << read[i] << " read back, " << original[i]
          << " dumped";
    }
  }
}

struct ReadBack {
  const char* name;
  void (*read)(Module& m, const std::string& dump_file);
};

void through_input(Module& m, const std::string& dump_file) {
  EXPECT_EQ(m.rm->RunFile(true, false, false, dump_file), 0) << m.rm->GetErrorString();
}

// The dump file read into a storage bin, which it fills whole.
void read_dump(cxxStorageBin& bin, const std::string& dump_file) {
  std::ifstream file(dump_file);
  KSTR_io hub;
  CParser parser(file, &hub);
  parser.set_echo_mode(CParser::echo_off);
  bin.read_raw(parser);
  EXPECT_EQ(parser.get_parse_errors(), 0);
  EXPECT_EQ(hub.get_error_count(), 0);
}

// The entities of a dump file, kind by kind and number by number: each
// worker dumps the cells of its range, which depend on the times of the
// last run.
std::string entities_of(const std::string& dump_file) {
  cxxStorageBin bin(nullptr);
  read_dump(bin, dump_file);
  std::ostringstream os;
  bin.write_raw_range(os, 0, cells - 1, 0);
  return os.str();
}

void through_bin(Module& m, const std::string& dump_file) {
  cxxStorageBin bin(nullptr);
  read_dump(bin, dump_file);
  for (int w = 0; w < m.rm->GetThreadCount(); ++w) {
    const auto uw = static_cast<std::size_t>(w);
    for (int c = m.rm->GetStartCell()[uw]; c <= m.rm->GetEndCell()[uw]; ++c)
      m.worker(w).LoadCellFromBin(bin, c);
  }
}

TEST(KestrimRMRestart, ADumpReadIntoANewModuleReactsOnLikeTheDumpedModule) {
  const std::string dump_file = "restart.dmp";
  const auto n = static_cast<std::size_t>(cells);
  std::string failure;
  Module dumped(cells, 2);
  ASSERT_TRUE(set_up(*dumped.rm, failure)) << failure;
  // A third of the cells hold calcite at equilibrium, a third dissolve it by
  // the rate, the rest take up the water's carbonate from a gas phase into
  // a solid solution and hold an exchanger and a surface.
  std::vector<int> ic1(7 * n, -1);
  for (std::size_t g = 0; g < n; ++g) {
    ic1[g] = g % 3 == 0 ? 2 : 1;
    if (g % 3 == 0) ic1[g + n] = 1;
    if (g % 3 == 1) ic1[g + 6 * n] = 1;
    if (g % 3 == 2)
      for (std::size_t kind = 2; kind <= 5; ++kind) ic1[g + kind * n] = 1;
  }
  ASSERT_EQ(dumped.rm->InitialKestrim2Module(ic1), 0) << dumped.rm->GetErrorString();
  const std::vector<double> first = react(*dumped.rm, day);
  ASSERT_EQ(dumped.rm->SetDumpFileName(dump_file), 0);
  ASSERT_EQ(dumped.rm->DumpModule(true, false), 0) << dumped.rm->GetErrorString();
  const std::string dump = file_text(dump_file);
  for (const char* kind : {"SOLUTION_RAW", "EQUILIBRIUM_PHASES_RAW", "KINETICS_RAW", "EXCHANGE_RAW",
                           "SURFACE_RAW", "GAS_PHASE_RAW", "SOLID_SOLUTIONS_RAW"})
    ASSERT_NE(dump.find(kind), std::string::npos) << kind;
  const std::vector<double> second = react(*dumped.rm, 2 * day);
  ASSERT_NE(second, first);  // the cells still react
  const std::string reacted_dump = "reacted_" + dump_file;
  ASSERT_EQ(dumped.rm->SetDumpFileName(reacted_dump), 0);
  ASSERT_EQ(dumped.rm->DumpModule(true, false), 0) << dumped.rm->GetErrorString();

  for (const ReadBack& way : {ReadBack{"workers read the dump", through_input},
                              ReadBack{"workers take their cells from a bin", through_bin}}) {
    SCOPED_TRACE(way.name);
    Module restarted(cells, 2);
    ASSERT_TRUE(set_up(*restarted.rm, failure)) << failure;
    way.read(restarted, dump_file);
    for (int c = 0; c < cells; ++c) {
      IKestrimNorvo& owner = restarted.worker(restarted.owner(c));
      EXPECT_NE(owner.FindSolution(c), nullptr) << c;
      const Kestrim& engine = owner.engine();
      EXPECT_EQ(engine.entities.pp_assemblages.count(c), c % 3 == 0 ? 1u : 0u) << c;
      EXPECT_EQ(engine.entities.kinetics.count(c), c % 3 == 1 ? 1u : 0u) << c;
    }
    // The cells dump as the dumped cells did, H, O and charge included.
    const std::string again = std::string("again_") + dump_file;
    ASSERT_EQ(restarted.rm->SetDumpFileName(again), 0);
    ASSERT_EQ(restarted.rm->DumpModule(true, false), 0) << restarted.rm->GetErrorString();
    EXPECT_EQ(entities_of(again), entities_of(dump_file));
    std::vector<double> read;
    ASSERT_EQ(restarted.rm->GetConcentrations(read), 0) << restarted.rm->GetErrorString();
    {
      SCOPED_TRACE("as read");
      expect_close(*restarted.rm, read, first, 1e-12, 1e-12);  // the raw forms carry 14 digits
    }
    SCOPED_TRACE("reacted on");
    expect_close(*restarted.rm, react(*restarted.rm, 2 * day), second, 1e-10, 1e-9);
    const std::string reacted_again = "reacted_" + again;
    ASSERT_EQ(restarted.rm->SetDumpFileName(reacted_again), 0);
    ASSERT_EQ(restarted.rm->DumpModule(true, false), 0) << restarted.rm->GetErrorString();
    EXPECT_TRUE(
        same_raw_entities(entities_of(reacted_again), entities_of(reacted_dump), 1e-8, false));
  }
}

}  // namespace
}  // namespace kestrim::test
