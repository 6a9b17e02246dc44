// The call interface's array passing: a section of a larger array reaches the
// module as one contiguous column-major block and comes back element by element.
#include "reactmod/api/RM_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rm_frame::Block;

TEST(RmBlock, AMatrixSectionIsGatheredColumnMajorAndScatteredBack) {
  // A 4 x 3 array, column-major; the section is rows 1-2 of columns 0 and 2.
  std::vector<double> a(12);
  for (int k = 0; k < 12; ++k) a[static_cast<std::size_t>(k)] = k;
  {
    Block<double> block(RmMatrix<double>(a.data() + 1, 2, 2, 1, 8));
    double* b = block.get();
    EXPECT_NE(b, a.data() + 1);
    EXPECT_EQ((std::vector<double>(b, b + 4)), (std::vector<double>{1, 2, 9, 10}));
    for (int k = 0; k < 4; ++k) b[k] = -1.0 - k;
  }
  EXPECT_EQ(a, (std::vector<double>{0, -1, -2, 3, 4, 5, 6, 7, 8, -3, -4, 11}));
}

TEST(RmBlock, ContiguousStorageIsPassedInPlaceAndReadOnlyBlocksWriteNothing) {
  std::vector<int> v{1, 2, 3, 4, 5, 6};
  Block<int> whole(RmVector<int>(v.data(), 6));
  EXPECT_EQ(whole.get(), v.data());
  std::vector<double> m(6, 1.0);
  Block<double> matrix(RmMatrix<double>(m.data(), 3, 2));
  EXPECT_EQ(matrix.get(), m.data());
  {
    Block<const int> odd(RmVector<const int>(v.data(), 3, 2));
    EXPECT_EQ((std::vector<int>(odd.get(), odd.get() + 3)), (std::vector<int>{1, 3, 5}));
  }
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(RmText, TrailingBlanksAreNotPartOfTheValue) {
  const struct {
    RmText text;
    std::string expected;
  } cases[] = {
      {RmText("kestrim.dat     ", 16), "kestrim.dat"},
      {RmText("  lead kept  ", 13), "  lead kept"},
      {RmText("tab\t ", 5), "tab\t"},
      {RmText("      ", 6), ""},
      {RmText(nullptr, 4), ""},
      {RmText("cut here", 3), "cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(rm_frame::trimmed(c.text), c.expected);
}

}  // namespace
