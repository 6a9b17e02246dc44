// What the rate programs of a module's cells say, in modules of one, two
// and three workers: a program that fails is reported by the module once,
// not once more by every worker that met it; a division by zero is warned
// of once for the module, however many workers and runs meet it, and
// counted over all of them.

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

constexpr int rate_cells = 6;
// The workers of the modules each test runs in turn.
constexpr int rate_threads[] = {1, 2, 3};

// The standard error stream, which the workers' engines write, captured
// while it lives; the workers write it at once, from their threads.
class CapturedStandardError {
 public:
  CapturedStandardError() : kept_(std::cerr.rdbuf(&buffer_)) {}
  ~CapturedStandardError() { std::cerr.rdbuf(kept_); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  std::string text() {
    const std::lock_guard<std::recursive_mutex> hold(buffer_.lock);
    return buffer_.str();
  }

 private:
  struct LockedBuffer : std::stringbuf {
    std::recursive_mutex lock;
    int overflow(int c) override {
      const std::lock_guard<std::recursive_mutex> hold(lock);
      return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      const std::lock_guard<std::recursive_mutex> hold(lock);
      return std::stringbuf::xsputn(s, n);
    }
  } buffer_;
  std::streambuf* kept_;
};

// A module whose every cell holds a water of 1 mmol NaCl and kinetics 1
// with the reactants of `kinetics` (lines after KINETICS 1), whose rates are
// `rates` (lines after RATES), reacted by `threads` workers. Its workers'
// engines write the standard error stream; the module's hub writes the
// fixture's screen.
struct RateModule {
  int threads;
  Module m;
  KestrimRM& rm = *m.rm;
  std::string failure;

  RateModule(const std::string& rates, const std::string& kinetics, int workers)
      : threads(workers), m(rate_cells, workers) {
    if (rm.LoadDatabase(test_database_path()) != 0 ||
        rm.RunString(true, true, false, "RATES\n" + rates + "END\n") != 0 ||
        rm.RunString(false, true, false,
                     "SOLUTION 1\n Na 1\n Cl 1\nEND\nKINETICS 1\n" + kinetics + "END\n") != 0) {
      failure = rm.GetErrorString();
      return;
    }
    rm.FindComponents();
    rm.EnableSelectedOutput(false);
    std::vector<int> ic1(7 * rate_cells, -1);
    for (int c = 0; c < rate_cells; ++c) {
      ic1[static_cast<std::size_t>(c)] = 1;
      ic1[static_cast<std::size_t>(c + 6 * rate_cells)] = 1;
    }
    if (rm.InitialKestrim2Module(ic1) != 0) failure = rm.GetErrorString();
    for (int w = 0; w < threads; ++w) EXPECT_EQ(m.worker(w).get_error_stream(), &std::cerr);
    rm.AssignTimeStep(1000.0);
  }
  // The sum over the workers' engines of the value their programs PUT
  // under index i.
  double put_sum(int i) {
    double sum = 0.0;
    for (int w = 0; w < threads; ++w) {
      const auto& kept = m.worker(w).engine().instance.saved_values;
      const auto found = kept.find(std::to_string(i) + ",");
      if (found != kept.end()) sum += found->second;
    }
    return sum;
  }
};

// A rate program that fails in every cell: its error once on the module's
// console and in its error text, nothing on the workers' own; where the
// message names the cell (moles that are not a number), each failed cell's
// message once.
TEST(KestrimRMRateMessages, AFailedRateIsReportedOnceNotOncePerWorker) {
  struct Case {
    const char* program;
    const char* message;  // the part every failed cell's message holds
    bool per_cell;        // the message names the cell
  } cases[] = {
      {" 10 DIM a(2)\n 20 SAVE a(5)\n",
       "ERROR: Rate Trap: its program failed in line 20: Bad subscript\n 20  SAVE a(5)\n", false},
      {" 10 SAVE SQRT(-1)\n", "ERROR: Rate Trap, cell ", true},
  };
  for (const int threads : rate_threads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(threads) + " workers: " + c.program);
      RateModule module(std::string("Trap\n -start\n") + c.program + " -end\n",
                        "Trap\n -formula NaCl\n -m 1\n", threads);
      ASSERT_TRUE(module.failure.empty()) << module.failure;
      module.m.screen.str("");
      CapturedStandardError workers;
      EXPECT_LT(module.rm.RunCells(), 0);
      const std::string console = module.m.screen.str();
      const std::string errors = module.rm.GetErrorString();
      EXPECT_EQ(workers.text(), "");
      if (!c.per_cell) {
        EXPECT_EQ(count_of(console, c.message), 1) << console;
        EXPECT_EQ(count_of(errors, c.message), 1) << errors;
        continue;
      }
      const int failed = count_of(console, c.message);
      EXPECT_GE(failed, 1) << console;
      EXPECT_EQ(count_of(errors, c.message), failed) << errors;
      for (int cell = 0; cell < rate_cells; ++cell) {
        const std::string named = c.message + std::to_string(cell) +
                                  ": the moles of reaction its program SAVEd, nan, are not a "
                                  "finite number.\n";
        EXPECT_LE(count_of(console, named), 1) << console;
      }
    }
  }
}

