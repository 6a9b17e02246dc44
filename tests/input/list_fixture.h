// A small model with its initial and primary storage, a main input and an
// initial-conditions file on their units, for the readers of data sets 17 to
// 22 and of the initial conditions.
#pragma once

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "model/storage.h"

class ListInputTest : public DriverTest {
 protected:
  static constexpr int kInputUnit = 21;
  static constexpr int kIcsUnit = 22;

  // Counts of the model; per-species lists have NSPEC entries.
  struct Counts {
    int NN = 20;
    int NE = 0;
    int NSPEC = 1;
    int ME = -1;
    int KENRGY = 0;
    int MSHTYP = 2;
    int NPBC = 0;
    int NSOP = 0;                  // fluid source lines (data set 3A)
    std::vector<int> NUBCK = {0};  // specified-U lines per species
    std::vector<int> NSOUK = {0};  // solute or energy source lines per species
    std::vector<std::string> names = {"Concentration"};
  };

  // Sets the counts as the main program leaves them before data set 17 and
  // allocates the storage.
  static void Model(const Counts& c) {
    RunParameters& rp = gRunParameters;
    rp.NN = c.NN;
    rp.NE = c.NE;
    rp.NSPEC = c.NSPEC;
    rp.ME = c.ME;
    rp.KENRGY = c.KENRGY;
    rp.MSHTYP = c.MSHTYP;
    rp.NPBC = c.NPBC;
    rp.NUBC = *std::max_element(c.NUBCK.begin(), c.NUBCK.end());
    rp.NBCNOD = rp.NPBC + rp.NUBC + 1;
    rp.NSOP = c.NSOP + 1;
    rp.NSOU = *std::max_element(c.NSOUK.begin(), c.NSOUK.end()) + 1;
    rp.NINCID = 8 * rp.NE;
    rp.NPE = std::abs(c.MSHTYP) == 3 ? 8 : 4;
    rp.NE3D = std::abs(c.MSHTYP) == 3 ? rp.NE : 1;
    rp.NOBS = 1;
    ASSERT_TRUE(AllocateInitialStorage());
    for (int k = 1; k <= c.NSPEC; ++k) {
      gInitialStorage.NUBCK(k) = c.NUBCK[k - 1];
      gInitialStorage.NSOUK(k) = c.NSOUK[k - 1];
      gInitialStorage.SPCNAM(k) = c.names[k - 1];
    }
    ASSERT_TRUE(AllocatePrimaryStorage());
  }

  // Writes the main input and opens it on its unit.
  static void Input(const std::string& text) { OpenOn(kInputUnit, iINP, "model.inp", text); }
  // Writes the initial-conditions file and opens it on its unit.
  static void Ics(const std::string& text) { OpenOn(kIcsUnit, iICS, "model.ics", text); }

  // Runs `body` with a listing; returns the console text, the listing in
  // `listing` and the exit status in `status` (-1 when the body returned).
  static std::string Run(const std::function<void()>& body, std::string& listing, int& status) {
    OpenListing();
    const std::string console = CaptureConsole(body, status);
    textio::close(30);
    listing = ReadFile("test.lst");
    return console;
  }

  // The next line of the main input after a reader returned.
  static std::string NextInputLine() {
    std::string line;
    EXPECT_EQ(textio::read_line(kInputUnit, line), 0);
    return line;
  }

  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  static std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

 private:
  static void OpenOn(int unit, int slot, const std::string& name, const std::string& text) {
    textio::close(unit);
    WriteFile(name, text);
    ASSERT_EQ(textio::open(unit, name, textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(slot) = unit;
  }
};
