// Reading back a dump of 10,000 cells through the raw blocks: each cell's
// solution, equilibrium-phase assemblage and kinetics entity as DUMP writes
// them after a calculation with the project's database, read by a fresh
// engine on one core with nothing printed. Reports entities per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace {

constexpr int cells = 10000;

// A hub that shows no text, as an instance with no output switched on.
class QuietHub : public kestrim::KSTR_io {
 public:
  bool text_shown() const override { return false; }
};
constexpr int entities_per_cell = 3;

// A sea-water-like cell at equilibrium with calcite and dolomite at a CO2
// pressure of 10^-3.5 atm, with one kinetic reactant, copied to every cell
// and dumped. Empty when the calculation fails.
std::string cells_dump() {
  kestrim::IKestrim instance;
  if (instance.LoadDatabase(kestrim::test::kestrim_database_path()) != 0) return "";
  instance.EnableDumpString(true);
  if (instance.RunString("SOLUTION 1\n units mmol/kgw\n pH 8.1\n Na 470\n Cl 550 charge\n"
                         " Mg 53\n Ca 10\n K 10\n C 2\n S(6) 28\n"
                         "EQUILIBRIUM_PHASES 1\n Calcite 0 10\n Dolomite 0 1\n CO2(g) -3.5 10\n"
                         "RATES\nSlow\n -start\n 10 SAVE 1e-12 * PARM(1) * TIME\n -end\n"
                         "KINETICS 1\nSlow\n -formula NaCl\n -m 1\n -m0 1\n -parms 2 0.5\n"
                         " -steps 3600\n"
                         "SAVE solution 1\nSAVE equilibrium_phases 1\nEND\n") != 0)
    return "";
  kestrim::Kestrim& engine = instance.engine();
  for (int n = 2; n <= cells; ++n) {
    kestrim::Kestrim::copy_entity_to(engine.entities.solutions, 1, n);
    kestrim::Kestrim::copy_entity_to(engine.entities.pp_assemblages, 1, n);
    kestrim::Kestrim::copy_entity_to(engine.entities.kinetics, 1, n);
  }
  const std::string last = std::to_string(cells);
  if (instance.RunString("DUMP\n -solution 1-" + last + "\n -equilibrium_phases 1-" + last +
                         "\n -kinetics 1-" + last + "\nEND\n") != 0)
    return "";
  return instance.GetDumpString();
}

void BM_ReadBackDumpOfCells(benchmark::State& state) {
  const std::string dump = cells_dump();
  if (dump.empty()) {
    state.SkipWithError("the cells could not be calculated and dumped");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    QuietHub hub;
    auto engine = std::make_unique<kestrim::Kestrim>(&hub);
    hub.push_input_stream(new std::istringstream(dump), true);
    state.ResumeTiming();
    engine->dispatch_keywords();
    state.PauseTiming();
    const auto& e = engine->entities;
    const std::size_t read = e.solutions.size() + e.pp_assemblages.size() + e.kinetics.size();
    if (read != static_cast<std::size_t>(cells * entities_per_cell) ||
        engine->get_input_error_count() != 0) {
      state.SkipWithError("the dump did not read back whole");
      return;
    }
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["entities_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * cells * entities_per_cell,
                         benchmark::Counter::kIsRate);
  state.counters["dump_MB"] = static_cast<double>(dump.size()) / 1.0e6;
}
BENCHMARK(BM_ReadBackDumpOfCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
