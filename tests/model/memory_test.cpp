/*
 * Checks the bookkeeping of allocated memory, which adds up bytes by category and kind and
 * allocates nothing itself. MemoryIndex turns a three-letter code into a row of the global table,
 * AddMemory adds a number of items to that row as bytes, and CalculateTotalStorage sums the rows
 * and lists them. Unknown codes and kinds end the run, so those calls go through CaptureConsole.
 */
#include <string>
#include <vector>

#include "driver/driver_fixture.h"

namespace {

using MemoryTest = DriverTest;

TEST_F(MemoryTest, BookingAddsBytesByKind) {
  const int ini = TotalStorage::MemoryIndex("INI");
  EXPECT_EQ(ini, 1);
  EXPECT_TRUE(gErrorState.LRESULT);
  // The kind chooses both the field and the bytes per item: 1 for Chr, 4 for Irr and Int, 8 for
  // Vec and Arr. Ten items thus give 40 bytes as Irr but 80 as Vec.
  EXPECT_EQ(TotalStorage::AddMemory(ini, "Chr", 20), 0);
  EXPECT_EQ(TotalStorage::AddMemory(ini, "Irr", 10), 0);
  EXPECT_EQ(TotalStorage::AddMemory(ini, "Vec", 10), 0);
  EXPECT_EQ(TotalStorage::AddMemory(ini, "Arr", 3), 0);
  EXPECT_EQ(TotalStorage::AddMemory(ini, "Int", 5), 0);
  const MemoryRecord& r = gTotalStorage.Memory(ini);
  EXPECT_TRUE(r.Used);
  EXPECT_EQ(r.Characters, 20);
  EXPECT_EQ(r.IntArrays, 40);
  EXPECT_EQ(r.RealVectors, 80);
  EXPECT_EQ(r.RealArrays, 24);
  EXPECT_EQ(r.IntVectors, 20);
  EXPECT_EQ(TotalStorage::MemoryIndex("TPL"), 9);
  // The total has a row of its own, directly after the last one checked here.
  EXPECT_EQ(TotalStorage::MemoryIndex("TOT"), 10);
}

// Matching is case-sensitive: "ter" and "vec" are refused, though "TER" and "Vec" are valid.
TEST_F(MemoryTest, UnknownCodeOrKindEndsTheRun) {
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { TotalStorage::MemoryIndex("ter"); },
       "TotalStorage::MemoryIndex Error could not match ter in Memory structure"},
      {[] { TotalStorage::AddMemory(2, "vec", 1); },
       "TotalStorage::AddMemory Error could not match vec as a valid type in Memory "
       "structure"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string console = CaptureConsole(c.call, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReportMessage(console), c.message) << console;
  }
  // The row was marked used before the kind was examined.
  EXPECT_TRUE(gTotalStorage.Memory(2).Used);
}

TEST_F(MemoryTest, SummaryShowsBookedCategoriesAndTheTotalLast) {
  OpenListing();
  TotalStorage::AddMemory(TotalStorage::MemoryIndex("TER"), "Vec", 125000);     // 1 MB
  TotalStorage::AddMemory(TotalStorage::MemoryIndex("TER"), "Int", 300000000);  // 1.2 GB
  // 300000000 x 8 bytes is 2.4e9, more than a signed 32-bit integer can hold, so the byte counts
  // need a wider type.
  TotalStorage::AddMemory(TotalStorage::MemoryIndex("SOL"), "Arr", 300000000);  // 2.4 GB
  // Booking nothing still marks the row as used, and that alone puts a block of zeros in the
  // summary.
  TotalStorage::AddMemory(TotalStorage::MemoryIndex("ZON"), "Chr", 0);
  EXPECT_TRUE(TotalStorage::CalculateTotalStorage());
  EXPECT_TRUE(gErrorState.LRESULT);
  textio::close(30);

  // The values go in the order real vectors, real arrays, integer vectors, integer arrays,
  // characters, and then the sum. One MByte is 1000000 bytes.
  auto block = [](const std::string& title, const char* v1, const char* v2, const char* v3,
                  const char* v4, const char* v5, const char* sum) {
    const std::string i(13, ' ');
    return "\n\n" + i + title + "\n" +
           i + v1 + " MBytes OF REAL    VECTORS WERE ALLOCATED \n" +
           i + v2 + " MBytes of REAL     ARRAYS WERE ALLOCATED \n" +
           i + v3 + " MBytes OF INTEGER VECTORS WERE ALLOCATED \n" +
           i + v4 + " MBytes OF INTEGER  ARRAYS WERE ALLOCATED \n" +
           i + v5 + " MBytes OF CHARACTERS      WERE ALLOCATED \n" +
           i + sum + " Mbytes TOTAL MEMORY WAS USED\n\n\n";
  };
  const char* zero = "    0.0000";
  // Categories without a booking are left out. The total adds up by kind across the blocks: 1 +
  // 2400 + 1200 = 3601.
  const std::string expected =
      block("Primary TERVA Storage", "    1.0000", zero, " 1200.0000", zero, zero,
            " 1201.0000") +
      block("TERVA solver Storage", zero, " 2400.0000", zero, zero, zero, " 2400.0000") +
      block("Hydraulic Parameter Zone Storage", zero, zero, zero, zero, zero, zero) +
      block("Total Allocated TERVA Storage", "    1.0000", " 2400.0000", " 1200.0000", zero,
            zero, " 3601.0000");
  EXPECT_EQ(ReadFile("test.lst"), expected);
}

}  // namespace
