// Memory accounting of the simulator's storage.
#include <climits>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "runtime/runtime.h"

// Supplies the default value of Memory, so it runs while a TotalStorage is still being constructed
// and must not read gTotalStorage.
arrays::Array1<MemoryRecord> TotalStorage::InitialTable() {
  struct Category {
    const char* code;
    const char* description;
  };
  // TOT must stay the last row: the sums below run over rows 1 to kCategories - 1 and would
  // otherwise count the total into itself. A new category also needs kCategories raised.
  static constexpr Category kRows[kCategories] = {
      {"INI", "Initial TERVA Storage"},
      {"TER", "Primary TERVA Storage"},
      {"ATS", "Automatic Time Step Storage"},
      {"SOL", "TERVA solver Storage"},
      {"OBS", "Standard TERVA Obs. Storage"},
      {"SOB", "Specified Obs. Location Storage"},
      {"ZON", "Hydraulic Parameter Zone Storage"},
      {"TRI", "Triad to Column conversion Storage"},
      {"TPL", "Tecplot Storage"},
      {"TOT", "Total Allocated TERVA Storage"},
  };
  arrays::Array1<MemoryRecord> table(kCategories);
  for (int i = 1; i <= kCategories; ++i) {
    MemoryRecord& r = table(i);
    const std::string description = kRows[i - 1].description;
    r.Code = kRows[i - 1].code;
    // Pads on the left to 34 characters: "Tecplot Storage" has 15 and gets 19 blanks. A longer
    // text would wrap the unsigned difference and make the string constructor throw.
    r.Description = std::string(34 - description.size(), ' ') + description;
    r.Index = i;
    r.Used = (r.Code == "TOT");  // the total is always reported
  }
  return table;
}

int TotalStorage::MemoryIndex(std::string_view codeText) {
  const FixedText<3> code(codeText);
  // Cleared before the search, so that the flag is false while INPERR reports an unknown code.
  gErrorState.LRESULT = false;
  const auto& memory = gTotalStorage.Memory;
  for (int i = 1; i <= kCategories; ++i) {
    if (memory(i).Code.view() == code.view()) {
      gErrorState.LRESULT = true;
      return i;
    }
  }
  INPERR("TotalStorage::MemoryIndex Error could not match " + std::string(code.stripped()) +
         " in Memory structure");
}

int TotalStorage::AddMemory(int index, std::string_view kindText, int count) {
  const FixedText<3> kind(kindText);
  MemoryRecord& r = gTotalStorage.Memory(index);
  // Set even for a count of 0, which is enough to give the category its block in the summary.
  r.Used = true;
  // Widened before the multiplication: 300,000,000 reals take 2,400,000,000 bytes, more than an
  // int can hold.
  const std::int64_t n = count;
  if (kind.view() == "Vec") {
    r.RealVectors += 8 * n;
  } else if (kind.view() == "Arr") {
    r.RealArrays += 8 * n;
  } else if (kind.view() == "Int") {
    r.IntVectors += 4 * n;
  } else if (kind.view() == "Irr") {
    r.IntArrays += 4 * n;
  } else if (kind.view() == "Chr") {
    r.Characters += n;
  } else {
    INPERR("TotalStorage::AddMemory Error could not match " + std::string(kind.stripped()) +
           " as a valid type in Memory structure");
  }
  return 0;
}

