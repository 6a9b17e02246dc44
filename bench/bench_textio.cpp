// Throughput of the text layer on model-sized files: a million node lines
// (an integer and four reals) read list-directed and written formatted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "textio/textio.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kUnit = 30;

// The process id keeps runs at the same time apart, while the same `name` gives the same path
// throughout one process; the clean-up at exit relies on that.
std::string scratch(const char* name) {
  std::string n = "bench_textio_";
  n += std::to_string(::getpid());
  n += name;
  return (std::filesystem::temp_directory_path() / n).string();
}

// Repeats every 1000 lines, with columns offset by 1000 each: value(1, 0) is 0.00125 - 0.5 =
// -0.49875 and value(999, 3) is 4.995 - 0.5 + 3000 = 3004.495.
double value(int i, int k) { return (i % 1000) * 1.25e-3 * (k + 1) - 0.5 + k * 1e3; }

// Writes the node file once per process, through the formatted writer.
const std::string& node_file() {
  // The initialiser runs on the first call only, so repeated calls of the benchmark reuse the
  // file.
  static const std::string path = [] {
    const std::string p = scratch("_nodes.inp");
    textio::open(kUnit, p, textio::OpenStatus::Replace);
    static const textio::Format line("(I9, 4(1X, E15.7))");
    for (int i = 1; i <= kLines; ++i)
      textio::write_fmt(kUnit, line, i, value(i, 0), value(i, 1), value(i, 2), value(i, 3));
    textio::close(kUnit);
    return p;
  }();
  return path;
}

void BM_ListReadNodeLines(benchmark::State& state) {
  // Fetched before the timed loop, which keeps the writing of the file out of the result and
  // leaves kUnit closed for the reads.
  const std::string& path = node_file();
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    textio::open(kUnit, path, textio::OpenStatus::Old);
    int node = 0;
    double x = 0, y = 0, z = 0, por = 0;
    double sum = 0;
    int lines = 0;
    // Any status but kOk ends the loop, end of file and a failed read alike; the line count below
    // tells a full pass from a short one.
    while (textio::read_list(kUnit, node, x, y, z, por) == textio::kOk) {
      sum += x + y + z + por;
      ++lines;
    }
    textio::close(kUnit);
    if (lines != kLines) state.SkipWithError("wrong number of lines read");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_WriteFormattedNodeLines(benchmark::State& state) {
  const std::string path = scratch("_out.lst");
  static const textio::Format line("(I9, 4(1X, E15.7))");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    textio::open(kUnit, path, textio::OpenStatus::Replace);
    for (int i = 1; i <= kLines; ++i)
      textio::write_fmt(kUnit, line, i, value(i, 0), value(i, 1), value(i, 2), value(i, 3));
    textio::close(kUnit);
    // Taken after the close, so that text still buffered for the unit is in the file size.
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
  state.SetBytesProcessed(bytes);
  std::remove(path.c_str());
}

void BM_WriteCachedLayoutNodeLines(benchmark::State& state) {
  // The layout given as text each time: found in the cache, not parsed.
  const std::string path = scratch("_out2.lst");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    textio::open(kUnit, path, textio::OpenStatus::Replace);
    // Same records as in BM_WriteFormattedNodeLines, so the difference in time is the cost of
    // finding the layout from its text.
    for (int i = 1; i <= kLines; ++i)
      textio::write_fmt(kUnit, "(I9, 4(1X, E15.7))", i, value(i, 0), value(i, 1), value(i, 2),
                        value(i, 3));
    textio::close(kUnit);
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
  }
  state.SetBytesProcessed(bytes);
  std::remove(path.c_str());
}

// Wall-clock time, so that waiting for the file system counts in the throughput.
BENCHMARK(BM_ListReadNodeLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFormattedNodeLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCachedLayoutNodeLines)->Unit(benchmark::kMillisecond)->UseRealTime();

struct RemoveNodeFile {
  // Builds the path anew, since node_file() would write the file if no benchmark had; removing a
  // missing file fails harmlessly.
  ~RemoveNodeFile() { std::remove(scratch("_nodes.inp").c_str()); }
} remove_node_file;

}  // namespace

BENCHMARK_MAIN();
