// The INVERSE_MODELING block: the solutions a model relates, their
// uncertainties, the balances, phases and isotopes, and the controls of the
// calculation, read into one inverse record.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr const char* inverse_options[] = {
    "solutions",     "uncertainty",      "uncertainties",   "balances",        "phase_data",
    "range",         "minimal",          "minimum",         "balance",         "bal",
    "sol",           "phases",           "ranges",          "tolerance",       "u_water",
    "uncertainty_water", "force",        "force_solution",  "force_solutions", "isotopes",
    "mineral_water", "phase",            "multiple_precision", "mp_tolerance", "censor_mp",
    "lon_korvent",   "pat_korvent"};
constexpr int inverse_option_count = 27;

// What the data lines after an option continue.
enum class continued { nothing, balances, phases, isotopes, lon_file, pat_file };

// True unless the first word of text begins with "F" or "f"; true without a word.
bool yes_unless_false(const char* text) {
  std::string word;
  if (copy_token_string(word, text) == empty_token) return true;
  return word[0] != 'F' && word[0] != 'f';
}

// The first number of text into value; false (value unchanged) without one.
bool first_number(const char* text, double& value) {
  double read_value;
  if (std::sscanf(text, "%lf", &read_value) != 1 || !std::isfinite(read_value)) return false;
  value = read_value;
  return true;
}

// The rest of a line, trimmed; "korvent" when nothing is left.
std::string korvent_name(const char* text) {
  std::string name = text;
  trim_string(name);
  return name.empty() ? std::string("korvent") : name;
}

// Whether a word begins with a number: a digit, a sign or a point.
bool begins_with_number(const std::string& word) {
  return !word.empty() &&
         (is_digit_char(word[0]) || word[0] == '-' || word[0] == '+' || word[0] == '.');
}

// Reads the number at the start of word; rest receives what follows it.
bool leading_number(const std::string& word, double& number, std::string& rest) {
  const char* start = word.c_str();
  char* end = nullptr;
  number = std::strtod(start, &end);
  if (end == start || !std::isfinite(number)) return false;
  rest = end;
  return true;
}

}  // namespace

int Kestrim::read_inverse_modeling_block() {
  int n_user = 1;
  int n_user_end = 1;
  std::string description;
  read_number_range_description(read.line_text.c_str(), n_user, n_user_end, description, 0);
  int index = -1;
  if (find_inverse(n_user, index) != nullptr) delete_inverse(index);
  inverse_record& record = *new_inverse();
  record = inverse_record();
  record.n_user = n_user;
  record.description = description;
  record.is_new = 1;

  continued next = continued::nothing;
  const char* next_char = nullptr;
  int result;
  for (;;) {
    const int option = get_option(inverse_options, inverse_option_count, next_char);
    if (option == -1) {
      result = end_of_input;
      break;
    }
    if (option == -2) {
      result = keyword_line;
      break;
    }
    // A data line continues the list of the last option.
    if (option == -4) {
      switch (next) {
        case continued::balances: read_inverse_balance_line(record, read.line_text.c_str()); break;
        case continued::phases: read_inverse_phase_line(record, read.line_text.c_str()); break;
        case continued::isotopes: read_inverse_isotope_line(record, read.line_text.c_str()); break;
        case continued::lon_file: record.lon_file = korvent_name(read.line_text.c_str()); break;
        case continued::pat_file: record.pat_file = korvent_name(read.line_text.c_str()); break;
        case continued::nothing: report_unknown_input("INVERSE_MODELING"); break;
      }
      continue;
    }
    next = continued::nothing;
    switch (option) {
      case 0:
      case 10:  // solutions
        read_integers_to_end(next_char, record.solutions, 1);
        record.solution_count = static_cast<long long>(record.solutions.size());
        break;
      case 1:
      case 2:  // uncertainties
        read_doubles_to_end(next_char, record.uncertainties);
        break;
      case 3:
      case 8:
      case 9:  // balances
        read_inverse_balance_line(record, next_char);
        next = continued::balances;
        break;
      case 4:
      case 11:
      case 21:  // phases
        read_inverse_phase_line(record, next_char);
        next = continued::phases;
        break;
      case 5:
      case 12:  // range
        record.use_range = 1;
        first_number(next_char, record.range_max);
        break;
      case 6:
      case 7:  // minimal
        record.minimal = 1;
        break;
      case 13: first_number(next_char, record.tolerance); break;
      case 14:
      case 15: first_number(next_char, record.water_uncertainty); break;
      case 16:
      case 17:
      case 18:  // force_solutions
        record.force_solutions.clear();
        read_true_false_list(next_char, record.force_solutions);
        break;
      case 19:
        read_inverse_isotope_line(record, next_char);
        next = continued::isotopes;
        break;
      case 20: record.mineral_water = yes_unless_false(next_char) ? 1 : 0; break;
      case 22: record.multiple_precision = yes_unless_false(next_char) ? 1 : 0; break;
      case 23:
        if (first_number(next_char, record.mp_tolerance))
          record.mp_tolerance = std::fabs(record.mp_tolerance);
        break;
      case 24:
        if (first_number(next_char, record.censor_mp)) record.censor_mp = std::fabs(record.censor_mp);
        break;
      case 25:
        record.lon_file = korvent_name(next_char);
        next = continued::lon_file;
        break;
      case 26:
        record.pat_file = korvent_name(next_char);
        next = continued::pat_file;
        break;
      default:  // an unknown option, reported by get_option
        report_unknown_input("INVERSE_MODELING");
        break;
    }
  }

  if (record.solutions.empty()) {
    record.solutions = {1, 2};
    record.solution_count = 2;
  }
  auto by_label = [](const inverse_entry& a, const inverse_entry& b) {
    return compare_inverse_entries(a, b) < 0;
  };
  std::stable_sort(record.isotopes.begin(), record.isotopes.end(), by_label);
  std::stable_sort(record.isotope_uncertainties.begin(), record.isotope_uncertainties.end(),
                   by_label);
  return result;
}

