// Loading a database into an engine instance: the project's database
// followed by n extra elements (n = 5,000 to 100,000), each a
// SOLUTION_MASTER_SPECIES line and the identity reaction of its master
// species. Reports the time of one load and the fit of the times to
// n log n; a load whose time grows faster than that shows up as a tenfold n
// taking much more than ten times as long (and as a poor fit). The process keeps the memory a load frees instead of handing the
// top of its heap back to the system, which it does for large heaps only:
// a large load would otherwise pay for taking its memory from the system
// again at every load, and a small one not. Run with repetitions (the
// first load of each size takes its memory) and read the medians.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace {

// Element names "Zz" followed by lower-case letters: an element symbol
// read from a formula is one capital and the lower-case letters after it.
std::string element_name(long i) {
  std::string name = "Zz";
  do {
    name += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return name;
}

// The project's database with n extra elements before its END, written
// once per n.
std::string database_with_extra_elements(long n) {
  const std::string path = "bench_database_" + std::to_string(n) + ".dat";
  std::ofstream file(path);
  std::string database = kestrim::test::file_text(kestrim::test::kestrim_database_path());
  database.erase(database.rfind("\nEND"));
  file << database << "\n";
  std::ostringstream masters, species;
  masters << "SOLUTION_MASTER_SPECIES\n";
  species << "SOLUTION_SPECIES\n";
  for (long i = 0; i < n; ++i) {
    const std::string element = element_name(i);
    masters << element << " " << element << "+2 0.0 " << element << " 10.0\n";
    species << element << "+2 = " << element << "+2\n -log_k 0.0\n";
  }
  file << masters.str() << species.str() << "END\n";
  return path;
}

void BM_LoadDatabaseExtraElements(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  const long n = state.range(0);
  const std::string path = database_with_extra_elements(n);
  std::size_t masters = 0;
  state.SetComplexityN(n);
  for (auto _ : state) {
    kestrim::IKestrim instance;
    if (instance.LoadDatabase(path) != 0) {
      state.SkipWithError("the database could not be loaded");
      break;
    }
    masters = instance.engine().tables.master_table.size();
  }
  std::remove(path.c_str());
  state.counters["masters"] = static_cast<double>(masters);
}
BENCHMARK(BM_LoadDatabaseExtraElements)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
