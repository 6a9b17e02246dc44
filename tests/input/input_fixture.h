// Readers of the main input run in-process: a listing and a main input file
// on their own units, recorded in the file tables as the program would.
#pragma once

#include <string>
#include <vector>

#include "driver/driver_fixture.h"

inline std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class InputTest : public DriverTest {
 protected:
  static constexpr int kListingUnit = 30;
  static constexpr int kInputUnit = 31;

  // Starts afresh (modules, units, listing) with the main input text.
  static void Fresh(const std::string& input) {
    textio::close_all();
    ResetModules();
    OpenListing("test.lst", kListingUnit);
    WriteFile("main.inp", input);
    ASSERT_EQ(textio::open(kInputUnit, "main.inp", textio::OpenStatus::Old), 0);
    gFileTables.FileTable(iINP) = "main.inp";
    gFileTables.UnitTable(iINP) = kInputUnit;
  }

  // The listing written so far.
  static std::string Listing() {
    textio::flush(kListingUnit);
    return ReadFile("test.lst");
  }
  static std::vector<std::string> ListingLines() { return Lines(Listing()); }

  // The next record of the main input (to see where a reader left it).
  static std::string NextInputLine() {
    std::string line;
    EXPECT_EQ(textio::read_line(kInputUnit, line), 0);
    return line;
  }

  // Runs the reader, which must return normally; the console is dropped.
  static void Read(const std::function<void()>& reader) {
    int status = 0;
    const std::string console = CaptureConsole(reader, status);
    ASSERT_EQ(status, -1) << console << Listing();
  }

  // Runs the reader, which must end the run with the message under the
  // data-set code; the listing holds the whole message.
  static void ExpectInputError(const std::function<void()>& reader, const std::string& code,
                               const std::string& message, const std::string& what = "") {
    int status = 0;
    const std::string console = CaptureConsole(reader, status);
    ASSERT_EQ(status, 1) << what << "\n" << console;
    const std::string listing = ReadFile("test.lst");
    EXPECT_NE(listing.find("     Data Set " + code + "\n"), std::string::npos)
        << what << "\n" << listing;
    EXPECT_NE(listing.find("\n     " + message + "\n"), std::string::npos)
        << what << "\n" << listing;
  }

  // Position of the first listing line equal to `line` at or after `from`;
  // lines.size() when there is none.
  static std::size_t Find(const std::vector<std::string>& lines, const std::string& line,
                          std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i] == line) return i;
    }
    return lines.size();
  }

  // Expects `block` as consecutive listing lines; returns the line after it.
  static std::size_t ExpectBlock(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& block, std::size_t from = 0) {
    const std::size_t at = Find(lines, block.front(), from);
    EXPECT_LT(at, lines.size()) << "missing: [" << block.front() << "]";
    if (at >= lines.size()) return lines.size();
    for (std::size_t i = 0; i < block.size(); ++i) {
      EXPECT_LT(at + i, lines.size());
      if (at + i >= lines.size()) return lines.size();
      EXPECT_EQ(lines[at + i], block[i]) << "line " << i << " of the block from [" << block.front()
                                         << "]";
    }
    return at + block.size();
  }
};
