// What the temperature and pressure schedules of a batch reaction share: a
// list of values, one per step with the last repeated, or two values reached
// in a count of equal increments. Each schedule keeps its own fields and
// hands them to these functions together with its own words.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/Parser.h"

namespace kestrim {

class KSTR_base;

// The texts that differ between the two schedules.
struct ScheduleWords {
  const char* plural;          // "temperatures"
  const char* raw_keyword;     // "REACTION_TEMPERATURE_RAW"
  const char* count_literal;   // "-count_temps" (the count option, after its "-")
  const char* list_literal;    // "-temps"
  std::size_t list_width;      // padding of the list literal
  const char* raw_block;       // block named by "Unknown input in ..."
  const char* values_name;     // "temps": the list option; "Expected numeric value for ..."
  const char* count_name;      // "countTemps": "Expected integer value for ..."
  const char* missing_count;   // message for a raw block without count
  const char* keyword;         // "REACTION_TEMPERATURE": names the block in messages
  // The range of a value of the plain block: above lowest and at most
  // highest, and what a value outside it is ("no temperature of the input,
  // which lies above -273.15 C and at most 1000 C").
  double lowest;
  double highest;
  const char* outside;
};

// The fields of a schedule, by reference.
struct ScheduleFields {
  std::vector<double>& values;
  int& count;
  bool& equal_increments;
};

// The value of reaction step `step` (counted from 1).
double schedule_value_at_step(const std::vector<double>& values, bool equal_increments,
                              int count, int step, KSTR_base& reporter,
                              const ScheduleWords& words);

// Reads the data lines of a schedule block ("25 30 40", "0 100 in 11 steps");
// returns the type of the line that ended the block. Messages go through
// reporter.
int schedule_parse(CParser& parser, ScheduleFields fields, KSTR_base& reporter,
                   const ScheduleWords& words);

// Writes the options and values of a raw block after its header.
void schedule_write_raw(std::ostream& os, unsigned indent, int count,
                        bool equal_increments, const std::vector<double>& values,
                        const ScheduleWords& words);

// The option names of a schedule's raw block, in their order: the list
// (values_name), "equal_increments" and the count (count_literal without
// its "-").
std::vector<std::string> schedule_option_names(const ScheduleWords& words);

// Reads the options of a raw block after its header; options are the names
// of schedule_option_names.
void schedule_read_raw(CParser& parser, bool check, ScheduleFields fields,
                       const std::vector<std::string>& options,
                       const ScheduleWords& words);

}  // namespace kestrim
