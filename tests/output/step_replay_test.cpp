#include <vector>

#include "output/step_replay.h"
#include "output/output_fixture.h"

namespace {

using StepReplayTest = OutputTest;

TEST_F(StepReplayTest, ListsFirstCycleAndClosingSteps) {
  struct Case {
    int maxstp, npcyc, nucyc, cycle;
    std::vector<int> steps, pressure, previousPressure, transport;
    bool lastClosing;
  };
  const Case cases[] = {
      // The closing step is listed because 12 is not a multiple of 5.
      {12, 1, 1, 5, {1, 5, 10, 12}, {1, 5, 10, 12}, {0, 4, 9, 11}, {1, 5, 10, 12}, true},
      {25, 1, 1, 10, {1, 10, 20, 25}, {1, 10, 20, 25}, {0, 9, 19, 24}, {1, 10, 20, 25}, true},
      // Pressure every second step: step 5 was last solved at 4.
      {6, 2, 1, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 2, 4, 4, 6}, {0, 1, 2, 2, 4, 4}, {1, 2, 3, 4, 5, 6},
       false},
      {7, 1, 1, 3, {1, 3, 6, 7}, {1, 3, 6, 7}, {0, 2, 5, 6}, {1, 3, 6, 7}, true},
      // A cycle below 1 lists the first and the last step.
      {4, 1, 2, 0, {1, 4}, {1, 4}, {0, 3}, {1, 4}, true},
      // One step only: nothing closes after it.
      {1, 1, 1, 5, {1}, {1}, {0}, {1}, false},
  };
  for (const Case& c : cases) {
    ConstantSteps(c.maxstp);
    gRunParameters.NPCYC = c.npcyc;
    gRunParameters.NUCYC = c.nucyc;
    const std::vector<ReplayedStep> listed = ReplayOutputSteps(c.cycle);
    ASSERT_EQ(listed.size(), c.steps.size()) << "maxstp " << c.maxstp << " cycle " << c.cycle;
    for (std::size_t j = 0; j < listed.size(); ++j) {
      EXPECT_EQ(listed[j].step, c.steps[j]);
      EXPECT_EQ(listed[j].pressureStep, c.pressure[j]);
      EXPECT_EQ(listed[j].previousPressureStep, c.previousPressure[j]);
      EXPECT_EQ(listed[j].transportStep, c.transport[j]);
      EXPECT_DOUBLE_EQ(listed[j].time, 10.0 * c.steps[j]);
      EXPECT_EQ(listed[j].closing, c.lastClosing && j + 1 == listed.size());
    }
  }
}

TEST_F(StepReplayTest, StepGrowsEveryCycleUpToTheMaximumAndStopsAtTheEndTime) {
  ConstantSteps(100, 1.0);
  RunParameters& rp = gRunParameters;
  rp.TSTART = 5.0;
  rp.NDTCYC = 2;
  rp.DTFACT = 2.0;
  rp.DTMAX = 3.0;
  rp.TIMMAX = 15.0;
  // Steps end at 6, 8 (step 2 doubles), 10, 13 (step 4 would double to 4:
  // capped at 3), 16: the run passes TIMMAX on step 5.
  const std::vector<ReplayedStep> listed = ReplayOutputSteps(1);
  ASSERT_EQ(listed.size(), 5u);
  const double times[] = {6.0, 8.0, 10.0, 13.0, 16.0};
  for (std::size_t j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(listed[j].time, times[j]);
}

TEST_F(StepReplayTest, GrowthCycleBelowOneNeverGrowsTheStep) {
  ConstantSteps(3, 2.0);
  gRunParameters.NDTCYC = 0;
  gRunParameters.DTFACT = 10.0;
  gRunParameters.DTMAX = 100.0;
  const std::vector<ReplayedStep> listed = ReplayOutputSteps(1);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_DOUBLE_EQ(listed.back().time, 6.0);
}

TEST_F(StepReplayTest, LongSchedulesAreListedWhole) {
  ConstantSteps(20000, 1.0);
  const std::vector<ReplayedStep> listed = ReplayOutputSteps(1);
  ASSERT_EQ(listed.size(), 20000u);
  EXPECT_EQ(listed.back().step, 20000);
}

}  // namespace
