// A small model in module storage with the result files open, for the tests
// of the result writers.
#pragma once

#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "output/output.h"

// n blanks.
inline std::string B(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class OutputTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenListing();
  }

  // Closes every unit and resets the modules, for the next case of a table.
  void StartClean() {
    textio::close_all();
    ResetModules();
    OpenListing();
  }

  // Opens a file of the file list on its own unit.
  static void OpenSlot(int slot, const std::string& name, int unit) {
    ASSERT_EQ(textio::open(unit, name, textio::OpenStatus::Replace), 0);
    gFileTables.FileTable(slot) = name;
    gFileTables.UnitTable(slot) = unit;
  }
  static void OpenFixed(int unit, const std::string& name) {
    ASSERT_EQ(textio::open(unit, name, textio::OpenStatus::Replace), 0);
  }
  // The text of a file written through a unit.
  static std::string Text(int unit, const std::string& name) {
    textio::flush(unit);
    return ReadFile(name);
  }
  static std::vector<std::string> FileLines(int unit, const std::string& name) {
    return Lines(Text(unit, name));
  }

  // Counts and arrays of a model with nn nodes, ne elements and nspec
  // species; node i has the coordinates (i, 10 i, 100 i), pressure 1000 i,
  // species k the value k + i / 100, saturation 1.
  static void MakeModel(int nn, int ne, int nspec, int mshtyp) {
    RunParameters& rp = gRunParameters;
    rp.NN = nn;
    rp.NE = ne;
    rp.NSPEC = nspec;
    rp.MSHTYP = mshtyp;
    rp.NPE = std::abs(mshtyp) == 3 ? 8 : 4;
    rp.NE3D = std::abs(mshtyp) == 3 ? ne : 1;
    InitialStorage& s = gInitialStorage;
    for (auto* a : {&s.UCHMAX, &s.DRWDU, &s.URHOW0, &s.UBCFAC}) a->allocate(nspec);
    for (auto* a : {&s.UCHNOD, &s.NSOUK, &s.NUBCK}) a->allocate(nspec);
    s.SPCNAM.allocate(nspec);
    s.NODLBL.allocate(nspec);
    s.ADSMOD.allocate(nspec, FixedText<10>("NONE"));
    s.NODCOL.allocate(nspec + 9);
    s.ELECOL.allocate(nspec + 9);
    for (int k = 1; k <= nspec; ++k) s.SPCNAM(k) = "Species" + std::to_string(k);
    PrimaryStorage& p = gPrimaryStorage;
    for (auto* a : {&p.X, &p.Y, &p.Z, &p.PVEC, &p.POLD, &p.SW, &p.RHONOD, &p.RHOEOS, &p.VOLNOD,
                    &p.DSATDP, &p.QNODE, &p.SORBL, &p.SORBR}) {
      a->allocate(nn);
    }
    for (auto* a : {&p.UVEC, &p.UM1, &p.UM2, &p.CS1, &p.UINFLW, &p.QUSRC}) a->allocate(nn, nspec);
    p.VELMAG.allocate(ne);
    p.VELANG1.allocate(ne);
    p.VELANG2.allocate(rp.NE3D);
    p.INCID.allocate(static_cast<std::size_t>(ne) * rp.NPE);
    for (int i = 1; i <= nn; ++i) {
      p.X(i) = i;
      p.Y(i) = 10.0 * i;
      p.Z(i) = 100.0 * i;
      p.PVEC(i) = 1000.0 * i;
      p.SW(i) = 1.0;
      for (int k = 1; k <= nspec; ++k) p.UVEC(i, k) = k + i / 100.0;
    }
  }

  static void SetColumns(arrays::Array1<int>& columns, int& count, std::vector<int> codes) {
    count = static_cast<int>(codes.size());
    for (int m = 1; m <= count; ++m) columns(m) = codes[m - 1];
  }

  // The current step n, ending at time 10 n.
  static void AtStep(int n) {
    gRunParameters.ISTEP = n;
    gRunParameters.TIME = 10.0 * n;
  }

  // A steady schedule: constant step length dt, no growth.
  static void ConstantSteps(int maxstp, double dt = 10.0) {
    RunParameters& rp = gRunParameters;
    rp.TSTART = 0.0;
    rp.DELT = dt;
    rp.DTMAX = dt;
    rp.DTFACT = 1.0;
    rp.NDTCYC = 1;
    rp.MAXSTP = maxstp;
    rp.TIMMAX = 1.0e30;
    rp.NPCYC = 1;
    rp.NUCYC = 1;
  }
};
