#include "arrays/arrays.h"

#include <gtest/gtest.h>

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