bool TotalStorage::CalculateTotalStorage() {
  static const textio::Format block(
      "(/, /, 13X, A, /, "
      "13X, F10.4, 1X, \"MBytes OF REAL    VECTORS WERE ALLOCATED \", /, "
      "13X, F10.4, 1X, \"MBytes of REAL     ARRAYS WERE ALLOCATED \", /, "
      "13X, F10.4, 1X, \"MBytes OF INTEGER VECTORS WERE ALLOCATED \", /, "
      "13X, F10.4, 1X, \"MBytes OF INTEGER  ARRAYS WERE ALLOCATED \", /, "
      "13X, F10.4, 1X, \"MBytes OF CHARACTERS      WERE ALLOCATED \", /, "
      "13X, F10.4, 1X, \"Mbytes TOTAL MEMORY WAS USED\", /, /)");
  auto& memory = gTotalStorage.Memory;
  MemoryRecord& total = memory(MemoryIndex("TOT"));
  // Starting again from zero lets the summary be produced repeatedly without doubling the total.
  total.RealVectors = total.RealArrays = total.IntVectors = total.IntArrays =
      total.Characters = 0;
  for (int i = 1; i <= kCategories - 1; ++i) {
    total.RealVectors += memory(i).RealVectors;
    total.RealArrays += memory(i).RealArrays;
    total.IntVectors += memory(i).IntVectors;
    total.IntArrays += memory(i).IntArrays;
    total.Characters += memory(i).Characters;
  }

  const int lst = gFileTables.UnitTable(iLST);
  // Decimal megabytes: 1,000,000 reals are 8,000,000 bytes and print as 8.0000.
  auto mb = [](std::int64_t bytes) { return static_cast<double>(bytes) / 1000000.0; };
  for (int i = 1; i <= kCategories; ++i) {
    const MemoryRecord& r = memory(i);
    if (!r.Used) continue;
    const std::int64_t sum =
        r.RealVectors + r.RealArrays + r.IntVectors + r.IntArrays + r.Characters;
    textio::write_fmt(lst, block, r.Description.stripped(), mb(r.RealVectors),
                      mb(r.RealArrays), mb(r.IntVectors), mb(r.IntArrays), mb(r.Characters),
                      mb(sum));
  }
  gErrorState.LRESULT = true;
  return true;
}

namespace {

// Books count units in parts of at most INT_MAX; returns the status of the
// last booking.
int AddInParts(int index, std::string_view kind, std::int64_t count) {
  // A count of 5,000,000,000 is booked as two parts of 2,147,483,647 and a last one of
  // 705,032,706. The loop stops once the rest fits an int, so the cast below loses nothing.
  for (; count > INT_MAX; count -= INT_MAX) TotalStorage::AddMemory(index, kind, INT_MAX);
  return TotalStorage::AddMemory(index, kind, static_cast<int>(count));
}

}  // namespace

void TotalStorage::AddMemoryInParts(int index, std::string_view kind, std::int64_t count) {
  gErrorState.IOSTS = AddInParts(index, kind, count);
}

void TotalStorage::BookGrowth(std::string_view category, std::string_view kind,
                              std::int64_t count, std::int64_t& booked) {
  // With 100 units booked, a count of 150 adds 50, and a later count of 120 adds nothing, since
  // bookings never shrink.
  if (count <= booked) return;
  // Calls AddInParts directly because AddMemoryInParts would overwrite IOSTS. LRESULT does change,
  // through MemoryIndex.
  AddInParts(MemoryIndex(category), kind, count - booked);
  booked = count;
}

std::int64_t TotalStorage::BookedBytes() {
  const auto& memory = gTotalStorage.Memory;
  std::int64_t sum = 0;
  // Leaves out TOT, which repeats the other rows once CalculateTotalStorage has filled it, so the
  // result is the same before and after the summary.
  for (int i = 1; i <= kCategories - 1; ++i) {
    const MemoryRecord& r = memory(i);
    sum += r.RealVectors + r.RealArrays + r.IntVectors + r.IntArrays + r.Characters;
  }
  return sum;
}

bool TotalStorage::Fits(std::int64_t bytes) {
  // Stored before the decision, so that RequestedText can name the size after a refusal here as
  // well as after a failed allocation.
  gTotalStorage.Requested = bytes;
  // The test subtracts the booked bytes from the memory instead of adding them to the request,
  // which could overflow for a huge request. With 16 GB of memory and 6 GB booked, exactly 10 GB
  // still passes.
  const long long memory = runtime::memory_bytes();
  // A platform that does not tell its memory leaves the decision to the
  // allocator.
  if (memory <= 0 || bytes <= memory - BookedBytes()) return true;
  // Written on refusal only; a request that fits leaves the earlier status in place.
  gErrorState.IOSTS = arrays::kAllocFailed;
  return false;
}

// Reports the size given to the latest Fits call, or 0 before the first. The leading blank lets a
// message append it directly.
std::string TotalStorage::RequestedText() {
  return " [" + std::to_string(gTotalStorage.Requested) + " bytes asked for]";
}
