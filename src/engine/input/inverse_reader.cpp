// The INVERSE_MODELING block: the solutions a model relates, their
// uncertainties, the balances, phases and isotopes, and the controls of the
// calculation, read into one inverse record.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// What an option of the block sets.
enum class inverse_action {
  solutions,
  uncertainties,
  balances,
  phases,
  range,
  minimal,
  tolerance,
  water_uncertainty,
  force_solutions,
  isotopes,
  mineral_water,
  multiple_precision,
  mp_tolerance,
  censor_mp,
  lon_file,
  pat_file,
};

struct inverse_option {
  const char* name;
  inverse_action action;
};

// Options in their list order, which decides abbreviations.
constexpr inverse_option inverse_options[] = {
    {"solutions", inverse_action::solutions},
    {"uncertainty", inverse_action::uncertainties},
    {"uncertainties", inverse_action::uncertainties},
    {"balances", inverse_action::balances},
    {"phase_data", inverse_action::phases},
    {"range", inverse_action::range},
    {"minimal", inverse_action::minimal},
    {"minimum", inverse_action::minimal},
    {"balance", inverse_action::balances},
    {"bal", inverse_action::balances},
    {"sol", inverse_action::solutions},
    {"phases", inverse_action::phases},
    {"ranges", inverse_action::range},
    {"tolerance", inverse_action::tolerance},
    {"u_water", inverse_action::water_uncertainty},
    {"uncertainty_water", inverse_action::water_uncertainty},
    {"force", inverse_action::force_solutions},
    {"force_solution", inverse_action::force_solutions},
    {"force_solutions", inverse_action::force_solutions},
    {"isotopes", inverse_action::isotopes},
    {"mineral_water", inverse_action::mineral_water},
    {"phase", inverse_action::phases},
    {"multiple_precision", inverse_action::multiple_precision},
    {"mp_tolerance", inverse_action::mp_tolerance},
    {"censor_mp", inverse_action::censor_mp},
    {"lon_korvent", inverse_action::lon_file},
    {"pat_korvent", inverse_action::pat_file},
};

// Whether the data lines after an option continue its list.
bool continued_by_data_lines(inverse_action action) {
  using enum inverse_action;
  return action == balances || action == phases || action == isotopes ||
         action == lon_file || action == pat_file;
}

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

// Reads what an option line (or a data line continuing it) gives.
void read_inverse_option(Kestrim& engine, inverse_record& record, inverse_action action,
                         const char* next) {
  using enum inverse_action;
  switch (action) {
    case solutions:
      engine.read_integers_to_end(next, record.solutions, 1);
      record.solution_count = static_cast<long long>(record.solutions.size());
      break;
    case uncertainties: engine.read_doubles_to_end(next, record.uncertainties); break;
    case balances: engine.read_inverse_balance_line(record, next); break;
    case phases: engine.read_inverse_phase_line(record, next); break;
    case range:
      record.use_range = 1;
      first_number(next, record.range_max);
      break;
    case minimal: record.minimal = 1; break;
    case tolerance: first_number(next, record.tolerance); break;
    case water_uncertainty: first_number(next, record.water_uncertainty); break;
    case force_solutions:
      record.force_solutions.clear();
      engine.read_true_false_list(next, record.force_solutions);
      break;
    case isotopes: engine.read_inverse_isotope_line(record, next); break;
    case mineral_water: record.mineral_water = yes_unless_false(next) ? 1 : 0; break;
    case multiple_precision: record.multiple_precision = yes_unless_false(next) ? 1 : 0; break;
    case mp_tolerance:
      if (first_number(next, record.mp_tolerance))
        record.mp_tolerance = std::fabs(record.mp_tolerance);
      break;
    case censor_mp:
      if (first_number(next, record.censor_mp)) record.censor_mp = std::fabs(record.censor_mp);
      break;
    case lon_file: record.lon_file = korvent_name(next); break;
    case pat_file: record.pat_file = korvent_name(next); break;
  }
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

  // The option that data lines continue, if any.
  std::optional<inverse_action> continued;
  const std::vector<const char*> names = option_names(inverse_options);
  const int result = read_block_lines(names, "INVERSE_MODELING", [&](int option, const char* next) {
    if (option == -4) {
      if (continued)
        read_inverse_option(*this, record, *continued, next);
      else
        report_unknown_input("INVERSE_MODELING", option);
      return 0;
    }
    continued.reset();
    if (option < 0) return 0;  // an unknown option, reported already
    const inverse_action action = inverse_options[option].action;
    read_inverse_option(*this, record, action, next);
    if (continued_by_data_lines(action)) continued = action;
    return 0;
  });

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
