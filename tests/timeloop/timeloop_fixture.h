// The time loop's pieces in-process: a listing, files opened on units of
// their own and recorded in the file tables, and a small model's storage.
#pragma once

#include <string>

#include "model/storage.h"
#include "input/input_fixture.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

class TimeLoopTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    OpenListing("test.lst", kListingUnit);
  }

  // Writes the file and opens it on a unit of its own in the given slot.
  static void ListFile(int slot, const std::string& name, const std::string& text) {
    static int unit = 40;
    WriteFile(name, text);
    ++unit;
    ASSERT_EQ(textio::open(unit, name, textio::OpenStatus::Old), 0);
    gFileTables.FileTable(slot) = name;
    gFileTables.UnitTable(slot) = unit;
  }

  // Storage of a model with nn nodes, NSPEC species, npbc specified-pressure
  // records and the given specified-U counts of species 1 and 2.
  static void SmallModel(int nn, int nspec, int npbc, int nubc1 = 0, int nubc2 = 0) {
    RunParameters& rp = gRunParameters;
    rp.NN = nn;
    rp.NE = 1;
    rp.NPE = 4;
    rp.NE3D = 1;
    rp.NINCID = 8;
    rp.NSPEC = nspec;
    rp.NPBC = npbc;
    rp.NUBC = std::max(nubc1, nubc2);
    rp.NBCNOD = rp.NPBC + rp.NUBC + 1;
    rp.NSOP = 1;
    rp.NSOU = 1;
    rp.NOBS = 1;
    ASSERT_TRUE(AllocateInitialStorage());
    gInitialStorage.NUBCK(1) = nubc1;
    if (nspec >= 2) gInitialStorage.NUBCK(2) = nubc2;
    ASSERT_TRUE(AllocatePrimaryStorage());
  }
};
