// The whole program on a 3-D model: 40 x 40 x 40 nodes (59319 hexahedra),
// one solute through a coupling that does nothing ("transport"), or the six
// components of a sodium chloride water reacted by the reaction module at
// every step ("chemistry"), 10 time steps of one hour with one outer iteration each,
// pressure by CG and transport by GMRES on SLAP Column storage, water driven
// through the block by a pressure difference between two opposite faces.
// The listing page, the budgets and the node and element files are written
// at steps 1, 5 and 10.
//
// Counters, per time step (milliseconds): integration (element routines),
// assembly (nodewise and boundary terms), solve_p and solve_u (linear
// solutions), writers (the output stage), loop (the time loop's own work: all
// of TERVA but the above and the reaction exchanges), step (all of TERVA);
// transport, the species passes without the pressure solve (integration,
// assembly and solve_u: with chemistry the six species, whose matrices are
// the same, assembled and factorised once), and transport_pct its share;
// with chemistry also reaction (the module's runs of the cells), coupling
// (the rest of the exchanges: conversions, sets and gets) and their shares
// of a step, reaction_pct and coupling_pct (target below 5 %).  The module
// runs its 3 workers on 3 threads; OMP_THREAD_LIMIT=1 runs them on one, for
// the speed-up of the reaction.  loop_pct is the loop's share
// of a step (target below 2 %).  peak_mb is the process's peak resident
// memory, summary_mb the total of the memory summary in the listing, and
// mem_ratio their ratio (target within 1.5).
//
// Build and run: cmake -S . -B build-bench -DTERVA_BUILD_BENCH=ON
//   && cmake --build build-bench --target bench_timeloop
//   && build-bench/bench/bench_timeloop
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_to_file.h"
#include "driver/main2d3d.h"
#include "model/modules.h"
#include "timeloop/coupling.h"
#include "timeloop/timeloop.h"

namespace {

constexpr int kSide = 40;
constexpr int kNodes = kSide * kSide * kSide;
constexpr int kElements = (kSide - 1) * (kSide - 1) * (kSide - 1);

int Node(int i, int j, int k) { return i + kSide * (j + kSide * k) + 1; }

// Hydrostatic pressure at height z of the 39 m block, plus `extra`.
double Pressure(int k, double extra) { return 1000.0 * 9.81 * (kSide - 1 - k) + extra; }

// The species of the run with chemistry: a sodium chloride water, whose
// components the reaction module only speciates.
constexpr const char* kComponents[] = {"H2O", "H", "O", "Charge", "Cl", "Na"};
constexpr int kChemSpecies = 6;

// Mass fractions of a sodium chloride water of `mmol` mmol per kg of water.
std::vector<double> SaltWater(double mmol) {
  const double na = mmol * 1.0e-6 * 22.99, cl = mmol * 1.0e-6 * 35.45, total = 1.0 + na + cl;
  return {1.0 / total, 0.0, 0.0, 0.0, cl / total, na / total};
}

// The block with one solute (a concentration, no chemistry) or with the
// six components of a salt water reacted by the module at every step.
void WriteModel(const std::filesystem::path& dir, bool chemistry) {
  const int nspec = chemistry ? kChemSpecies : 1;
  const std::vector<double> inflow = chemistry ? SaltWater(10.0) : std::vector<double>{1.0};
  const std::vector<double> outflow = chemistry ? SaltWater(1.0) : std::vector<double>{0.0};
  // One line per species (k and the values), ended by 0; the values alone
  // for a single species.
  const auto per_species = [&](const std::string& values) {
    if (!chemistry) return values + "\n";
    std::string lines;
    for (int k = 1; k <= nspec; ++k) lines += std::to_string(k) + ' ' + values + '\n';
    return lines + "0\n";
  };
  std::ofstream in(dir / "block.inp");
  in << "Block of 40 x 40 x 40 nodes\nFlow and transport benchmark\n"
     << (chemistry ? "'TERVA SOLUTE TRANSPORT MULTISPECIES'\n" : "'TERVA SOLUTE TRANSPORT'\n")
     << "'3D REGULAR' 40 40 40\n"
     << kNodes << ' ' << kElements << ' ' << 2 * kSide * kSide << " 0 0 0 0"
     << (chemistry ? " 6\n" : "\n");
  if (chemistry) {
    for (int k = 1; k <= nspec; ++k) in << k << " '" << kComponents[k - 1] << "' 0 0\n";
    in << "0\n";
  }
  in << "'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 0\n"
     << "0.0 1.0E-3";
  for (int k = 1; k <= nspec; ++k) in << " 1.0";
  in << "\n10 3600.0 1.0E9 1000 1.0 3600.0 1 1\n"
     << "1\nCG 1000 1 1.0E-8 10\n" << per_species("GMRES 1000 0 1.0E-8 10")
     << "5 N N N Y Y\n5 N X Y Z P U -\n5 E X Y Z VX VY VZ -\n"
     << "4.47E-10 1.0 1.0E-9 1000.0 0.0 " << (chemistry ? "0.0" : "700.0") << " 1.0E-3\n";
  if (chemistry) in << per_species("1.0E-9 0.0 0.0 0.0");
  in << "1.0E-8 0.0 0.0 2650.0\n" << per_species(chemistry ? "NONE 0.0 0.0" : "NONE")
     << per_species("0.0 0.0 0.0 0.0") << "0.0 0.0 -9.81\nNODE 1.0 1.0 1.0 1.0\n";
  for (int k = 0; k < kSide; ++k) {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        in << Node(i, j, k) << " 1 " << i << ' ' << j << ' ' << k << " 0.3\n";
      }
    }
  }
  in << "ELEMENT 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0\n";
  for (int e = 1; e <= kElements; ++e) {
    in << e << " 1 1.0E-11 1.0E-11 1.0E-11 0.0 0.0 0.0 1.0 1.0 1.0 0.1 0.1 0.1\n";
  }
  if (chemistry) in << "0\n";
  const auto values = [](const std::vector<double>& v) {
    std::ostringstream text;
    text.precision(15);
    for (double x : v) text << ' ' << x;
    return text.str();
  };
  // Water of concentration 1 enters at x = 0 under 1e4 Pa more than leaves
  // at x = 39.
  for (int k = 0; k < kSide; ++k) {
    for (int j = 0; j < kSide; ++j) {
      in << Node(0, j, k) << ' ' << Pressure(k, 1.0e4) << values(inflow) << '\n'
         << Node(kSide - 1, j, k) << ' ' << Pressure(k, 0.0) << values(outflow) << '\n';
    }
  }
  in << "0\nINCIDENCE\n";
  int e = 0;
  for (int k = 0; k + 1 < kSide; ++k) {
    for (int j = 0; j + 1 < kSide; ++j) {
      for (int i = 0; i + 1 < kSide; ++i) {
        in << ++e << ' ' << Node(i, j, k) << ' ' << Node(i + 1, j, k) << ' '
           << Node(i + 1, j + 1, k) << ' ' << Node(i, j + 1, k) << ' ' << Node(i, j, k + 1) << ' '
           << Node(i + 1, j, k + 1) << ' ' << Node(i + 1, j + 1, k + 1) << ' '
           << Node(i, j + 1, k + 1) << '\n';
      }
    }
  }
  std::ofstream ics(dir / "block.ics");
  ics << "0.0\n'UNIFORM'\n0.0\n";
  for (int k = 1; k <= nspec; ++k) {
    ics << "'UNIFORM'";
    if (chemistry) ics << ' ' << k;
    ics << '\n' << values({outflow[static_cast<std::size_t>(k - 1)]}) << '\n';
  }
  if (chemistry) {
    std::filesystem::copy_file(std::filesystem::path(TERVA_DATABASE), dir / "kestrim.dat");
    std::ofstream(dir / "advect.kri")
        << "SOLUTION 1\n  units mmol/kgw\n  temp 20\n  pH 7 charge\n  Na 1\n  Cl 1\nEND\n"
           "RATES\nInert\n  -start\n  10 SAVE 0\n  -end\nKINETICS 1\nInert\n"
           "  -formula NaCl 0\n  -m 0\nEND\n";
  }
  std::ofstream(dir / "ET.INP") << "0 0 0 0 0 0 0\n0.05 1.5 2.5 0.05 1.5 2.5\n0 0 0 2 0\n0 0 0\n";
  std::ofstream(dir / "TERVA.FIL") << "SMY 0 block.smy\nINP 0 block.inp\nICS 0 block.ics\n"
                                      "LST 0 block.lst\nNOD 0 block.nod\nELE 0 block.ele\n";
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1.0e6;  // ru_maxrss in kB
}

