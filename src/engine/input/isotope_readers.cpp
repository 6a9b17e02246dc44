// The isotope and calculated-value blocks: ISOTOPES (the isotopes of each
// element with their units and standard ratios), ISOTOPE_RATIOS and
// ISOTOPE_ALPHAS (named results computed by calculated values of the same
// name) and CALCULATE_VALUES (small BASIC programs that SAVE one number);
// and the stores of their records.

#include <cstdio>
#include <memory>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

enum class isotopes_block_action { minor_isotope, total_is_major };

struct isotopes_block_option {
  const char* name;
  isotopes_block_action action;
};

// Options in their list order, which decides abbreviations.
constexpr isotopes_block_option isotopes_options[] = {
    {"isotope", isotopes_block_action::minor_isotope},
    {"total_is_major", isotopes_block_action::total_is_major},
};

// "start" begins the program lines of the value named before it, "end"
// closes them: the next data line names a value.
enum class calc_value_bracket { start, end };

struct calc_values_option {
  const char* name;
  calc_value_bracket action;
};

constexpr calc_values_option calculate_values_options[] = {
    {"start", calc_value_bracket::start},
    {"end", calc_value_bracket::end},
};

constexpr auto isotopes_option_names = option_name_array(isotopes_options);
constexpr auto calculate_values_option_names = option_name_array(calculate_values_options);

// ISOTOPE_RATIOS and ISOTOPE_ALPHAS have no options: any option line, this
// placeholder's name too, is unknown input.
constexpr const char* no_options[] = {"no_options"};