// Divisions by zero in two rates, one in every cell and one in cell 4 only,
// over three runs of the cells: one warning each on the module's console,
// none on the workers' own, and the counts over all workers and runs, as
// the programs counted their own runs.
TEST(KestrimRMRateMessages, DivisionsByZeroAreWarnedOnceAndCountedOverAllWorkers) {
  for (const int threads : rate_threads) {
    SCOPED_TRACE(std::to_string(threads) + " workers");
    RateModule module(
        "Everywhere\n -start\n 5 PUT(GET(1) + 1, 1)\n 10 x = M/(M0-M0)\n"
        " 20 SAVE 1e-9 * TIME + x\n -end\n"
        "Cell4\n -start\n 5 IF CELL_NO = 4 THEN PUT(GET(2) + 1, 2) : y = 1 / 0\n 10 SAVE 0\n"
        " -end\n",
        "Everywhere\n -formula NaCl\n -m 1\nCell4\n -formula NaCl 0\n -m 1\n", threads);
    ASSERT_TRUE(module.failure.empty()) << module.failure;
    KestrimRM& rm = module.rm;
    EXPECT_EQ(rm.GetCountedWarnings(), "");
    module.m.screen.str("");
    CapturedStandardError workers;
    for (int run = 1; run <= 3; ++run) {
      rm.AssignTime(1000.0 * run);
      ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
    }
    const std::string console = module.m.screen.str();
    const std::string warned =
        ": value set to zero (said once for the rate and line; the module counts them over its "
        "runs of the cells).\n ";
    EXPECT_EQ(count_of(console, "WARNING: "), 2) << console;
    EXPECT_EQ(count_of(console, "WARNING: Zero divide in rate Everywhere, BASIC line 10" + warned +
                                    "10 x = M/(M0-M0)\n"),
              1)
        << console;
    EXPECT_EQ(count_of(console, "WARNING: Zero divide in rate Cell4, BASIC line 5" + warned +
                                    "5 IF CELL_NO = 4 THEN PUT(GET(2) + 1, 2) : y = 1 / 0\n"),
              1)
        << console;
    EXPECT_EQ(workers.text(), "");
    const double everywhere = module.put_sum(1);
    const double cell4 = module.put_sum(2);
    EXPECT_GE(everywhere, 3.0 * rate_cells);
    EXPECT_GE(cell4, 3.0);
    EXPECT_EQ(rm.GetCountedWarnings(),
              "Rate Cell4, line 5: " + std::to_string(static_cast<long long>(cell4)) +
                  " divisions by zero in the runs of the cells, each value set to zero (5 IF "
                  "CELL_NO = 4 THEN PUT(GET(2) + 1, 2) : y = 1 / 0)\n"
                  "Rate Everywhere, line 10: " +
                  std::to_string(static_cast<long long>(everywhere)) +
                  " divisions by zero in the runs of the cells, each value set to zero (10 x = "
                  "M/(M0-M0))\n");
  }
}

}  // namespace
}  // namespace kestrim::test