double SummaryMegabytes() {
  const MemoryRecord& total = gTotalStorage.Memory(TotalStorage::MemoryIndex("TOT"));
  return static_cast<double>(total.RealVectors + total.RealArrays + total.IntVectors +
                             total.IntArrays + total.Characters) /
         1.0e6;
}

void BM_TimeLoop3D(benchmark::State& state, bool chemistry) {
  // A folder of this process's own, so that runs at the same time do not
  // remove each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("terva-bench-timeloop-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteModel(dir, chemistry);
  NullCoupling none;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  for (auto _ : state) {
    char program[] = "terva";
    char* argv[] = {program, nullptr};
    int status = 0;
    {
      // The console of the run goes to a file.
      const bench_console::ConsoleToFile console("console.txt");
      status = Main2D3D(1, argv, chemistry ? nullptr : &none);
    }
    if (status != 0) state.SkipWithError("the run did not end normally");
  }

  const TimeLoopClock& c = gTimeLoopClock;
  const double steps = c.Steps > 0 ? c.Steps : 1;
  const double loop = c.Total - c.Integration - c.Assembly - c.SolveP - c.SolveU - c.Writers -
                      c.Reaction - c.Coupling;
  const auto ms = [&](double seconds) { return 1000.0 * seconds / steps; };
  state.counters["integration"] = ms(c.Integration);
  state.counters["assembly"] = ms(c.Assembly);
  state.counters["solve_p"] = ms(c.SolveP);
  state.counters["solve_u"] = ms(c.SolveU);
  state.counters["transport"] = ms(c.Integration + c.Assembly + c.SolveU);
  state.counters["transport_pct"] = 100.0 * (c.Integration + c.Assembly + c.SolveU) / c.Total;
  state.counters["writers"] = ms(c.Writers);
  state.counters["loop"] = ms(loop);
  if (chemistry) {
    state.counters["reaction"] = ms(c.Reaction);
    state.counters["coupling"] = ms(c.Coupling);
    state.counters["reaction_pct"] = 100.0 * c.Reaction / c.Total;
    state.counters["coupling_pct"] = 100.0 * c.Coupling / c.Total;
  }
  state.counters["step"] = ms(c.Total);
  state.counters["loop_pct"] = 100.0 * loop / c.Total;
  state.counters["peak_mb"] = PeakResidentMegabytes();
  state.counters["summary_mb"] = SummaryMegabytes();
  state.counters["mem_ratio"] = PeakResidentMegabytes() / SummaryMegabytes();

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_TimeLoop3D, transport, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TimeLoop3D, chemistry, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
