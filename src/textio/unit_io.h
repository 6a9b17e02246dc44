// Record access to numbered units shared by the line, list-directed and
// formatted operations of the text layer (not part of its public API).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio::detail {

// Takes the next record of the unit into `rec` (a view that stays valid until
// the next operation on the unit) and moves past it.  Returns kOk,
// kEndOfFile, kErrNotOpen or kErrConsole.  `at`, when given, receives the
// file offset at which the record begins.
int next_record(int unit, std::string_view& rec, std::size_t* at = nullptr);

// The number of the line of the unit's file that begins at file offset `at`
// (1 for the first); 0 for a unit that is not open or is writing.
int line_at_offset(int unit, std::size_t at);

// The line of the unit's file that begins at file offset `at`, without its
// line end; empty for a unit that is not open or is writing, or where the
// line is no longer at hand (a file that cannot be positioned).
std::string record_at_offset(int unit, std::size_t at);

// Output of one write statement.  begin_output() positions the unit for
// writing (discarding the records after the position) and returns the buffer
// that takes the statement's records, each ended by '\n'; it returns null and
// sets `status` when the unit cannot be written.  end_output() hands the
// records to the file (or the console) and returns the status.
std::string* begin_output(int unit, int& status);
int end_output(int unit);

// Clears the failure of the last list-directed statement (last_read_fault).
void forget_read_fault();

// Splits the next line off `text` at `off`: the line without its line end
// (and without a carriage return before it); `off` moves past the line end.
std::string_view take_line(std::string_view text, std::size_t& off);

}  // namespace textio::detail