// The record of a name in a list compared without regard to case; null when
// there is none.
template <class T, class Name>
T* find_named(const std::vector<std::unique_ptr<T>>& list, const char* name, Name record_name) {
  for (const auto& record : list) {
    const char* own = record_name(*record);
    if (own != nullptr && compare_nocase(own, name) == 0) return record.get();
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stores.

isotope_definition* Kestrim::store_isotope_definition(const char* name, int replace) {
  isotope_definition* isotope = find_master_isotope(name);
  if (isotope != nullptr && replace == 0) return isotope;
  if (isotope == nullptr) {
    isotopes.master_isotopes.push_back(std::make_unique<isotope_definition>());
    isotope = isotopes.master_isotopes.back().get();
  }
  *isotope = isotope_definition();
  isotope->is_minor = 1;
  isotope->isotope_name = string_intern(name);
  return isotope;
}

isotope_ratio* Kestrim::find_isotope_ratio(const char* name) const {
  return find_named(isotopes.isotope_ratios, name,
                    [](const isotope_ratio& r) { return r.ratio_name; });
}

isotope_ratio* Kestrim::store_isotope_ratio(const char* name, int replace) {
  isotope_ratio* ratio = find_isotope_ratio(name);
  if (ratio != nullptr && replace == 0) return ratio;
  if (ratio == nullptr) {
    isotopes.isotope_ratios.push_back(std::make_unique<isotope_ratio>());
    ratio = isotopes.isotope_ratios.back().get();
  }
  *ratio = isotope_ratio();
  ratio->ratio_name = string_intern(name);
  return ratio;
}

isotope_alpha* Kestrim::find_isotope_alpha(const char* name) const {
  return find_named(isotopes.isotope_alphas, name,
                    [](const isotope_alpha& a) { return a.alpha_name; });
}

isotope_alpha* Kestrim::store_isotope_alpha(const char* name, int replace) {
  isotope_alpha* alpha = find_isotope_alpha(name);
  if (alpha != nullptr && replace == 0) return alpha;
  if (alpha == nullptr) {
    isotopes.isotope_alphas.push_back(std::make_unique<isotope_alpha>());
    alpha = isotopes.isotope_alphas.back().get();
  }
  *alpha = isotope_alpha();
  alpha->alpha_name = string_intern(name);
  return alpha;
}

// ---------------------------------------------------------------------------
// Readers.

int Kestrim::read_isotopes_block() {
  element_record* element = nullptr;  // the element of the entries that follow
  const char* next_char = nullptr;
  for (;;) {
    const int option = get_option(isotopes_option_names.data(),
                                  static_cast<int>(isotopes_option_names.size()), next_char);
    if (option == -1) return end_of_input;
    if (option == -2) return keyword_line;
    const std::string line = read.line_text;
    std::string token;
    if (option == -3) {
      report_unknown_input("SPECIES", option);
      continue;
    }
    if (option < 0) {  // an element
      const char* cursor = line.c_str();
      if (copy_token_string(token, cursor) == empty_token) {
        input_fault(format_string("Expecting an element name for isotope definition, %s. "
                                  "ISOTOPES data block.",
                                  line.c_str()),
                    false);
        continue;
      }
      element = find_or_add_element(token.c_str());
      isotope_definition* isotope = store_isotope_definition(token.c_str(), 1);
      isotope->isotope_element = element;
      isotope->is_minor = 0;
      continue;
    }
    switch (isotopes_options[option].action) {
      case isotopes_block_action::minor_isotope: {  // name, units, standard ratio
        if (element == nullptr) {
          input_fault(format_string("The element of which this isotope is a minor isotope has "
                                    "not been defined, %s. ISOTOPES data block.",
                                    line.c_str()),
                      false);
          break;
        }
        std::string name;
        copy_token_string(name, next_char);
        std::string units;
        if (copy_token_string(units, next_char) == empty_token) {
          input_fault(format_string("Expecting units for isotopic values, %s. ISOTOPES data "
                                    "block.",
                                    line.c_str()),
                      false);
          break;
        }
        double standard = 0.0;
        if (copy_token_string(token, next_char) == empty_token || !read_double(token, standard)) {
          input_fault(format_string("Expecting isotope ratio of standard, %s. ISOTOPES data "
                                    "block.",
                                    line.c_str()),
                      false);
          break;
        }
        if (!finite_input(standard, token)) break;
        // Values in units are ratios to the standard: it divides them.
        if (!(standard > 0.0)) {
          input_fault(format_string("Isotope ratio of standard must be greater than 0, %s. "
                                    "ISOTOPES data block.",
                                    line.c_str()),
                      false);
          break;
        }
        isotope_definition* isotope = store_isotope_definition(name.c_str(), 1);
        isotope->isotope_element = element;
        isotope->is_minor = 1;
        isotope->ratio_units = string_intern(units);
        isotope->standard_ratio = standard;
        break;
      }
      case isotopes_block_action::total_is_major:
        report_warning(format_string("Obsolete identifier. The total of the element must be the "
                                     "sum of all isotopes. ISOTOPES data block.\n%s",
                                     line.c_str()));
        break;
    }
  }
}

int Kestrim::read_isotope_ratios_block() {
  const char* next_char = nullptr;
  for (;;) {
    const int option = get_option(no_options, 1, next_char);
    if (option == -1) return end_of_input;
    if (option == -2) return keyword_line;
    const std::string line = read.line_text;
    if (option != -4) {
      report_unknown_input("ISOTOPE_RATIOS", option);
      continue;
    }
    const char* cursor = line.c_str();
    std::string name;
    if (copy_token_string(name, cursor) == empty_token) {
      input_fault(format_string("Expecting a name for isotope_ratio definition, %s. "
                                "ISOTOPE_RATIOS data block.",
                                line.c_str()),
                  false);
      continue;
    }
    isotope_ratio* ratio = store_isotope_ratio(name.c_str(), 1);
    std::string isotope;
    if (copy_token_string(isotope, cursor) == empty_token) {
      input_fault(format_string("Expecting a name of isotope for an isotope_ratio definition, %s. "
                                "ISOTOPE_RATIOS data block.",
                                line.c_str()),
                  false);
      continue;
    }
    ratio->ratio_isotope = string_intern(isotope);
  }
}

int Kestrim::read_isotope_alphas_block() {
  const char* next_char = nullptr;
  for (;;) {
    const int option = get_option(no_options, 1, next_char);
    if (option == -1) return end_of_input;
    if (option == -2) return keyword_line;
    const std::string line = read.line_text;
    if (option != -4) {
      report_unknown_input("ISOTOPE_ALPHAS", option);
      continue;
    }
    const char* cursor = line.c_str();
    std::string name;
    if (copy_token_string(name, cursor) == empty_token) {
      input_fault(format_string("Expecting a name for isotope_alpha definition, %s. "
                                "ISOTOPE_ALPHAS data block.",
                                line.c_str()),
                  false);
      continue;
    }
    isotope_alpha* alpha = store_isotope_alpha(name.c_str(), 1);
    std::string expression;
    if (copy_token_string(expression, cursor) != empty_token)
      alpha->alpha_expression = string_intern(expression);
  }
}

int Kestrim::read_calculate_values_block() {
  bool naming = true;  // a data line names the next value
  calculate_value* current = nullptr;
  // The values of this block in their order, with where their lines were
  // read: each is checked at the end of the block.
  std::vector<std::pair<calculate_value*, program_sites>> defined;
  const char* next_char = nullptr;
  for (;;) {
    const int option =
        get_option(calculate_values_option_names.data(),
                   static_cast<int>(calculate_values_option_names.size()), next_char);
    if (option == -1 || option == -2) {
      for (const auto& [value, sites] : defined)
        check_program("CALCULATE_VALUES " + std::string(value->value_name), value->program_text,
                      sites);
      return option == -1 ? end_of_input : keyword_line;
    }
    if (option >= 0) {
      naming = calculate_values_options[option].action == calc_value_bracket::end;
      continue;
    }
    if (option == -3) {
      report_unknown_input("CALCULATE_VALUE", option);
      continue;
    }
    if (!naming) {
      if (current == nullptr) {
        input_fault(format_string("Expecting a calculate_value definition, %s. "
                                  "CALCULATE_VALUES data block.",
                                  read.line_text.c_str()),
                    false);
        continue;
      }
      append_program_line(current->program_text, defined.back().second);
      continue;
    }
    const char* cursor = read.line_text.c_str();
    std::string name;
    if (copy_token_string(name, cursor) == empty_token) {
      input_fault(format_string("Expecting a name for calculate_value definition, %s. "
                                "CALCULATE_VALUES data block.",
                                read.line_text.c_str()),
                  false);
      continue;
    }
    current = store_calculate_value(name.c_str(), 1);
    current->program_text.clear();
    current->needs_compile = 1;
    naming = false;
    // A value named again in the block is checked once, as it ends.
    std::erase_if(defined, [&](const auto& entry) { return entry.first == current; });
    defined.emplace_back(current, program_sites());
  }
}

}  // namespace kestrim
