// Blank-padded fixed-length text and the text helpers.
#include <gtest/gtest.h>

#include "textio/textio.h"

using textio::FixedText;

// Checks that fixed-length text is filled with blanks, cut on the right and compared without
// regard to trailing blanks, and that the free helpers follow the same padding rules. Element
// access counts from 1 and can write in place.
TEST(FixedText, PadsTruncatesAndComparesWithoutTrailingBlanks) {
  FixedText<5> t;
  EXPECT_EQ(t.view(), "     ");
  EXPECT_TRUE(t.blank());
  t = "ab";
  EXPECT_EQ(t.view(), "ab   ");
  EXPECT_EQ(t.trimmed(), "ab");
  t = "abcdefgh";  // keeps the leftmost characters
  EXPECT_EQ(t.view(), "abcde");
  t = "  x  ";
  EXPECT_EQ(t.stripped(), "x");
  EXPECT_EQ(t.str(), "  x");
  EXPECT_EQ(t(3), 'x');  // 1-based
  t(1) = 'y';
  EXPECT_EQ(t.view(), "y x  ");

  EXPECT_TRUE(FixedText<3>("K1") == "K1 ");
  EXPECT_TRUE(FixedText<3>("K1") == "K1");
  EXPECT_FALSE(FixedText<3>("K1") == "k1");  // letter case counts
  EXPECT_TRUE(FixedText<3>("INP") == FixedText<3>("INP"));
  EXPECT_FALSE(FixedText<3>(" 2A") == "2A");  // leading blanks count
}

// Pad both lengthens and cuts to the given width; trim removes blanks on the right only, strip on
// both sides.
TEST(TextHelpers, PadTrimStrip) {
  EXPECT_EQ(textio::pad("abc", 5), "abc  ");
  EXPECT_EQ(textio::pad("abcdef", 3), "abc");
  EXPECT_EQ(textio::pad("", 2), "  ");
  EXPECT_EQ(textio::trim("  a b  "), "  a b");
  EXPECT_EQ(textio::strip("  a b  "), "a b");
  EXPECT_EQ(textio::strip("    "), "");
}
