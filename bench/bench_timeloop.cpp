// The whole program on a 3-D model: 40 x 40 x 40 nodes (59319 hexahedra),
// one solute, 10 time steps of one hour with one outer iteration each,
// pressure by CG and transport by GMRES on SLAP Column storage, water driven
// through the block by a pressure difference between two opposite faces.
// The listing page, the budgets and the node and element files are written
// at steps 1, 5 and 10.
//
// Counters, per time step (milliseconds): integration (element routines),
// assembly (nodewise and boundary terms), solve_p and solve_u (linear
// solutions), writers (the output stage), loop (the time loop's own work: all
// of TERVA but the above), step (all of TERVA).  loop_pct is the loop's share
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
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "model/modules.h"
#include "timeloop/timeloop.h"

namespace {

constexpr int kSide = 40;
constexpr int kNodes = kSide * kSide * kSide;
constexpr int kElements = (kSide - 1) * (kSide - 1) * (kSide - 1);

int Node(int i, int j, int k) { return i + kSide * (j + kSide * k) + 1; }

// Hydrostatic pressure at height z of the 39 m block, plus `extra`.
double Pressure(int k, double extra) { return 1000.0 * 9.81 * (kSide - 1 - k) + extra; }

void WriteModel(const std::filesystem::path& dir) {
  std::ofstream in(dir / "block.inp");
  in << "Block of 40 x 40 x 40 nodes\nFlow and transport benchmark\n"
     << "'TERVA SOLUTE TRANSPORT'\n'3D REGULAR' 40 40 40\n"
     << kNodes << ' ' << kElements << ' ' << 2 * kSide * kSide << " 0 0 0 0\n"
     << "'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 0\n"
     << "0.0 1.0E-3 1.0\n"
     << "10 3600.0 1.0E9 1000 1.0 3600.0 1 1\n"
     << "1\nCG 1000 1 1.0E-8 10\nGMRES 1000 0 1.0E-8 10\n"
     << "5 N N N Y Y\n5 N X Y Z P U -\n5 E X Y Z VX VY VZ -\n"
     << "4.47E-10 1.0 1.0E-9 1000.0 0.0 700.0 1.0E-3\n1.0E-8 0.0 0.0 2650.0\nNONE\n"
     << "0.0 0.0 0.0 0.0\n0.0 0.0 -9.81\nNODE 1.0 1.0 1.0 1.0\n";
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
  // Water of concentration 1 enters at x = 0 under 1e4 Pa more than leaves
  // at x = 39.
  for (int k = 0; k < kSide; ++k) {
    for (int j = 0; j < kSide; ++j) {
      in << Node(0, j, k) << ' ' << Pressure(k, 1.0e4) << " 1.0\n"
         << Node(kSide - 1, j, k) << ' ' << Pressure(k, 0.0) << " 0.0\n";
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
  std::ofstream(dir / "block.ics") << "0.0\n'UNIFORM'\n0.0\n'UNIFORM'\n0.0\n";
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

void BM_TimeLoop3D(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "terva-bench-timeloop";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteModel(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  for (auto _ : state) {
    // The console of the run goes to a file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* console = std::fopen("console.txt", "w");
    dup2(fileno(console), STDOUT_FILENO);
    char program[] = "terva";
    char* argv[] = {program, nullptr};
    const int status = Main2D3D(1, argv);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(console);
    if (status != 0) state.SkipWithError("the run did not end normally");
  }

  const TimeLoopClock& c = gTimeLoopClock;
  const double steps = c.Steps > 0 ? c.Steps : 1;
  const double loop = c.Total - c.Integration - c.Assembly - c.SolveP - c.SolveU - c.Writers;
  const auto ms = [&](double seconds) { return 1000.0 * seconds / steps; };
  state.counters["integration"] = ms(c.Integration);
  state.counters["assembly"] = ms(c.Assembly);
  state.counters["solve_p"] = ms(c.SolveP);
  state.counters["solve_u"] = ms(c.SolveU);
  state.counters["writers"] = ms(c.Writers);
  state.counters["loop"] = ms(loop);
  state.counters["step"] = ms(c.Total);
  state.counters["loop_pct"] = 100.0 * loop / c.Total;
  state.counters["peak_mb"] = PeakResidentMegabytes();
  state.counters["summary_mb"] = SummaryMegabytes();
  state.counters["mem_ratio"] = PeakResidentMegabytes() / SummaryMegabytes();

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TimeLoop3D)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
