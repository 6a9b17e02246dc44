/*
 * Reads, writes and evaluates the step schedules of temperature and pressure through one set of
 * shared schedule functions. What differs between the two, such as keywords, option names,
 * messages and limits, sits in two constant word tables passed to those functions. Both classes
 * hold the same state: a list of values, a count and a flag for equal increments. Parsing or raw
 * reading fills it, and the step lookup and raw writing use it.
 */
#include "engine/classes/Temperature.h"

#include "engine/base/constants.h"
#include "engine/classes/Parser.h"
#include "engine/classes/StepSchedule.h"

namespace kestrim {

namespace {

// Entries are matched to the fields of ScheduleWords by position, so both tables must keep the
// same order. The two limits and the text after them describe one range and have to change
// together.
const ScheduleWords temperature_words = {
    "temperatures",
    "REACTION_TEMPERATURE_RAW",
    "-count_temps",
    "-temps",
    27,
    "TEMPERATURE_COMP_RAW",
    "temps",
    "countTemps",
    "Count_temps not defined for REACTION_TEMPERATURE_RAW input.",
    "REACTION_TEMPERATURE",
    absolute_zero_celsius,
    highest_input_temperature_c,
    "no temperature of the input, which lies above -273.15 C (absolute zero) and at most "
    "1000 C",
};

const ScheduleWords pressure_words = {
    "pressures",
    "REACTION_PRESSURE_RAW",
    "-count",
    "-pressures",
    0,
    "REACTION_PRESSURE_RAW",
    "pressures",
    "count",
    "Count not defined for REACTION_PRESSURE_RAW input.",
    "REACTION_PRESSURE",
    0.0,
    largest_input_pressure_atm,
    "no pressure of the input, which lies above 0 and at most 1e5 atm",
};

}  // namespace

// --- temperature -------------------------------------------------------------

cxxTemperature::cxxTemperature(KSTR_io* io) : cxxNumKeyword(io) {}

cxxTemperature::~cxxTemperature() = default;

const std::vector<std::string>& cxxTemperature::option_table() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = schedule_option_names(temperature_words);
  return names;
}

// With equal increments the size of the list does not give the number of steps: 2 values with
// count_temps 5 make 5 steps, while 3 listed values without the flag make 3.
int cxxTemperature::temp_count() const {
  return equal_increments ? count_temps : static_cast<int>(temps.size());
}

double cxxTemperature::temp_at_step(int step) {
  return schedule_value_at_step(temps, equal_increments, count_temps, step, *this,
                                temperature_words);
}

int cxxTemperature::parse(CParser& parser) {
  return schedule_parse(parser, {temps, count_temps, equal_increments}, *this,
                        temperature_words);
}

void cxxTemperature::write_raw(std::ostream& os, unsigned indent,
                               const int* n_out) const {
  // This precision stays set on the caller's stream after the call.
  os.precision(14);
  write_raw_header(os, indent, temperature_words.raw_keyword, n_out);
  schedule_write_raw(os, indent, temp_count(), equal_increments, temps,
                     temperature_words);
}

void cxxTemperature::read_raw(CParser& parser, bool check) {
  // The number and description come first in the block, so they are taken before the option lines.
  parse_number_description(parser);
  schedule_read_raw(parser, check, {temps, count_temps, equal_increments},
                    option_table(), temperature_words);
}

// --- pressure ------------------------------------------------------------------

cxxPressure::cxxPressure(KSTR_io* io) : cxxNumKeyword(io) {}

cxxPressure::~cxxPressure() = default;

const std::vector<std::string>& cxxPressure::option_table() {
  static const std::vector<std::string> names = schedule_option_names(pressure_words);
  return names;
}

int cxxPressure::pressure_count() const {
  return equal_increments ? count : static_cast<int>(pressures.size());
}

double cxxPressure::pressure_at_step(int step) {
  return schedule_value_at_step(pressures, equal_increments, count, step, *this,
                                pressure_words);
}

int cxxPressure::parse(CParser& parser) {
  return schedule_parse(parser, {pressures, count, equal_increments}, *this,
                        pressure_words);
}

void cxxPressure::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  os.precision(14);
  write_raw_header(os, indent, pressure_words.raw_keyword, n_out);
  schedule_write_raw(os, indent, count, equal_increments, pressures,
                     pressure_words);
}

void cxxPressure::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  schedule_read_raw(parser, check, {pressures, count, equal_increments},
                    option_table(), pressure_words);
}

}  // namespace kestrim
