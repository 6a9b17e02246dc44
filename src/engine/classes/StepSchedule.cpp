/*
 * Turns a list of values, or two end values and a count, into the value for a given reaction step,
 * and reads and writes such schedules. schedule_parse fills the caller's fields from the plain
 * block, while schedule_read_raw and schedule_write_raw handle the raw form;
 * schedule_value_at_step then works from those fields. Nothing is kept here between calls: the
 * fields arrive by reference and the texts and limits through ScheduleWords.
 */
#include "engine/classes/StepSchedule.h"

#include <cmath>
#include <string>

#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"
#include "engine/base/KSTR_io.h"
#include "engine/base/tokens.h"

namespace kestrim {

double schedule_value_at_step(const std::vector<double>& values,
                              bool equal_increments, int count, int step,
                              KSTR_base& reporter, const ScheduleWords& words) {
  // An empty list gives 1.0 in both modes, which also keeps front() and back() below from being
  // called on it.
  if (values.empty()) return 1.0;
  if (step < 1) step = 1;
  if (!equal_increments) {
    std::size_t n = static_cast<std::size_t>(step);
    // For 25 30 40, step 2 gives 30 and step 5 gives 40.
    return n > values.size() ? values.back() : values[n - 1];
  }
  // The error does not stop the calculation: with three or more values the first two are used.
  if (values.size() != 2)
    reporter.write_error(std::string("Number of ") + words.plural +
                         " not equal to 2 for equal increments.");
  // With a single value there is nothing to interpolate towards.
  if (values.size() < 2) return values.front();
  if (step > count) return values[1];
  // There is one interval fewer than there are steps. For 0 and 100 in 11 steps d is 10, so step 2
  // gives 10 and step 11 gives 100. A count of 1 would make d zero, so 1 is used and step 1 gives
  // the first value.
  double d = count > 1 ? count - 1 : 1;
  return values[0] + (values[1] - values[0]) * (step - 1) / d;
}

// The words of a data line: values, then "in n [steps]" after exactly two
// values (of this line or the lines before), and nothing after that. A word
// the line cannot take is an input error that names it, with the line; the
// line is read up to it.
int schedule_parse(CParser& parser, ScheduleFields fields, KSTR_base& reporter,
                   const ScheduleWords& words) {
  // The message, then the line as read with its block and place.
  auto show_line = [&] { parser.write_line_location(); };
  // Only reports and counts the error; the caller has to return by itself to leave the rest of the
  // line unread.
  auto fault = [&](const std::string& text) {
    reporter.write_error(std::string(words.keyword) + ": " + text);
    show_line();
    parser.count_input_error();
  };
  // Declared outside read_line so that it outlasts the line: once it is filled, words on later
  // lines are refused too.
  std::string increments;  // "in 11" once read
  auto read_line = [&] {
    CParser::StreamPos pos = 0;
    std::string token;
    bool increments_on_line = false, steps_word_read = false;
    for (CParser::TokenKind kind; (kind = parser.copy_token_at(token, pos)) != CParser::empty_token;) {
      if (!increments.empty()) {
        // The steps word is taken once, and only on the line that gave the count. "in 11 steps"
        // passes, but "steps" on the next line is a fault.
        if (increments_on_line && !steps_word_read && is_steps_word(token)) {
          steps_word_read = true;
          continue;
        }
        fault("\"" + token + "\" follows the equal increments \"" + increments +
              "\"; nothing can follow them.");
        return;
      }
      double value;
      if (kind == CParser::number_token) {
        if (!whole_number_word(token, value)) {
          fault("\"" + token + "\" is not a number.");
          return;
        }
        if (!std::isfinite(value)) {
          fault("\"" + token + "\" is not a finite number.");
          return;
        }
        // The lower limit is excluded and the upper one included: with limits -273.15 and 1000,
        // -273.15 is refused and 1000 accepted.
        if (!(value > words.lowest && value <= words.highest)) {
          fault("\"" + token + "\" is " + words.outside + ".");
          return;
        }
        // Values are appended and nothing is cleared first, so whatever the caller's list already
        // holds counts towards the two values that "in" requires. Values ahead of a faulty word
        // stay stored.
        fields.values.push_back(value);
        continue;
      }
      if (!is_increments_word(token)) {
        fault("\"" + token + "\" is neither a number nor \"in n\".");
        return;
      }
      if (fields.values.size() != 2) {
        const std::size_t n = fields.values.size();
        fault("\"" + token + "\" follows " + std::to_string(n) + (n == 1 ? " value" : " values") +
              ". To define equal increments, exactly two " + words.plural + " should be defined.");
        return;
      }
      // Kept because the next read overwrites token, while the messages and increments still need
      // the word.
      const std::string in = token;
      if (parser.copy_token_at(token, pos) == CParser::empty_token) {
        fault("\"" + in + "\" is followed by no number of equal increments.");
        return;
      }
      int steps;
      switch (read_count_word(token, 1, steps)) {
        case count_word::not_integer:
          fault("\"" + token + "\" after \"" + in + "\" is no number of equal increments.");
          return;
        case count_word::out_of_bounds:
          // This message is complete without the block's keyword in front, so it bypasses fault
          // and repeats its other two steps.
          reporter.write_error(count_limit_message(
              std::string("Equal increments of ") + words.plural, token, 1));
          show_line();
          parser.count_input_error();
          return;
        case count_word::ok: break;
      }
      // Set only once the count has been accepted, so a faulty "in" leaves both the flag and the
      // count as they were.
      fields.equal_increments = true;
      fields.count = steps;
      increments = in + " " + token;
      increments_on_line = true;
    }
  };
  int type = parser.next_line_classified(words.plural, true, true);
  while (type != CParser::end_of_input && type != CParser::keyword_line) {
    if (type == CParser::option_line) {
      std::string token;
      CParser::StreamPos pos = 0;
      parser.copy_token_at(token, pos);
      // An option ends the reading at once and its type is returned, whereas a faulty data line
      // only loses its remaining words and the next line is still read.
      fault("\"" + token + "\": the block takes no options, only " + words.plural + ".");
      return type;
    }
    read_line();
    type = parser.next_line_classified(words.plural, true, true);
  }
  return type;
}

void schedule_write_raw(std::ostream& os, unsigned indent, int count,
                        bool equal_increments, const std::vector<double>& values,
                        const ScheduleWords& words) {
  const std::size_t width = option_width(1);
  write_option(os, indent + 1, words.count_literal, count, width);
  write_option(os, indent + 1, "-equal_increments", equal_increments, width);
  write_raw_line(os, indent + 1, pad_right(words.list_literal, words.list_width));
  write_value_rows(os, indent + 2, values);
}

namespace {

// A schedule being read from its raw block, and which of its required
// options the block gave.
struct ScheduleRead {
  ScheduleFields fields;
  const ScheduleWords& words;
  bool increments_read = false;
  bool count_read = false;
};

// The first line of the list in a block replaces it.
void read_schedule_values(ScheduleRead& schedule, RawLine& line) {
  // Continuation lines come here again through RawNext::same, so only an unmarked option clears
  // the list: "-temps 25 30" followed by "40" gives 25 30 40.
  if (!line.reader.marked(line.option)) schedule.fields.values.clear();
  line.reader.mark(line.option);
  line.reader.read_numbers(schedule.fields.values, std::string("Expected numeric value for ") +
                                                       schedule.words.values_name + ".");
}

void read_schedule_increments(ScheduleRead& schedule, RawLine& line) {
  line.reader.read_bool(schedule.fields.equal_increments,
                        "Expected boolean value for equalIncrements.");
  schedule.increments_read = true;
}

void read_schedule_count(ScheduleRead& schedule, RawLine& line) {
  line.reader.read_count(schedule.fields.count,
                         std::string("Expected integer value for ") + schedule.words.count_name +
                             ".",
                         schedule.words.count_literal + 1);
  schedule.count_read = true;
}

// The options of a schedule's raw block: its list, "equal_increments" and
// its count, under the names of schedule_option_names. A data line after a
// single value belongs to no option.
constexpr RawOption<ScheduleRead> schedule_raw_options[] = {
    raw_custom<ScheduleRead>("values", read_schedule_values).then(RawNext::same),
    raw_custom<ScheduleRead>("equal_increments", read_schedule_increments)
        .then(RawNext::none),
    raw_custom<ScheduleRead>("count", read_schedule_count).then(RawNext::none),
};

}  // namespace

std::vector<std::string> schedule_option_names(const ScheduleWords& words) {
  // The order must follow schedule_raw_options, whose rows are called "values" and "count"
  // whatever the schedule calls them.
  return {words.values_name, "equal_increments", words.count_literal + 1};
}

void schedule_read_raw(CParser& parser, bool check, ScheduleFields fields,
                       const std::vector<std::string>& options,
                       const ScheduleWords& words) {
  RawReader reader(parser, options);
  // The struct holds references, so values go straight into the caller's fields, even when a
  // required option later proves to be missing.
  ScheduleRead schedule{fields, words, false, false};
  read_raw_options(reader, schedule, schedule_raw_options, check, {.unknown_block = words.raw_block});
  // With check, the flag and the count must both be given; a missing list is not reported here.
  reader.require(check, schedule.increments_read,
                 std::string("Equal_increments not defined for ") + words.raw_keyword +
                     " input.");
  reader.require(check, schedule.count_read, words.missing_count);
}

}  // namespace kestrim
