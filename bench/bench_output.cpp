// Result output of large meshes: one block of the node result file, one
// listing result page and one restart file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/modules.h"
#include "output/output.h"

namespace {

// Unit numbers shared by both sides: Model opens its files on them, and the benchmarks rewind by
// the same numbers.
constexpr int kListing = 30, kNodeFile = 31, kRestart = 32;

// A model of nn nodes and two species, every file open on a scratch folder
// of this process's own.
class Model {
 public:
  // Fills the global storage that the benchmarks then hand to the output routines. Since that
  // storage and the folder name are the same for every Model in a process, two must not be alive
  // at once. Units are closed and modules reset first, so nothing carries over from an earlier
  // Model.
  explicit Model(int nn)
      : dir_(std::filesystem::temp_directory_path() /
             ("terva-bench-output-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    textio::close_all();
    ResetModules();
    RunParameters& rp = gRunParameters;
    rp.NN = nn;
    rp.NE = 1;
    rp.NSPEC = 2;
    rp.MSHTYP = 3;
    rp.ISTEP = 2;
    rp.NodeHeaderDone = true;
    rp.ITRMAX = 1;
    InitialStorage& s = gInitialStorage;
    s.SPCNAM.allocate(2, FixedText<20>("Salt"));
    s.NODLBL.allocate(2);
    s.NODCOL.allocate(11);
    const int codes[] = {1, 2, 3, 5, 6, 7};
    // NODCOL counts from 1 and codes from 0. NodeColumnCount below must equal the number of codes,
    // here 6 of the 11 allocated entries.
    for (int m = 1; m <= 6; ++m) s.NODCOL(m) = codes[m - 1];
    rp.NodeColumnCount = 6;
    PrimaryStorage& p = gPrimaryStorage;
    for (auto* a : {&p.X, &p.Y, &p.Z, &p.PVEC, &p.POLD, &p.SW, &p.RHONOD}) a->allocate(nn);
    for (auto* a : {&p.UVEC, &p.UM1, &p.CS1}) a->allocate(nn, 2);
    // Counting from 1 keeps the divisions by i defined. At node 100000 the first species is
    // 3.57e-7 and the second 12.6, so the columns differ widely in magnitude.
    for (int i = 1; i <= nn; ++i) {
      p.X(i) = 0.25 * i;
      p.Y(i) = 1.0 / i;
      p.Z(i) = -3.0 * i;
      p.PVEC(i) = p.POLD(i) = 9810.0 * i / 7.0;
      p.SW(i) = 1.0;
      p.RHONOD(i) = 1000.0 + 1.0 / i;
      p.UVEC(i, 1) = p.UM1(i, 1) = 0.0357 / i;
      p.UVEC(i, 2) = p.UM1(i, 2) = 12.5 + i * 1e-6;
    }
    p.VELMAG.allocate(1);
    p.VELANG1.allocate(1);
    p.VELANG2.allocate(1);
    Open(kListing, "bench.lst", iLST);
    Open(kNodeFile, "bench.nod", iNOD);
    Open(kRestart, "bench.rst", iRST);
  }
  ~Model() {
    // Units are closed before their files are deleted.
    textio::close_all();
    std::filesystem::remove_all(dir_);
  }

 private:
  void Open(int unit, const std::string& name, int slot) {
    const std::string path = (dir_ / name).string();
    textio::open(unit, path, textio::OpenStatus::Replace);
    gFileTables.UnitTable(slot) = unit;
  }
  std::filesystem::path dir_;
};

void BM_NodeFileBlock(benchmark::State& state) {
  Model model(static_cast<int>(state.range(0)));
  const PrimaryStorage& p = gPrimaryStorage;
  for (auto _ : state) {
    WRNOD(p.PVEC, p.UVEC, p.SW, p.INCID, p.X, p.Y, p.Z, FixedText<80>("T1"), FixedText<80>("T2"));
    // Going back to the start makes each iteration write over the same block, so the file does not
    // grow with the iteration count. The rewind is part of the timed work.
    textio::rewind(kNodeFile);
  }
  // Items are nodes, so 10 iterations of 100000 nodes count as 1000000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NodeFileBlock)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListingPage(benchmark::State& state) {
  Model model(static_cast<int>(state.range(0)));
  const PrimaryStorage& p = gPrimaryStorage;
  for (auto _ : state) {
    LSTSOL(0, 0, p.PVEC, p.UVEC, p.VELMAG, p.VELANG1, p.VELANG2, p.SW);
    textio::rewind(kListing);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListingPage)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RestartFile(benchmark::State& state) {
  Model model(static_cast<int>(state.range(0)));
  const PrimaryStorage& p = gPrimaryStorage;
  // Without a rewind here, the position of each write is left to WRRST.
  for (auto _ : state) WRRST(p.PVEC, p.UVEC, p.POLD, p.UM1, p.CS1, p.RHONOD, p.SW, p.PBVAL);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RestartFile)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
