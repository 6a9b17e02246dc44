/*
 * Writes the indented lines of raw entity blocks and reads such a block back one option line at a
 * time. A caller loops on next_option, which fetches or reclassifies a line and yields an option
 * index, then takes the line's values with the read methods; these work on the parser's line
 * stream or on pos_. What a data line means depends on the continuation set after an earlier
 * option. A value that cannot be read is counted on the parser and does not stop the loop, so
 * checks for required options belong after it, when seen_ and marked_ are complete.
 */
#include "engine/classes/RawIO.h"

#include <sstream>
#include <stdexcept>

#include "engine/base/tokens.h"

namespace kestrim {

void write_raw_line(std::ostream& os, unsigned level, const std::string& text) {
  os << indentation(level) << text << "\n";
}

void write_value_rows(std::ostream& os, unsigned level,
                      const std::vector<double>& values) {
  os << indentation(level);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Breaks fall before index 5, 11, 17 and so on: 12 values give rows of 5, 6 and 1. Testing i
    // >= 5 first keeps the unsigned i - 5 from wrapping.
    if (i >= 5 && (i - 5) % 6 == 0) os << "\n" << indentation(level);
    os << values[i] << " ";
  }
  os << "\n";
}

void write_species_map(std::ostream& os, unsigned level, const char* literal,
                       const std::map<int, double>& values) {
  if (values.empty()) return;
  write_raw_line(os, level, literal);
  for (const auto& [species, value] : values)
    os << indentation(level + 1) << species << " " << value << "\n";
}

// The parser and the option table are held by reference and must outlive the reader.
RawReader::RawReader(CParser& parser, const std::vector<std::string>& options)
    : parser_(parser), options_(options), seen_(options.size()), marked_(options.size()) {}

int RawReader::index_of(const char* name) const {
  for (std::size_t i = 0; i < options_.size(); ++i)
    if (options_[i] == name) return static_cast<int>(i);
  // A name the table lacks is a fault of the reader, not of its input.
  throw std::logic_error(std::string("No option \"") + name + "\" in the table of this block.");
}

bool RawReader::next_option(int& option) {
  if (finished_) return false;
  option = classify_current_
               ? parser_.get_option_current(options_, pos_, print_unknown_,
                                            continuation_is_list_)
               : parser_.get_option(options_, pos_, continuation_is_list_);
  // The request covers one line; left set, the next call would classify the same line again.
  classify_current_ = false;
  if (option == CParser::option_end_of_input || option == CParser::option_keyword) {
    finished_ = true;
    return false;
  }
  // A data line takes the index of the option it continues, so the caller handles it like that
  // option's own line. Before any option is read, the result is negative.
  if (option == CParser::option_none) option = continuation_;
  if (option >= 0) seen_[option] = true;
  return true;
}

void RawReader::use_current_line(bool print) {
  classify_current_ = true;
  print_unknown_ = print;
}

// Clearing the list flag lets a first word match an option name again after a list.
void RawReader::continue_with(int option) {
  continuation_ = option;
  continuation_is_list_ = false;
}

void RawReader::continue_list(int option) {
  continuation_ = option;
  continuation_is_list_ = true;
}

void RawReader::input_error(const std::string& message) {
  parser_.count_input_error();
  parser_.write_error(message);
}

bool RawReader::read_double(double& field, double fallback,
                            const std::string& message) {
  if (parser_.read_double(field)) return true;
  field = fallback;
  input_error(message);
  return false;
}

bool RawReader::read_int(int& field, int fallback, const std::string& message) {
  if (parser_.get_line_stream() >> field) return true;
  field = fallback;
  input_error(message);
  return false;
}

bool RawReader::read_count(int& field, const std::string& message, const char* name) {
  if (!read_int(field, 0, message)) return false;
  if (count_within_limit(field, 0)) return true;
  // The message is built from the rejected number before the field is set to 0.
  input_error(count_limit_message(std::string("-") + name, std::to_string(field), 0));
  field = 0;
  return false;
}

bool RawReader::read_bool(bool& field, const std::string& message) {
  if (parser_.get_line_stream() >> field) return true;
  field = false;
  input_error(message);
  return false;
}

bool RawReader::read_flag(bool& field, const std::string& message) {
  // A failed extraction can store 0 in its target, so a local takes it and field stays untouched.
  int value;
  if (parser_.get_line_stream() >> value) {
    field = value != 0;
    return true;
  }
  input_error(message);
  return false;
}

void RawReader::read_list_entry(cxxNameCoef& list, int option,
                                const std::string& message) {
  if (!list.read_raw(parser_, pos_)) input_error(message);
  // Set after a failed entry too, so the next data line is still tried as an entry.
  continue_list(option);
}

void RawReader::read_species_entry(std::map<int, double>& values,
                                   const std::string& value_message) {
  // The option word may stand alone, with its entries on the data lines below; without this test
  // such a line would be reported as lacking a species number.
  if (parser_.peek_token_type() == CParser::empty_token) return;
  int species;
  if (!(parser_.get_line_stream() >> species)) {
    input_error("Expected integer for species number.");
    return;
  }
  double value;
  if (!parser_.read_double(value)) {
    input_error(value_message);
    value = 0.0;
  }
  // A repeated species number replaces the earlier value, even with the 0 of an unreadable one.
  values[species] = value;
}

bool RawReader::read_word(std::string& field, const std::string& message) {
  if (parser_.get_line_stream() >> field) return true;
  field.clear();
  input_error(message);
  return false;
}

void RawReader::read_numbers(std::vector<double>& values,
                             const std::string& message) {
  std::string token;
  while (parser_.copy_token_at(token, pos_) == CParser::number_token) {
    std::istringstream number(token);
    double value;
    // A token that fails is skipped, so the values after it land one place earlier.
    if (number >> value)
      values.push_back(value);
    else
      input_error(message);
  }
}

void RawReader::unknown_input(const std::string& block) {
  parser_.write_error("Unknown input in " + block + " keyword.");
  parser_.write_error(parser_.get_line());
}

// The caller decides what counts as seen: a line that was met, or a mark for a value that was
// given.
void RawReader::require(bool check, bool seen, const std::string& message) {
  if (check && !seen) input_error(message);
}

void RawReader::require_seen(
    bool check, std::initializer_list<std::pair<const char*, const char*>> required) {
  // The name is looked up even without check, so a name the table lacks throws for every block.
  for (const auto& [name, message] : required) require(check, seen(name), message);
}

}  // namespace kestrim
