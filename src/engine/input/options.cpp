// Option matching inside keyword blocks and the readers of small value
// forms shared by the block readers: flags, integer lists with ranges, the
// number range of a keyword line, and runs of numbers or true/false words.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/utilities.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The first word of a text: up to white space, ";" or the end. cursor is
// left behind it.
std::string first_word(const char*& cursor) {
  std::string word;
  copy_token_string(word, cursor);
  return word;
}

bool begins_with(const char* option, const std::string& word) {
  return std::strncmp(option, word.c_str(), word.size()) == 0;
}

}  // namespace

// Returns the index of the option on the next line, or -1 at the end of input, -2 for a keyword
// line, -3 for an unknown option and -4 for a data line. On -1 and -2 next_char is left as it was;
// otherwise it points into read.line_text and is good only until that string changes.
int Kestrim::get_option(const char* const* options, int count, const char*& next_char) {
  int type = read_input_line_checked("get_option", 0, 1, 1, 0);
  if (type == end_of_input) return -1;
  if (type == keyword_line) return -2;
  const char* cursor = read.line_text.c_str();
  std::string typed = first_word(cursor);
  int result;
  if (type == option_line) {
    std::string word = typed.substr(1);
    string_tolower(word);
    result = -3;
    // The first entry that starts with the word wins, so table order settles short forms: with
    // log_k listed before ln_alpha1000, "-l" gives log_k.
    for (int i = 0; i < count; ++i)
      if (begins_with(options[i], word)) {
        result = i;
        break;
      }
    if (result == -3) {
      if (read.quiet_read == 0) write_output("\t" + read.line_as_read + "\n");
      input_fault("Unknown option.", true);
      next_char = read.line_text.c_str();
      return -3;
    }
    // The typed form, dash included, gives way to the full name in both copies of the line, so
    // "-log 3.5" becomes "log_k 3.5". This can move the text in memory, hence the cursor is set
    // anew and walked past the name.
    string_replace_first(typed.c_str(), options[result], read.line_as_read);
    string_replace_first(typed.c_str(), options[result], read.line_text);
    cursor = read.line_text.c_str();
    first_word(cursor);
    next_char = cursor;
  } else {
    // Without a dash only a complete name counts, so a data line whose first word merely starts
    // like an option stays data.
    std::string word = typed;
    string_tolower(word);
    result = -4;
    for (int i = 0; i < count; ++i)
      if (word == options[i]) {
        result = i;
        break;
      }
    // An option's values start behind its name, while a data line is handed over from its first
    // character.
    next_char = result >= 0 ? cursor : read.line_text.c_str();
  }
  if (print.echo_input == 1 && read.quiet_read == 0 && text_shown())
    write_output("\t" + read.line_as_read + "\n");
  return result;
}

// An exact of 1 demands the whole name; other values accept an abbreviation too.
bool Kestrim::find_option_index(const char* word, int& index, const char* const* options,
                                int count, int exact) {
  std::string lowered = word;
  string_tolower(lowered);
  for (int i = 0; i < count; ++i)
    if (exact == 1 ? lowered == options[i] : begins_with(options[i], lowered)) {
      index = i;
      return true;
    }
  index = -1;
  return false;
}

// Only the first letter decides: F or f gives 0, and other words, "0" and "no" included, give 1.
int Kestrim::read_flag_token(const char* text, int default_value) {
  std::string word;
  copy_token_string(word, text);
  if (word.empty()) return default_value;
  return (word[0] == 'F' || word[0] == 'f') ? 0 : 1;
}