void Kestrim::read_inverse_balance_line(inverse_record& record, const char* text) {
  std::string word;
  if (copy_token_string(word, text) == empty_token) return;
  if (compare_nocase(word.c_str(), "ph") == 0) {
    record.ph_uncertainties.clear();
    read_doubles_to_end(text, record.ph_uncertainties);
    return;
  }
  if (std::islower(static_cast<unsigned char>(word[0])) != 0) {
    input_fault("Expecting element name.", true);
    return;
  }
  const std::size_t plus = word.find("(+");
  if (plus != std::string::npos) word.erase(plus + 1, 1);
  inverse_entry entry;
  entry.name = string_intern(word);
  entry.label = entry.name;
  read_doubles_to_end(text, entry.uncertainties);
  record.elements.push_back(entry);
}

void Kestrim::read_inverse_isotope_line(inverse_record& record, const char* text) {
  std::string word;
  if (copy_token_string(word, text) == empty_token) return;
  double number = 0.0;
  std::string isotope_name;
  if (!begins_with_number(word) || !leading_number(word, number, isotope_name)) {
    input_fault("Expecting isotope to begin with isotope number.", true);
    return;
  }
  if (isotope_name.empty() || std::isupper(static_cast<unsigned char>(isotope_name[0])) == 0) {
    input_fault("Expecting element name.", true);
    return;
  }
  std::string element_name = isotope_name;
  const std::size_t paren = element_name.find('(');
  if (paren != std::string::npos) element_name = element_name.substr(0, paren);

  // One balance per element and mass number.
  const char* element = string_intern(element_name);
  const bool listed = std::any_of(record.isotopes.begin(), record.isotopes.end(),
                                  [&](const inverse_entry& entry) {
                                    return entry.label == element && entry.number == number;
                                  });
  if (!listed) {
    inverse_entry entry;
    entry.name = entry.label = element;
    entry.number = number;
    record.isotopes.push_back(entry);
  }
  inverse_entry uncertainty;
  uncertainty.name = uncertainty.label = string_intern(isotope_name);
  uncertainty.number = number;
  read_doubles_to_end(text, uncertainty.uncertainties);
  record.isotope_uncertainties.push_back(uncertainty);
}

void Kestrim::read_inverse_phase_line(inverse_record& record, const char* text) {
  std::string word;
  if (copy_token_string(word, text) == empty_token) return;
  inverse_phase phase;
  phase.name = string_intern(word);

  const char* cursor = text;
  bool have_word = copy_token_string(word, cursor) != empty_token;
  while (have_word) {
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    if (first == 'p') {
      phase.constraint = -1;
    } else if (first == 'd') {
      phase.constraint = 1;
    } else if (first == 'f') {
      phase.force = 1;
    } else if (begins_with_number(word)) {
      inverse_isotope isotope;
      std::string element;
      if (!leading_number(word, isotope.isotope_number, element) || element.empty() ||
          std::isupper(static_cast<unsigned char>(element[0])) == 0) {
        input_fault(format_string("Expecting element name: %s.", element.c_str()), true);
        break;
      }
      std::string token;
      if (copy_token_string(token, cursor) != number_token ||
          !read_double(token, isotope.ratio) || !std::isfinite(isotope.ratio)) {
        input_fault("Expecting isotope ratio for phase.", true);
        break;
      }
      const char* before_uncertainty = cursor;
      if (copy_token_string(token, cursor) != number_token ||
          !read_double(token, isotope.ratio_uncertainty) ||
          !std::isfinite(isotope.ratio_uncertainty)) {
        while (is_space_char(*before_uncertainty)) ++before_uncertainty;
        input_fault(format_string("Expected numeric value for uncertainty in isotope ratio, but "
                                  "found:\n %s",
                                  before_uncertainty),
                    false);
        // The word that is no uncertainty is read as the next word.
        word = token;
        have_word = !token.empty();
        continue;
      }
      isotope.elt_name = string_intern(element);
      isotope.isotope_name = string_intern("");
      phase.isotopes.push_back(isotope);
    } else {
      report_warning("Unknown option for inverse modeling phase.");
    }
    have_word = copy_token_string(word, cursor) != empty_token;
  }
  record.phases.push_back(phase);
}

}  // namespace kestrim
