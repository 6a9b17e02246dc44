// Load rebalancing by worker time and by cell time: the boundaries move by
// the damped change, each moved cell leaves its old engine for its new one,
// and no range is ever empty.

#include <random>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

// A module whose cells each hold a solution numbered like the cell in the
// engine of their worker.
struct Cells : Module {
  Cells(int n, int nthreads) : Module(n, nthreads) {
    load_test_database();
    for (int c = 0; c < n; ++c) put_solution(worker(owner(c)), water_with({{"Cl", 1e-3}}, c));
  }
  void expect_each_cell_in_its_owner_only() {
    const int n = rm->GetChemistryCellCount();
    for (int w = 0; w < rm->GetThreadCount(); ++w) {
      EXPECT_LE(rm->GetStartCell()[static_cast<std::size_t>(w)],
                rm->GetEndCell()[static_cast<std::size_t>(w)]);
      EXPECT_EQ(rm->GetStartCell()[static_cast<std::size_t>(w)],
                w == 0 ? 0 : rm->GetEndCell()[static_cast<std::size_t>(w) - 1] + 1);
    }
    EXPECT_EQ(rm->GetEndCell().back(), n - 1);
    for (int c = 0; c < n; ++c)
      for (int w = 0; w < rm->GetThreadCount(); ++w)
        EXPECT_EQ(worker(w).FindSolution(c) != nullptr, w == owner(c)) << c << " " << w;
  }
  void set_cell_times(const std::vector<double>& t) {
    for (int w = 0; w < rm->GetThreadCount(); ++w) {
      worker(w).cell_times.clear();
      for (int c = rm->GetStartCell()[static_cast<std::size_t>(w)];
           c <= rm->GetEndCell()[static_cast<std::size_t>(w)]; ++c)
        worker(w).cell_times.push_back(t[static_cast<std::size_t>(c)]);
    }
  }
};

TEST(KestrimRMRebalance, ByWorkerTimeMovesExactlyCellFive) {
  // Worker times 5 s and 15 s over 5 cells each: 1 s and 3 s per cell. The
  // counts floor(7.5) = 7 and floor(2.5) = 2 leave one cell, which goes to
  // worker 0 ((7 + 1) x 1 < (2 + 1) x 3); target end 7, damped by 0.5 to
  // 4 + trunc(1.5) = 5. Efficiency 8 / 15 = 53.3333 %.
  Cells m(10, 2);
  m.rm->EnableRebalanceByCell(false);
  m.worker(0).worker_run_time = 5.0;
  m.worker(1).worker_run_time = 15.0;
  m.rm->RebalanceLoad();
  EXPECT_EQ(m.rm->GetEndCell(), (std::vector<int>{5, 9}));
  EXPECT_EQ(m.rm->GetStartCell(), (std::vector<int>{0, 6}));
  EXPECT_EQ(m.worker(1).module_start_cell, 6);
  EXPECT_NE(m.screen.str().find("          Estimated efficiency of chemistry 53.3333\n"),
            std::string::npos)
      << m.screen.str();
  EXPECT_NE(m.screen.str().find("          Cells shifted between threads     1\n"),
            std::string::npos);
  m.expect_each_cell_in_its_owner_only();
}

TEST(KestrimRMRebalance, WithoutMeasuredTimeTheRangesStay) {
  for (bool by_cell : {false, true}) {
    Cells m(9, 3);
    m.rm->EnableRebalanceByCell(by_cell);
    m.set_cell_times(std::vector<double>(9, 0.0));
    m.rm->RebalanceLoad();
    EXPECT_EQ(m.rm->GetEndCell(), (std::vector<int>{2, 5, 8})) << by_cell;
  }
}

TEST(KestrimRMRebalance, ByCellEqualTimesMoveNothing) {
  Cells m(9, 3);
  m.set_cell_times(std::vector<double>(9, 0.01));
  m.rm->RebalanceLoad();
  EXPECT_EQ(m.rm->GetEndCell(), (std::vector<int>{2, 5, 8}));
  EXPECT_NE(m.screen.str().find("without communication: 100\n"), std::string::npos) << m.screen.str();
  EXPECT_NE(m.screen.str().find("Cells shifted between threads     0\n"), std::string::npos);
}

TEST(KestrimRMRebalance, ByCellAOneCellChangeIsTakenWhole) {
  // Cells 0-3 and 4-7; cell 3 costs so much that worker 0's share ends
  // before it: the target end 2 is one cell away, and trunc(-1 x 0.5) = 0
  // is replaced by the whole change.
  Cells m(8, 2);
  m.set_cell_times({1, 1, 1, 4, 1, 1, 1, 1});
  m.rm->RebalanceLoad();
  EXPECT_EQ(m.rm->GetEndCell(), (std::vector<int>{2, 7}));
  m.expect_each_cell_in_its_owner_only();
}

TEST(KestrimRMRebalance, UnevenCostsKeepEveryCellInExactlyOneEngine) {
  Cells m(30, 3);
  m.rm->AssignRebalanceFraction(1.0);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> cost(0.001, 1.0);
  for (int round = 0; round < 15; ++round) {
    std::vector<double> t(30);
    for (double& x : t) x = cost(random);
    if (round % 3 == 0) t[0] = 50.0;  // one cell heavier than all the others
    m.set_cell_times(t);
    m.rm->RebalanceLoad();
    m.expect_each_cell_in_its_owner_only();
  }
}

}  // namespace
}  // namespace kestrim::test
