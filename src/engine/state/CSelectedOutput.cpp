/*
 * Keeps a table of typed cells column by column: a map leads from each heading to the place its
 * column has in two parallel vectors, one of headings and one of cells. Values enter the open row,
 * which lies one place beyond the closed rows; closing it raises the row count and pads short
 * columns with empty cells. Reads of values cover closed rows only. A cell is plain data without a
 * destructor, so its text is copied through VarCopy and released through VarClear. A closed row
 * can also be flattened into four lists and put back through StoreValue.
 */
#include "engine/state/CSelectedOutput.h"

#include <cstring>
#include <new>

namespace kestrim {

namespace {

// Room reserved for columns, and for the cells of each new column.
constexpr std::size_t reserved_columns = 80;
constexpr std::size_t reserved_cells = 80;

// The fill value of cells without a number: 1e30 as a single-precision value.
const double no_number = static_cast<double>(1.0e30f);

// The type codes run without gaps from 0 to 4, so two comparisons cover them; a type added after
// VarString must move the upper bound, or VarClear would refuse its cells.
bool known_type(std::int32_t type) { return type >= VarEmpty && type <= VarString; }

// A heap copy of a text; none for none and when memory runs out.
char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

Var error_var(int code) {
  Var v;
  v.type = VarError;
  v.error_code = code;
  return v;
}

// Copies value into cell; a failed copy leaves the cell a VarError.
void store_copy(Var& cell, const Var& value) {
  int result = VarCopy(&cell, &value);
  if (result != VR_OK) {
    // After a source of unknown type the cell carries that type and VarClear leaves it alone; the
    // assignment then replaces type and value together.
    VarClear(&cell);
    cell = error_var(result);
  }
}

}  // namespace

// Only overwrites the fields: on a VarString that owns a text the pointer would be lost, so such a
// cell goes through VarClear.
int VarInit(Var* v) {
  v->type = VarEmpty;
  v->double_value = 0.0;
  return VR_OK;
}

int VarClear(Var* v) {
  if (!known_type(v->type)) return VR_BADVARTYPE;
  if (v->type == VarString) delete[] v->text;
  return VarInit(v);
}

int VarCopy(Var* destination, const Var* source) {
  // The old text is released first, so destination must be an initialised Var and not the same
  // object as source, whose text would be gone before it is read.
  VarClear(destination);
  destination->type = source->type;
  switch (source->type) {
    case VarEmpty:
      destination->double_value = 0.0;
      return VR_OK;
    case VarError:
      destination->error_code = source->error_code;
      return VR_OK;
    case VarLong:
      destination->long_value = source->long_value;
      return VR_OK;
    case VarDouble:
      destination->double_value = source->double_value;
      return VR_OK;
    case VarString:
      destination->text = copy_text(source->text);
      // copy_text gives null both for a missing text and for a failed allocation; it is a failure
      // only when the source has a text.
      if (source->text != nullptr && destination->text == nullptr) {
        *destination = error_var(VR_OUTOFMEMORY);
        return VR_OUTOFMEMORY;
      }
      return VR_OK;
    default:
      return VR_BADVARTYPE;
  }
}

CSelectedOutput::CSelectedOutput() { Columns.reserve(reserved_columns); }

CSelectedOutput::~CSelectedOutput() {
  for (auto& column : Columns)
    for (Var& cell : column) VarClear(&cell);
  for (Var& heading : Headings) VarClear(&heading);
}

// heading must not be null, since the lookup builds a std::string from it. A value that cannot be
// copied still returns VR_OK; its cell then holds a VarError with the code.
int CSelectedOutput::StoreValue(const char* heading, const Var& value) {
  auto found = ColumnIndex.find(heading);
  if (found != ColumnIndex.end()) {
    std::vector<Var>& column = Columns[found->second];
    // Between calls a column has RowCount cells, or RowCount + 1 once the open row has a value in
    // it. Equal sizes therefore mean a first value, which needs a new cell.
    if (column.size() == RowCount) column.emplace_back();
    store_copy(column[RowCount], value);
    return VR_OK;
  }
  const std::size_t index = Headings.size();
  Var& title = Headings.emplace_back();
  title.type = VarString;
  title.text = copy_text(heading);
  if (title.text == nullptr) title = error_var(VR_OUTOFMEMORY);
  std::vector<Var>& column = Columns.emplace_back();
  column.reserve(reserved_cells);
  // With RowCount 3 the new column gets empty cells 0 to 2 and the value lands in cell 3, level
  // with the open row of the other columns.
  column.resize(RowCount);
  store_copy(column.emplace_back(), value);
  // The map keeps its own copy of the heading, so the column is found again even when its title
  // became a VarError.
  ColumnIndex.emplace(heading, index);
  return VR_OK;
}

int CSelectedOutput::StoreLong(const char* heading, std::int32_t value) {
  Var v;
  v.type = VarLong;
  v.long_value = value;
  return StoreValue(heading, v);
}

int CSelectedOutput::StoreDouble(const char* heading, double value) {
  Var v;
  v.type = VarDouble;
  v.double_value = value;
  return StoreValue(heading, v);
}

int CSelectedOutput::StoreText(const char* heading, const char* value) {
  // The value is stored as it is; StoreValue makes the table's own copy.
  Var v;
  v.type = VarString;
  v.text = const_cast<char*>(value);
  return StoreValue(heading, v);
}

int CSelectedOutput::StoreEmpty(const char* heading) { return StoreValue(heading, Var()); }

int CSelectedOutput::CloseRow() {
  if (Headings.empty()) return VR_OK;
  ++RowCount;
  // The count is raised first, so a column now one cell short is one that received no value in
  // this row.
  for (auto& column : Columns)
    if (column.size() < RowCount) column.resize(RowCount);
  return VR_OK;
}

int CSelectedOutput::ValueAt(long long row, long long column, Var* out) const {
  if (VarClear(out) == VR_BADVARTYPE) return VR_BADVARTYPE;
  // Row 0 is the headings, so row may equal RowCount: with 2 closed rows, 0 to 2 can be read and 3
  // cannot. A table without headings refuses even row 0.
  if (Headings.empty() || row < 0 || static_cast<std::uint64_t>(row) > RowCount) {
    *out = error_var(VR_INVALIDROW);
    return VR_INVALIDROW;
  }
  if (column < 0 || static_cast<std::size_t>(column) >= Headings.size()) {
    *out = error_var(VR_INVALIDCOL);
    return VR_INVALIDCOL;
  }
  if (row == 0) return VarCopy(out, &Headings[column]);
  return VarCopy(out, &Columns[column][row - 1]);
}

void CSelectedOutput::copy_column_values(std::size_t& rows, std::size_t& columns,
                                         std::vector<double>& values) const {
  rows = RowCount;
  columns = Headings.size();
  values.clear();
  values.reserve(rows * columns);
  for (const auto& column : Columns)
    for (std::uint64_t r = 0; r < RowCount; ++r) {
      // A value already stored in the open row sits at index RowCount and is left out, which keeps
      // all columns equally long in the result.
      const Var& cell = column[r];
      values.push_back(cell.type == VarLong     ? static_cast<double>(cell.long_value)
                       : cell.type == VarDouble ? cell.double_value
                                                : no_number);
    }
}

int CSelectedOutput::fill_heading_row(std::uint64_t row, std::vector<int>& types,
                                      std::vector<int>& integers,
                                      std::vector<double>& doubles, std::string& text) const {
  types.clear();
  integers.clear();
  doubles.clear();
  text.clear();
  if (row >= RowCount) return VR_INVALIDROW;
  // Headings "pH" and "Na" over a double 7.5 and a long 3 give integers 1, 2, 2, 2, 3, types 3, 2,
  // doubles 7.5 and text "pHNa".
  integers.push_back(1);
  integers.push_back(static_cast<int>(Headings.size()));
  for (const Var& heading : Headings) {
    const char* title = heading.type == VarString && heading.text ? heading.text : "";
    integers.push_back(static_cast<int>(std::strlen(title)));
    text += title;
  }
  for (const auto& column : Columns) {
    const Var& cell = column[row];
    types.push_back(cell.type);
    switch (cell.type) {
      case VarError: integers.push_back(cell.error_code); break;
      case VarLong: integers.push_back(cell.long_value); break;
      case VarDouble: doubles.push_back(cell.double_value); break;
      case VarString: {
        const char* value = cell.text != nullptr ? cell.text : "";
        integers.push_back(static_cast<int>(std::strlen(value)));
        text += value;
        break;
      }
      default: break;
    }
  }
  return VR_OK;
}

int CSelectedOutput::append_from(const std::vector<int>& types,
                                 const std::vector<int>& integers,
                                 const std::vector<double>& doubles, const std::string& text) {
  // One pass to check the lists against their counts, one to store.
  for (int pass = 0; pass < 2; ++pass) {
    // Every position below restarts at zero in each pass. The first pass never reaches StoreValue,
    // so a fault late in the lists is found before any cell has changed.
    const bool store = pass == 1;
    std::size_t next_integer = 0, next_double = 0, next_type = 0, next_char = 0;
    auto take_integer = [&](int& value) {
      if (next_integer >= integers.size()) return false;
      value = integers[next_integer++];
      return true;
    };
    auto take_text = [&](int length, std::string& value) {
      // next_char never passes the end of text, so the subtraction cannot wrap; adding length to
      // next_char instead could. The sign is tested before the cast makes length unsigned.
      if (length < 0 || text.size() - next_char < static_cast<std::size_t>(length)) return false;
      value.assign(text, next_char, static_cast<std::size_t>(length));
      next_char += static_cast<std::size_t>(length);
      return true;
    };
    int row_count, column_count;
    // Each heading needs one length integer, so a column count above the integers left is refused
    // before it sizes the vector of headings.
    if (!take_integer(row_count) || !take_integer(column_count) || row_count < 0 ||
        column_count < 0 || integers.size() - next_integer < static_cast<std::size_t>(column_count))
      return VR_INVALIDARG;
    std::vector<std::string> headings(static_cast<std::size_t>(column_count));
    for (std::string& heading : headings) {
      int length = 0;
      if (!take_integer(length) || !take_text(length, heading)) return VR_INVALIDARG;
    }
    for (const std::string& heading : headings)
      for (int r = 0; r < row_count; ++r) {
        if (next_type >= types.size()) return VR_INVALIDARG;
        Var value;
        value.type = types[next_type++];
        std::string cell_text;
        bool ok = true;
        switch (value.type) {
          case VarEmpty: break;
          case VarError: ok = take_integer(value.error_code); break;
          case VarLong: ok = take_integer(value.long_value); break;
          case VarDouble:
            ok = next_double < doubles.size();
            if (ok) value.double_value = doubles[next_double++];
            break;
          case VarString: {
            int length = 0;
            ok = take_integer(length) && take_text(length, cell_text);
            // Borrows the buffer of cell_text, which outlives the StoreValue call that copies it.
            // A text of length 0 comes back as an empty string, not as a null pointer.
            value.text = cell_text.data();
            break;
          }
          default: ok = false; break;
        }
        if (!ok) return VR_INVALIDARG;
        if (store) StoreValue(heading.c_str(), value);
      }
  }
  if (!Headings.empty()) CloseRow();
  return VR_OK;
}

}  // namespace kestrim
