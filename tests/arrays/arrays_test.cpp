#include "arrays/arrays.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Arrays, OneBasedFirstIndexFastest) {
  arrays::Array2<double> a;
  ASSERT_EQ(a.allocate(3, 2), arrays::kAllocOk);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) a(i, j) = 10 * j + i;
  // Column j is contiguous: all nodes of species 1, then species 2.
  const double expected[] = {11, 12, 13, 21, 22, 23};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a.data()[k], expected[k]);
  EXPECT_EQ(a.column(2)[0], 21);

  arrays::Array1<int> v(4);
  v(4) = 7;
  EXPECT_EQ(v.data()[3], 7);
  EXPECT_EQ(v(1), 0);  // value-initialised
}

// A size beyond what the library can represent is a failed allocation, not
// an exception, and leaves the array empty.
TEST(Arrays, SizesBeyondTheLibraryFailToAllocate) {
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max() / 2;
  arrays::Array1<double> a(3, 1.0);
  EXPECT_EQ(a.allocate(kHuge), arrays::kAllocFailed);
  EXPECT_FALSE(a.allocated());
  arrays::Array2<int> b(2, 2, 1);
  EXPECT_EQ(b.allocate(kHuge, 2), arrays::kAllocFailed);
  EXPECT_FALSE(b.allocated());
  EXPECT_EQ(b.extent1(), 0u);
}
