/*
 * Checks how a selected-output table collects values, reads them back and hands rows to another
 * table. Store calls fill the open row under a heading, CloseRow ends it, and ValueAt then
 * addresses headings as row 0 and data from row 1. The tests mostly read through cell_text, which
 * turns a cell into a string carrying its type, so one comparison covers both type and value.
 * Later tests cover copies of Var, the column-by-column export of numbers, and the flattening of a
 * row into four lists that append_from rebuilds elsewhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/state/CSelectedOutput.h"

namespace kestrim {
namespace {

// The text of a cell read back, or a mark of its type.
std::string cell_text(const CSelectedOutput& table, long long row, long long column) {
  Var v;
  int result = table.ValueAt(row, column, &v);
  std::string text;
  // A refused read gives "code n", while an error value stored in a cell reads back with VR_OK and
  // gives "error n"; the two prefixes keep them apart.
  if (result != VR_OK) {
    text = "code " + std::to_string(result);
  } else if (v.type == VarString) {
    text = v.text != nullptr ? v.text : "(none)";
  } else if (v.type == VarLong) {
    text = "long " + std::to_string(v.long_value);
  } else if (v.type == VarDouble) {
    // std::to_string writes six decimals, so 2.5 becomes "2.500000" in the expected strings.
    text = "double " + std::to_string(v.double_value);
  } else if (v.type == VarEmpty) {
    text = "empty";
  } else {
    text = "error " + std::to_string(v.error_code);
  }
  // The text is already copied into a std::string here, so clearing the cell cannot affect the
  // result.
  VarClear(&v);
  return text;
}

TEST(SelectedOutputTable, ColumnsFollowTheFirstAppearanceOfTheirHeadings) {
  CSelectedOutput table;
  table.StoreLong("a", 1);
  table.StoreDouble("b", 2.5);
  table.CloseRow();
  table.StoreText("b", "two");
  table.StoreLong("c", 3);
  table.CloseRow();

  ASSERT_EQ(table.CountColumns(), 3u);
  EXPECT_EQ(table.get_row_count(), 2u);
  struct Case {
    long long row, column;
    const char* expected;
  };
  // Column c first appears in the second data row, so row 1 must read as empty there; column a,
  // not stored again, is empty in row 2.
  for (const Case& c : {Case{0, 0, "a"}, Case{0, 1, "b"}, Case{0, 2, "c"},  // row 0: headings
                        Case{1, 0, "long 1"}, Case{1, 1, "double 2.500000"}, Case{1, 2, "empty"},
                        Case{2, 0, "empty"}, Case{2, 1, "two"}, Case{2, 2, "long 3"}})
    EXPECT_EQ(cell_text(table, c.row, c.column), c.expected) << c.row << "," << c.column;
}

TEST(SelectedOutputTable, ReadsOutsideTheTableGiveTheirCodes) {
  CSelectedOutput empty;
  for (long long row : {0, 1})
    EXPECT_EQ(cell_text(empty, row, 0), "code -4") << "an empty table has no row 0 either";

  CSelectedOutput table;
  table.StoreLong("x", 7);
  table.CloseRow();
  struct Case {
    long long row, column;
    int code;
  };
  // With one column and one closed row the valid rows are 0 and 1 and the valid column is 0, so
  // each case steps just outside one bound.
  for (const Case& c : {Case{2, 0, VR_INVALIDROW}, Case{-1, 0, VR_INVALIDROW},
                        Case{1, 1, VR_INVALIDCOL}, Case{0, -1, VR_INVALIDCOL}}) {
    Var v;
    EXPECT_EQ(table.ValueAt(c.row, c.column, &v), c.code) << c.row << "," << c.column;
    EXPECT_EQ(v.type, VarError);
    EXPECT_EQ(v.error_code, c.code);
  }

  // The receiving Var must hold a known type before the call; with type 7 the read is refused and
  // the Var keeps its type and value, unlike the failures above, which turn it into an error.
  Var bad;
  bad.type = 7;
  bad.long_value = 42;
  EXPECT_EQ(table.ValueAt(1, 0, &bad), VR_BADVARTYPE);
  EXPECT_EQ(bad.type, 7);
  EXPECT_EQ(bad.long_value, 42);
}

TEST(SelectedOutputTable, ASecondValueUnderOneHeadingReplacesTheFirst) {
  CSelectedOutput table;
  table.StoreText("x", "first");
  table.StoreText("x", "second");
  table.StoreLong("y", 1);
  // An empty value replaces an earlier one too: y loses its 1 instead of keeping it.
  table.StoreEmpty("y");
  table.CloseRow();
  EXPECT_EQ(table.CountColumns(), 2u);
  EXPECT_EQ(cell_text(table, 1, 0), "second");
  EXPECT_EQ(cell_text(table, 1, 1), "empty");
  EXPECT_EQ(table.get_row_count(), 1u);
}

TEST(SelectedOutputTable, ARowClosedWithoutHeadingsCountsNothing) {
  CSelectedOutput table;
  table.CloseRow();
  EXPECT_EQ(table.get_row_count(), 0u);
  // The earlier CloseRow found no headings and left no blank row behind, so this value lands in
  // row 1.
  table.StoreLong("late", 5);
  table.CloseRow();
  EXPECT_EQ(table.get_row_count(), 1u);
  EXPECT_EQ(cell_text(table, 1, 0), "long 5");
}

TEST(SelectedOutputTable, CopiedCellsOwnTheirTexts) {
  Var source;
  source.type = VarString;
  // Five letters and the terminating zero.
  source.text = new char[6];
  std::strcpy(source.text, "hello");
  Var copy;
  ASSERT_EQ(VarCopy(&copy, &source), VR_OK);
  // The source is cleared before the copy is read, so a copy that merely shared the pointer would
  // fail here.
  VarClear(&source);
  EXPECT_STREQ(copy.text, "hello");
  VarClear(&copy);

  Var none;
  none.type = VarString;
  none.text = nullptr;
  EXPECT_EQ(VarCopy(&copy, &none), VR_OK);
  EXPECT_EQ(copy.type, VarString);
  EXPECT_EQ(copy.text, nullptr);

  Var bad;
  bad.type = 9;
  // An unknown type is reported, yet the destination still takes over the type number 9.
  EXPECT_EQ(VarCopy(&copy, &bad), VR_BADVARTYPE);
  EXPECT_EQ(copy.type, 9);
}

TEST(SelectedOutputTable, NumbersColumnByColumnWithAFillForOtherCells) {
  CSelectedOutput table;
  table.StoreLong("n", 3);
  table.StoreText("t", "text");
  table.CloseRow();
  table.StoreDouble("n", 0.25);
  table.StoreEmpty("t");
  table.CloseRow();
  std::size_t rows = 0, columns = 0;
  // The 99 must vanish: the call replaces the vector's former contents.
  std::vector<double> values{99.0};
  table.copy_column_values(rows, columns, values);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(columns, 2u);
  const double fill = 1.0000000150474662e30;
  // Values run down one column before the next, so with 2 rows the value of row r, column c is at
  // c * 2 + r: n gives 3 and 0.25, then t gives two fills. The long is widened to double, and the
  // comparison is exact.
  EXPECT_EQ(values, (std::vector<double>{3.0, 0.25, fill, fill}));
}

TEST(SelectedOutputTable, AFlattenedRowRebuildsTheRowInAnotherTable) {
  CSelectedOutput source;
  source.StoreLong("sim", 1);
  source.StoreText("state", "react");
  source.StoreDouble("pH", 7.25);
  source.CloseRow();
  source.StoreLong("sim", 2);
  Var error;
  error.type = VarError;
  error.error_code = -1;
  source.StoreValue("state", error);
  source.CloseRow();

  // fill_heading_row counts data rows from 0, without the headings, so its row 0 is row 1 for
  // ValueAt; hence the row + 1 below.
  for (std::uint64_t row : {0u, 1u}) {
    std::vector<int> types, integers;
    std::vector<double> doubles;
    std::string text;
    ASSERT_EQ(source.fill_heading_row(row, types, integers, doubles, text), VR_OK);

    CSelectedOutput copy;
    ASSERT_EQ(copy.append_from(types, integers, doubles, text), VR_OK);
    EXPECT_EQ(copy.get_row_count(), 1u);
    // The second source row has no pH, but its heading still travels, so the copy has three
    // columns both times and an empty cell under pH.
    ASSERT_EQ(copy.CountColumns(), 3u);
    for (long long column = 0; column < 3; ++column) {
      EXPECT_EQ(cell_text(copy, 0, column), cell_text(source, 0, column));
      EXPECT_EQ(cell_text(copy, 1, column), cell_text(source, row + 1, column)) << row;
    }
  }

  // A receiving table with other columns matches values by heading.
  std::vector<int> types, integers;
  std::vector<double> doubles;
  std::string text;
  source.fill_heading_row(0, types, integers, doubles, text);
  CSelectedOutput other;
  other.StoreDouble("pH", 8.0);
  other.StoreLong("extra", 4);
  other.CloseRow();
  // pH goes to the existing column 0, sim and state become new columns 2 and 3, and extra, which
  // the source lacks, is left empty in the appended row.
  ASSERT_EQ(other.append_from(types, integers, doubles, text), VR_OK);
  EXPECT_EQ(other.get_row_count(), 2u);
  EXPECT_EQ(cell_text(other, 0, 2), "sim");
  EXPECT_EQ(cell_text(other, 2, 0), "double 7.250000");
  EXPECT_EQ(cell_text(other, 2, 1), "empty");
  EXPECT_EQ(cell_text(other, 2, 3), "react");
}

TEST(SelectedOutputTable, FlatteningRefusesMissingRowsAndShortLists) {
  CSelectedOutput source;
  source.StoreText("name", "abc");
  source.StoreDouble("value", 1.5);
  source.CloseRow();
  std::vector<int> types, integers;
  std::vector<double> doubles;
  std::string text;
  EXPECT_EQ(source.fill_heading_row(1, types, integers, doubles, text), VR_INVALIDROW);
  EXPECT_TRUE(types.empty() && integers.empty() && text.empty());

  ASSERT_EQ(source.fill_heading_row(0, types, integers, doubles, text), VR_OK);
  struct Case {
    const char* what;
    std::vector<int> types, integers;
    std::vector<double> doubles;
    std::string text;
  };
  // Each case spoils one of the four lists and keeps the others from the successful call, so the
  // refusal can only come from that list.
  std::vector<Case> cases = {
      {"no double", types, integers, {}, text},
      {"text too short", types, integers, doubles, text.substr(0, text.size() - 1)},
      {"missing type", {types[0]}, integers, doubles, text},
      {"bad type", {types[0], 8}, integers, doubles, text},
      {"no integers", types, {}, doubles, text},
      {"column count beyond the lengths", types, {1, 5, 4}, doubles, text},
  };
  for (const Case& c : cases) {
    CSelectedOutput target;
    // The target already holds a row, so a partial append would show as an extra column or row; a
    // refused call must leave both counts at 1.
    target.StoreLong("kept", 1);
    target.CloseRow();
    EXPECT_EQ(target.append_from(c.types, c.integers, c.doubles, c.text), VR_INVALIDARG) << c.what;
    EXPECT_EQ(target.CountColumns(), 1u) << c.what;
    EXPECT_EQ(target.get_row_count(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace kestrim
