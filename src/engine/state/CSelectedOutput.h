// The selected output of one SELECTED_OUTPUT definition kept in memory: a
// table of typed cells with one column per heading, in the order in which
// the headings first appear, and one row per punched row. Row 0 of a read is
// the heading row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrim {

// Types of a cell.
enum VarType {
  VarEmpty = 0,
  VarError = 1,
  VarLong = 2,
  VarDouble = 3,
  VarString = 4,
};

// Result codes of the cell and table operations.
enum VRESULT {
  VR_OK = 0,
  VR_OUTOFMEMORY = -1,
  VR_BADVARTYPE = -2,
  VR_INVALIDARG = -3,
  VR_INVALIDROW = -4,
  VR_INVALIDCOL = -5,
};

// One cell value. A VarString owns its text (a heap copy, possibly none);
// release it with VarClear. Plain data, so that callers outside the engine
// can hold one.
struct Var {
  std::int32_t type = VarEmpty;
  union {
    std::int32_t long_value;  // VarLong
    double double_value;      // VarDouble
    char* text;               // VarString
    std::int32_t error_code;  // VarError
  };
  Var() : double_value(0.0) {}
};

// Sets v empty; returns 0.
int VarInit(Var* v);
// Frees the text of a VarString and sets v empty: 0; a type outside 0..4
// leaves v unchanged: VR_BADVARTYPE.
int VarClear(Var* v);
// Clears destination and copies source into it, the text of a VarString as
// a heap copy; VR_OUTOFMEMORY (destination a VarError) when the copy fails,
// VR_BADVARTYPE for a source type outside 0..4.
int VarCopy(Var* destination, const Var* source);

class CSelectedOutput {
 public:
  CSelectedOutput();
  virtual ~CSelectedOutput();
  CSelectedOutput(const CSelectedOutput&) = delete;
  CSelectedOutput& operator=(const CSelectedOutput&) = delete;

  // Stores a value under a heading in the open row; a new heading makes a
  // new column whose earlier rows are empty. A second value under the same
  // heading in one row replaces the first. Returns 0.
  int StoreValue(const char* heading, const Var& value);
  int StoreLong(const char* heading, std::int32_t value);
  int StoreDouble(const char* heading, double value);
  int StoreText(const char* heading, const char* value);
  int StoreEmpty(const char* heading);
  // Closes the open row; columns without a value in it get an empty cell.
  // Nothing happens while the table has no headings.
  int CloseRow();

  // Copies cell (row, column) into out: row 0 is the heading row, row r > 0
  // closed row r - 1. VR_INVALIDROW or VR_INVALIDCOL (out a VarError with
  // that code) outside the table; VR_BADVARTYPE when out holds a bad type.
  int ValueAt(long long row, long long column, Var* out) const;

  std::size_t CountColumns() const { return Headings.size(); }
  std::uint64_t get_row_count() const { return RowCount; }

  // All closed rows as numbers, column-major (element k * rows + r is row r
  // of column k); cells that hold no number read 1e30 taken in single
  // precision.
  void copy_column_values(std::size_t& rows, std::size_t& columns,
                          std::vector<double>& values) const;

  // Flattens the headings and closed row r (from 0) into four lists: type
  // codes; integers (1, the column count, the heading lengths, then per cell
  // an error code, a 32-bit value or a text length); doubles; and the
  // heading texts followed by the cell texts. VR_INVALIDROW, lists empty,
  // when the row does not exist.
  int fill_heading_row(std::uint64_t row, std::vector<int>& types,
                       std::vector<int>& integers, std::vector<double>& doubles,
                       std::string& text) const;
  // Stores rows flattened by fill_heading_row, matched to columns by heading,
  // and closes them. VR_INVALIDARG, table unchanged, when the lists do not
  // hold what their counts announce.
  int append_from(const std::vector<int>& types, const std::vector<int>& integers,
                  const std::vector<double>& doubles, const std::string& text);

 private:
  std::uint64_t RowCount = 0;
  std::vector<std::vector<Var>> Columns;
  std::vector<Var> Headings;
  std::map<std::string, std::size_t> ColumnIndex;
};

}  // namespace kestrim