// Appends numbers and ranges up to the end of the text or to a word that does not begin with an
// integer, which is left unread for the caller. "3-6 9 abc" appends 3, 4, 5, 6 and 9 and leaves
// the cursor before "abc".
void Kestrim::read_integer_list_with_ranges(const char*& cursor, int positive_only,
                                            std::vector<int>& values) {
  for (;;) {
    const char* before = cursor;
    std::string word = first_word(cursor);
    if (word.empty()) return;
    // The integer the word begins with (a sign and digits).
    const std::size_t digits = word.find_first_not_of("0123456789", word[0] == '-' ? 1 : 0);
    const std::string_view lead = std::string_view(word).substr(0, digits);
    int n;
    if (lead.empty() || lead == "-") {
      cursor = before;
      return;
    }
    const std::string where = block_name("Input") + " number list";
    if (!whole_int_word(lead, n)) {
      count_fault(where, word, 1);
      continue;
    }
    // The first number is stored before the range is examined, so it stays in the list even if the
    // rest is refused: "5-2" keeps 5 and reports an error.
    values.push_back(n);
    if (positive_only == 1 && n <= 0) {
      input_fault("Expected an integer greater than zero.", true);
    }
    const std::size_t dash = word.find('-');
    if (dash == std::string::npos) continue;
    // The first "-" separates the range ("-5" counts too, and lacks a
    // first number).
    int m = n;
    const count_word range = dash == 0 ? count_word::not_integer : read_range_word(word, n, m);
    if (range == count_word::out_of_bounds) {
      count_fault(where, word, 1);
      continue;
    }
    const bool both = range == count_word::ok;
    if (both && m >= n && (m > 0 || positive_only != 1)) {
      // The counter is wider than int so that the loop can end when m is the largest int.
      for (long long i = n + 1LL; i <= m; ++i) values.push_back(static_cast<int>(i));
      continue;
    }
    const char* message = "Expected an integer greater than zero.";
    if (!both)
      message = "Expected an integer range n-m.";
    else if (m < n)
      message = "Expected an integer range n-m, with n <= m.";
    input_fault(message, true);
  }
}

// A line "SOLUTION 1-5 Sea water" gives 1, 5 and "Sea water". When the word behind the keyword
// starts with neither a digit nor "-", the range is 1 to 1 and that word opens the description.
void Kestrim::read_number_range_description(const char* line, int& n_user, int& n_user_end,
                                           std::string& description, int allow_negative) {
  const char* cursor = line;
  first_word(cursor);  // the keyword
  const char* after_keyword = cursor;
  std::string word = first_word(cursor);
  if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
    if (!int_range_word(word, n_user, n_user_end)) {
      n_user = n_user_end = 1;
      input_fault(read.line_keyword < 0
                      ? std::string("Reading number range for keyword.")
                      : "Reading number range for " + keyword_name(read.line_keyword) + ".",
                  false);
    }
  } else {
    n_user = n_user_end = 1;
    cursor = after_keyword;
  }
  if (n_user < 0 && allow_negative == 0) {
    input_fault("Negative number in number range not allowed for keyword.", false);
  }
  while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  description = cursor;
}

// Stops without a message at the first word that is not a number and keeps the values read so far;
// the result is true either way.
bool Kestrim::read_doubles_to_end(const char* cursor, std::vector<double>& values) {
  std::istringstream in(cursor);
  double value;
  while (in >> value) values.push_back(value);
  return true;
}

bool Kestrim::read_integers_to_end(const char* cursor, std::vector<int>& values,
                                   int positive_only) {
  std::istringstream in(cursor);
  int value;
  while (in >> value) {
    values.push_back(value);
    // The refused value is already in the list when false is returned.
    if (positive_only == 1 && value <= 0) {
      input_fault("Expected an integer greater than zero.", true);
      return false;
    }
  }
  return true;
}

bool Kestrim::read_true_false_list(const char* cursor, std::vector<bool>& values) {
  std::istringstream in(cursor);
  std::string word;
  while (in >> word) {
    char first = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    if (first == 't') {
      values.push_back(true);
    } else if (first == 'f') {
      values.push_back(false);
    } else {
      input_fault("Expected TRUE or FALSE.", true);
      return false;
    }
  }
  return true;
}

}  // namespace kestrim
