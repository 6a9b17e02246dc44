// The SOLUTION_SPREAD block: many solutions at once from a table copied out
// of a spreadsheet. A heading row names the columns, an optional units row
// gives their units (or uncertainties of isotope columns), and every later
// row, its cells separated by tabs, becomes one solution exactly as a
// SOLUTION block with the same values would. Option lines set defaults for
// the rows that follow them.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/classes/Parser.h"
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/input/solution_spread.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The option lines: each sets a default of the rows that follow it.
enum class spread_default_action {
  temperature,
  density,
  units,
  redox,
  ph,
  pe,
  isotope,
  water,
  isotope_uncertainty,
  pressure,
};

// An entry ties a spelling to its action, so a synonym needs just one more line in the table. The
// position of an entry is the option number that get_option returns.
struct spread_block_option {
  const char* name;
  spread_default_action action;
};

// Options in their list order, which decides abbreviations.
constexpr spread_block_option spread_block_options[] = {
    {"temp", spread_default_action::temperature},
    {"temperature", spread_default_action::temperature},
    {"dens", spread_default_action::density},
    {"density", spread_default_action::density},
    {"units", spread_default_action::units},
    {"redox", spread_default_action::redox},
    {"ph", spread_default_action::ph},
    {"pe", spread_default_action::pe},
    {"unit", spread_default_action::units},
    {"isotope", spread_default_action::isotope},
    {"water", spread_default_action::water},
    {"isotope_uncertainty", spread_default_action::isotope_uncertainty},
    {"uncertainty", spread_default_action::isotope_uncertainty},
    {"uncertainties", spread_default_action::isotope_uncertainty},
    {"pressure", spread_default_action::pressure},
    {"press", spread_default_action::pressure},
};

// Built from the table itself, so an index into the names is an index into the table as well.
constexpr auto spread_block_option_names = option_name_array(spread_block_options);

// The headings of the table that name a property of the solution rather
// than an element or an isotope; any other heading is a concentration.
enum class spread_column_kind {
  temperature,
  density,
  units,
  redox,
  ph,
  pe,
  // Also given to a column whose heading begins as a number, such as 13C.
  isotope,
  water,
  description,
  pressure,
  potential,
  // Has no entry in the heading table; it is what remains when no other rule in
  // spread_row_to_solution applies.
  concentration,
};

// The heading table has description and potential, which the option table lacks, and leaves out
// the uncertainty names, which spread_row_to_solution skips before it searches.
struct spread_column_option {
  const char* name;
  spread_column_kind kind;
};

// Headings in their list order, which decides abbreviations.
constexpr spread_column_option spread_column_options[] = {
    {"temp", spread_column_kind::temperature},
    {"temperature", spread_column_kind::temperature},
    {"dens", spread_column_kind::density},
    {"density", spread_column_kind::density},
    {"units", spread_column_kind::units},
    {"redox", spread_column_kind::redox},
    {"ph", spread_column_kind::ph},
    {"pe", spread_column_kind::pe},
    {"unit", spread_column_kind::units},
    {"isotope", spread_column_kind::isotope},
    {"water", spread_column_kind::water},
    {"description", spread_column_kind::description},
    {"desc", spread_column_kind::description},
    {"descriptor", spread_column_kind::description},
    {"pressure", spread_column_kind::pressure},
    {"press", spread_column_kind::pressure},
    {"potential", spread_column_kind::potential},
};

constexpr auto spread_column_names = option_name_array(spread_column_options);

// A text that reads as a number with nothing after it.
bool spread_whole_number(const std::string& text, double& value) {
  // Fractions pass despite the name: 1.5 is accepted and 1.5x is not. value may have changed when
  // the result is false, so callers must not use it then.
  std::istringstream in(text);
  if (!(in >> value) || !std::isfinite(value)) return false;
  char extra;
  return !(in >> extra);
}

std::vector<std::string> spread_words(const std::string& line) {
  // Splits at tabs as well as blanks, so the result counts words and not table cells.
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A heading cell without blanks, "," read as "_".
std::string spread_heading_text(const std::string& cell) {
  std::string text;
  // Blanks inside the cell go too: N (5) becomes N(5), and "a, b" becomes a_b.
  for (char c : cell) {
    if (c == ' ') continue;
    text += c == ',' ? '_' : c;
  }
  return text;
}

// Reads a default isotope of an option line into the table: name (which
// begins with its mass number), ratio when with_ratio, and an optional
// uncertainty.
void spread_default_isotope(Kestrim& engine, spread_defaults& defaults, const char* next_char,
                            bool with_ratio, const char* where) {
  // A copy moves along the line, which leaves next_char whole for the error report.
  const char* cursor = next_char;
  std::string name;
  if (copy_token_string(name, cursor) != number_token) {
    engine.input_fault("Expected isotope name to begin with an isotopic number.", false);
    engine.report_error(where);
    engine.report_error(engine.format_string("\t%s\t%s\n", "token:     ", name.c_str()));
    engine.report_error(engine.format_string("\t%s\t%s\n", "next_char: ", next_char));
    engine.report_input_line();
    return;
  }
  spread_isotope_default value;
  value.name = name;
  std::string token;
  // An uncertainty line has no ratio, so its second word is the uncertainty: 13C 0.2 there,
  // against 13C 1.5 0.2 on an isotope line.
  if (with_ratio) {
    if (copy_token_string(token, cursor) != number_token || !read_double(token, value.ratio) ||
        !std::isfinite(value.ratio)) {
      engine.input_fault("Expected numeric value for default isotope ratio.", true);
      return;
    }
  }
  if (copy_token_string(token, cursor) != empty_token) {
    if (!read_double(token, value.uncertainty) || !std::isfinite(value.uncertainty)) {
      engine.input_fault("Expected numeric value for uncertainty in isotope ratio.", true);
      return;
    }
  }
  // A name already in the table is updated in place. An uncertainty line leaves the ratio alone,
  // while an isotope line overwrites both, the uncertainty even when it gave none.
  for (spread_isotope_default& entry : defaults.isotopes)
    if (entry.name == value.name) {
      if (with_ratio) entry.ratio = value.ratio;
      entry.uncertainty = value.uncertainty;
      return;
    }
  defaults.isotopes.push_back(value);
}

// Whether a line whose first word names an option could be that option
// rather than the heading row.
bool spread_option_fits(spread_default_action action, const std::string& line) {
  // A heading row such as temp, ph and Ca, separated by tabs, starts with an option word too. For
  // most options it is told apart by the number of words and by whether the second one is a
  // number: temp 25 fits the option, the row does not.
  const std::vector<std::string> words = spread_words(line);
  const std::size_t i = words.size();
  double value;
  const bool f = i >= 2 && spread_whole_number(words[1], value);
  // Tabs are counted here, so words separated by blanks stay in one cell; the two isotope tests
  // use this count.
  std::size_t cells = 1;
  for (char c : line)
    if (c == '\t') ++cells;
  using A = spread_default_action;
  switch (action) {
    case A::temperature:
    case A::density:
    // The third word leaves room for a line such as density 1.02 calc.
    case A::water: return (i == 2 || i == 3) && f;
    case A::ph:
    case A::pe: return i >= 2 && i <= 4 && f;
    case A::units:
    case A::redox: return i == 2;
    case A::isotope: return cells <= 4;
    case A::isotope_uncertainty: return cells <= 3;
    case A::pressure: return true;
  }
  return true;
}

// A row of the table: its cells split at tabs, without blanks around them,
// each classed as empty, text or number. A cell that begins otherwise is an
// input error and counts as empty.
spread_row read_spread_row(Kestrim& engine, const std::string& line) {
  spread_row row;
  const char* cursor = line.c_str();
  // A pass takes one cell and the tab that ends it. Two tabs in a row thus give an empty cell
  // between them, which keeps later cells in their columns, while a tab at the end of the line
  // adds none: a, tab, tab, b gives three cells, and a, tab gives one.
  while (*cursor != '\0') {
    while (*cursor == ' ') ++cursor;
    if (*cursor == '\0') break;
    std::string cell;
    if (*cursor != '\t') {
      while (*cursor != '\0' && *cursor != '\t') cell += *cursor++;
      while (!cell.empty() && is_space_char(cell.back())) cell.pop_back();
    }
    if (*cursor == '\t') ++cursor;
    int cell_class = SPREAD_EMPTY;
    if (!cell.empty()) {
      // The cast is needed because isalpha and isdigit are undefined for a negative char. The
      // first character alone decides the class, so 1.5x is classed as a number here; whether it
      // reads as one is tested where its column is used.
      const unsigned char first = static_cast<unsigned char>(cell[0]);
      if (std::isalpha(first) != 0 || first == '[') {
        cell_class = SPREAD_STRING;
      } else if (std::isdigit(first) != 0 || first == '-' || first == '.') {
        cell_class = SPREAD_NUMBER;
      } else {
        engine.report_input_error("Unknown input in string_to_spread_row keyword.");
        engine.report_error(
            engine.format_string("\tcopy_token j: %d, token: %s\n", 7, cell.c_str()));
        engine.report_input_line();
        // The emptied cell still goes into the row, so the cells after it stay under their
        // headings.
        cell.clear();
      }
    }
    if (cell_class == SPREAD_EMPTY) ++row.empty_count;
    if (cell_class == SPREAD_STRING) ++row.string_count;
    if (cell_class == SPREAD_NUMBER) ++row.number_count;
    row.cells.push_back(cell);
    row.classes.push_back(cell_class);
  }
  return row;
}

// An option line: the default it sets for the rows that follow.
void apply_spread_default(Kestrim& engine, spread_defaults& defaults, spread_default_action action,
                          const char* next_char) {
  std::string token;
  double value = 0.0;
  using A = spread_default_action;
  switch (action) {
    case A::temperature:
      // An unreadable temperature leaves the earlier default, without a message; pressure is
      // treated the same way.
      if (std::sscanf(next_char, "%lf", &value) == 1 && std::isfinite(value))
        defaults.temperature = value;
      break;
    case A::density:
      if (copy_token_string(token, next_char) != number_token || !read_double(token, value) ||
          !std::isfinite(value)) {
        engine.input_fault("Expecting numeric value for density.", true);
        break;
      }
      defaults.density = value;
      // Reads the word after the number, since the first call moved next_char on. A first letter c
      // is enough.
      if (copy_token_string(token, next_char) == empty_token) break;
      if (token[0] == 'c' || token[0] == 'C')
        defaults.calculate_density = true;
      else
        engine.input_fault("Only option following density is c[alculate].", true);
      break;
    case A::units: {
      if (copy_token_string(token, next_char) == empty_token) break;
      // A copy, because normalise_units may alter its argument before it fails. It is asked to
      // print its own message, so none is added here.
      std::string normal = token;
      if (engine.normalise_units(normal, false, false, defaults.units, true) == 1)
        defaults.units = normal;
      break;
    }
    case A::redox: {
      if (copy_token_string(token, next_char) == empty_token) break;
      std::istringstream no_input;
      CParser parser(no_input, engine.io);
      const int errors_before = engine.read.input_error_count;
      if (parser.read_redox_couple(token))
        defaults.redox = token;
      else
        engine.count_line_fault(errors_before);
      break;
    }
    case A::ph:
    case A::pe: {
      const bool ph = action == A::ph;
      // A word that is not a finite number leaves the default in place. A second word is not used
      // and draws a warning, because a default holds just the number.
      if (copy_token_string(token, next_char) != empty_token && read_double(token, value) &&
          std::isfinite(value))
        (ph ? defaults.ph : defaults.pe) = value;
      if (copy_token_string(token, next_char) != empty_token)
        engine.report_warning(
            ph ? "Not possible to use phase name or saturation index in definition "
                 "of default pH in SOLUTION_SPREAD."
               : "Not possible to use phase name or saturation index in definition "
                 "of default pe in SOLUTION_SPREAD.");
      break;
    }
    case A::isotope:
      // true asks for a ratio after the name; the uncertainty option passes false. The text tells
      // the error report which option was being read.
      spread_default_isotope(engine, defaults, next_char, true,
                             "In read_solution_spread isotope\n");
      break;
    case A::water:
      if (copy_token_string(token, next_char) != number_token || !read_double(token, value) ||
          !std::isfinite(value))
        engine.input_fault("Expected numeric value for mass of water in solution.", true);
      else
        defaults.water = value;
      break;
    case A::isotope_uncertainty:
      spread_default_isotope(engine, defaults, next_char, false,
                             "In read_solution_spread isotope_uncertainty\n");
      break;
    case A::pressure:
      if (std::sscanf(next_char, "%lf", &value) == 1 && std::isfinite(value))
        defaults.pressure = value;
      break;
  }
}

// The number (or range) of a row's solution from the first "number" column;
// false when the row gives none.
bool read_spread_number(Kestrim& engine, const spread_row& heading, const spread_row& row,
                        cxxSolution& solution) {
  // The first number column decides, and later ones are not looked at. An empty or text cell there
  // makes the row unnumbered, which sends its solution to the unnumbered list.
  for (std::size_t i = 0; i < heading.count(); ++i) {
    if (compare_nocase(heading.cell(i).c_str(), "number") != 0) continue;
    if (row.class_of(i) == SPREAD_EMPTY) return false;
    if (row.class_of(i) == SPREAD_STRING) {
      engine.input_fault(
          engine.format_string("Expected solution number or number range in 'number' column, "
                               "found:  %s.",
                               row.cell(i).c_str()),
          false);
      return false;
    }
    // A word is put in front so that the cell is passed in the form of a keyword line: 3-5 becomes
    // solution_s 3-5.
    if (!solution.read_number_description_text("solution_s " + row.cell(i))) {
      engine.input_fault("Reading number range for SOLUTION_SPREAD.", true);
      // The range shrinks to one number, and the row still counts as numbered.
      solution.n_user_end = solution.n_user;
    }
    return true;
  }
  return false;
}

// An isotope column: the heading names the isotope (mass number and
// element), the cell its ratio and the units row its uncertainty. False when
// the heading names no element, which abandons the row.
bool read_spread_isotope(Kestrim& engine, const std::string& name, const std::string& cell,
                         const std::string& unit, const std::string& text,
                         const spread_row& heading, const spread_row* units, const spread_row& row,
                         cxxSolution& solution) {
  const char* cursor = name.c_str();
  cxxSolutionIsotope isotope(nullptr);
  std::string token;
  if (copy_token_string(token, cursor) != number_token) {
    engine.input_fault("Expected isotope name to begin with an isotopic number.", false);
    engine.report_error("In spread_row_to_solution isotope\n");
    engine.report_error(engine.format_string("\t%s\t%s\n", "token:       ", token.c_str()));
    engine.report_error(engine.format_string("\t%s\t%s\n", "next_char:   ", cursor));
    engine.report_error(engine.format_string("\t%s\t%s\n", "char_string: ", text.c_str()));
    engine.report_input_line();
    engine.report_error("Heading spread_row\n");
    for (std::size_t j = 0; j < heading.count(); ++j)
      engine.report_error(
          engine.format_string("%d\t%s\n", static_cast<int>(j), heading.cell(j).c_str()));
    engine.report_error("Data spread_row\n");
    for (std::size_t j = 0; j < row.count(); ++j)
      engine.report_error(engine.format_string("%d\t%s\t%d\n", static_cast<int>(j),
                                               row.cell(j).c_str(), row.class_of(j)));
    if (units != nullptr) {
      engine.report_error("Units spread_row\n");
      for (std::size_t j = 0; j < units->count(); ++j)
        engine.report_error(
            engine.format_string("%d\t%s\n", static_cast<int>(j), units->cell(j).c_str()));
    } else {
      engine.report_error("Units is null");
    }
    // true drops this column alone; the rest of the row is still read.
    return true;
  }
  // Starts again from the heading, since cursor has moved. get_num then takes element past the
  // mass number, and the capital-letter test has to come after it: 13C gives 13 and C.
  const char* element = name.c_str();
  const int errors_before = engine.read.input_error_count;
  if (engine.get_num(element, isotope.isotope_number) == 0 ||
      std::isupper(static_cast<unsigned char>(*element)) == 0) {
    engine.count_input_fault(errors_before);
    engine.report_error("Expecting element name.");
    engine.report_input_line();
    return false;
  }
  double ratio = 0.0;
  if (!spread_whole_number(cell, ratio)) {
    engine.input_fault("Expected numeric value for isotope ratio.", true);
    return true;
  }
  // NaN remains when the units row gives nothing. spread_whole_number refuses numbers that are not
  // finite, so past the check below NaN means not given, and ratio_uncertainty_defined is derived
  // from it.
  double uncertainty = std::numeric_limits<double>::quiet_NaN();
  if (!unit.empty() && !spread_whole_number(unit, uncertainty)) {
    engine.input_fault("Expected numeric value for uncertainty in isotope ratio.", true);
    return true;
  }
  isotope.isotope_name = name;
  isotope.elt_name = element;
  isotope.ratio = ratio;
  isotope.ratio_uncertainty = uncertainty;
  isotope.ratio_uncertainty_defined = !std::isnan(uncertainty);
  solution.isotopes[name] = isotope;
  return true;
}

// The units of each concentration, the solution's when it gives none, else
// its own normalised (an input error when they do not fit); and its redox
// couple, the solution's default when it gives none.
void settle_component_units(Kestrim& engine, cxxISolution& input) {
  for (auto& [name, comp] : input.comps) {
    if (comp.units.empty()) {
      comp.units = input.units;
    } else {
      std::string normal = comp.units;
      // The first three letters, lowered, mark alkalinity, for which mMol/l turns into meq/l. On
      // failure comp.units keeps what was typed.
      if (engine.normalise_units(normal, lowered_copy(name.c_str()).compare(0, 3, "alk") == 0, true,
                                 input.units, true) == 1)
        comp.units = normal;
    }
    if (comp.redox.empty()) comp.redox = input.default_redox;
  }
}

}  // namespace

// One loop works through three stages: the heading row, an optional units row, then data rows,
// which become solutions as they are read. Option lines may come between them and affect the rows
// not yet converted. The return value tells whether the input ended or a new keyword began.
int Kestrim::read_solution_spread() {
  spread_defaults defaults;
  bool have_heading = false;
  bool have_units = false;
  bool after_heading = false;  // the next data line may be the units row
  spread_row heading;
  spread_row units;

  const char* next_char = nullptr;
  for (;;) {
    int option = get_option(spread_block_option_names.data(),
                            static_cast<int>(spread_block_option_names.size()), next_char);
    if (option == -1) return end_of_input;
    if (option == -2) return keyword_line;
    const std::string line = read.line_text;
    // Only a line without a leading "-" may be the heading row; the option
    // matcher has already replaced a "-density" by "density" in the line, so
    // the dash shows only in the line's type.
    const bool dash = read.last_line_type == option_line;
    // Once a heading exists, option words are taken as options without this test. The value -4
    // differs from the codes handled separately and, being negative, sends the line to the table
    // branch below.
    if (option >= 0 && !dash && !have_heading &&
        !spread_option_fits(spread_block_options[option].action, line))
      option = -4;

    if (option == -3) {  // an unknown option, reported by get_option
      report_unknown_input("SOLUTION", option);
      continue;
    }
    if (option < 0) {  // a row of the table
      spread_row row = read_spread_row(*this, line);
      if (!have_heading) {
        // The cells are tidied but their classes stay those of the raw text, so a heading such as
        // 13C keeps SPREAD_NUMBER, by which its column is later known as an isotope.
        for (std::string& cell : row.cells) cell = spread_heading_text(cell);
        heading = row;
        have_heading = true;
        after_heading = true;
        continue;
      }
      if (after_heading) {
        // Cleared by the first table row whatever it holds, so a later row of pure text is data;
        // option lines in between do not clear it.
        after_heading = false;
        // One number cell is enough to make the row data: cells ppm and mg/l form a units row,
        // while 7.1 and ppm form a solution.
        if (row.count() == 0 || row.number_count == 0) {
          units = row;
          have_units = true;
          continue;
        }
      }
      spread_row_to_solution(heading, have_units ? &units : nullptr, row, defaults);
      continue;
    }

    apply_spread_default(*this, defaults, spread_block_options[option].action, next_char);
  }
}

// Builds the solution locally and registers it at the end, so a row given up on the way leaves no
// solution behind. Returns 1 for a stored row and 0 for an abandoned one.
int Kestrim::spread_row_to_solution(const spread_row& heading, const spread_row* units,
                                    const spread_row& row, const spread_defaults& defaults) {
  cxxSolution solution(io);
  // These stay at -1 when read_spread_number finds no number for the row.
  solution.n_user = solution.n_user_end = -1;
  const bool numbered = read_spread_number(*this, heading, row, solution);
  solution.new_def = true;
  solution.tc = defaults.temperature;
  solution.pressure = defaults.pressure;
  solution.ph = defaults.ph;
  solution.pe = defaults.pe;
  solution.density = defaults.density;
  solution.mass_water = defaults.water;
  solution.potential = 0.0;
  // Has to come before *initial_data is bound to input and filled from the defaults.
  reset_initial_data(solution);
  cxxISolution& input = *solution.initial_data;
  input.units = defaults.units;
  input.calculate_density = defaults.calculate_density;
  input.default_redox = string_intern(defaults.redox);
  // The default couple is entered even when no column names it, as concentrations without a couple
  // of their own are given the default at the end.
  input.redox_couples[defaults.redox] = reaction_record();

  bool abandoned = false;
  for (std::size_t i = 0; i < heading.count() && !abandoned; ++i) {
    const std::string& name = heading.cell(i);
    const std::string lowered = lowered_copy(name.c_str());
    // An empty cell skips the column, so the default set above stays. The number column has been
    // dealt with already.
    if (lowered == "number" || lowered == "uncertainty" || lowered == "uncertainties" ||
        lowered == "isotope_uncertainty" || name.empty() || row.class_of(i) == SPREAD_EMPTY)
      continue;
    const std::string& cell = row.cell(i);
    const std::string unit = units != nullptr ? units->cell(i) : std::string();
    // Joins the cells into the form of a SOLUTION line, such as Ca 40 mg/l, so comp.read can take
    // it as it takes a typed line.
    const std::string text = name + " " + cell + " " + unit;

    constexpr int column_count = static_cast<int>(spread_column_names.size());
    int column = -1;
    // name is not empty here, as empty headings were skipped. A dash demands a known property, and
    // an unknown one is reported and its column passed over; without a dash, finding no match is
    // not a fault.
    if (name[0] == '-') {
      if (!find_option_index(name.c_str() + 1, column, spread_column_names.data(), column_count,
                             0)) {
        report_input_error("Unknown option.");
        report_error(text);
        report_error("Unknown input in SOLUTION keyword.");
        report_input_line();
        continue;
      }
    } else {
      find_option_index(name.c_str(), column, spread_column_names.data(), column_count, 1);
    }
    using K = spread_column_kind;
    // The tests run in order: a known property name, then a numeric heading as an isotope, then a
    // small first letter, which skips the column without a message; what is left is a
    // concentration. So 13C is an isotope, site is passed over and Ca is a concentration.
    K kind = K::concentration;
    if (column >= 0)
      kind = spread_column_options[column].kind;
    else if (heading.class_of(i) == SPREAD_NUMBER)
      kind = K::isotope;
    else if (std::islower(static_cast<unsigned char>(name[0])) != 0)
      continue;

    double value = 0.0;
    switch (kind) {
      case K::temperature:
        // A cell that is not a number keeps the default without a message, as for pressure and
        // potential; density and water report a fault.
        if (spread_whole_number(cell, value)) solution.tc = value;
        break;
      case K::density:
        if (spread_whole_number(cell, value))
          solution.density = value;
        else
          input_fault("Expecting numeric value for density.", true);
        // Under density the units row carries the word calculate, or just its first letter, in
        // place of a unit.
        if (unit.empty()) break;
        if (unit[0] == 'c' || unit[0] == 'C')
          input.calculate_density = true;
        else
          input_fault("Only option following density is c[alculate].", true);
        break;
      case K::units: {
        std::string normal = cell;
        // Changes the units of this row alone, as input belongs to its solution. Columns to the
        // left are covered too, because units are settled after the loop.
        if (normalise_units(normal, false, false, input.units, true) == 1)
          input.units = normal;
        break;
      }
      case K::redox: {
        std::string couple = cell;
        std::istringstream no_input;
        CParser parser(no_input, io);
        const int errors_before = read.input_error_count;
        if (parser.read_redox_couple(couple)) {
          // couple is local to this case, so default_redox keeps the interned text.
          input.default_redox = string_intern(couple);
          input.redox_couples[couple] = reaction_record();
        } else {
          count_line_fault(errors_before);
        }
        break;
      }
      case K::ph:
      case K::pe: {
        cxxISolutionComp comp(io);
        const int errors_before = read.input_error_count;
        if (!comp.read(text, solution)) {
          count_line_fault(errors_before);
          break;
        }
        (kind == K::ph ? solution.ph : solution.pe) = comp.concentration;
        // A phase or charge balance named in the units row makes a component as well, as in ph 7.1
        // charge; without one just the value is kept.
        if (!comp.phase_name.empty()) {
          comp.element = kind == K::ph ? "H(1)" : "E";
          input.comps[comp.element] = comp;
        }
        break;
      }
      case K::water:
        if (spread_whole_number(cell, value))
          solution.mass_water = value;
        else
          input_fault("Expected numeric value for mass of water in solution.", true);
        break;
      case K::description: {
        // Everything after the heading name is taken, so a units cell under the description is
        // appended to the text.
        std::string description = text.substr(name.size());
        trim_string(description);
        solution.description = description;
        break;
      }
      case K::pressure:
        if (spread_whole_number(cell, value)) solution.pressure = value;
        break;
      case K::potential:
        if (spread_whole_number(cell, value)) solution.potential = value;
        break;
      case K::isotope:
        if (!read_spread_isotope(*this, name, cell, unit, text, heading, units, row, solution))
          abandoned = true;
        break;
      case K::concentration: {
        cxxISolutionComp comp(io);
        const int errors_before = read.input_error_count;
        if (!comp.read(text, solution)) {
          count_line_fault(errors_before);
          break;
        }
        if (!comp.redox.empty()) input.redox_couples[comp.redox] = reaction_record();
        // Filed by element, so of two columns for one element the right-hand one stays.
        input.comps[comp.element] = comp;
        break;
      }
    }
  }
  // A row abandoned for a faulty isotope column defines nothing.
  if (abandoned) return 0;

  // Runs after the loop, when a units or redox column anywhere in the row has had its effect.
  settle_component_units(*this, input);
  // The first completed row takes the selection if nothing else has; a row without a number enters
  // it with -1.
  mark_in_use(use.solution, solution.n_user);
  if (!numbered) {
    // Without a number there is no key for entities.solutions, so these rows are kept in a list in
    // the order they were read.
    entities.unnumbered_solutions.push_back(solution);
    return 1;
  }
  read.defined_numbers[EK_SOLUTION].insert(solution.n_user);
  // Replaces an earlier solution of the same number, whether it came from a row above or was there
  // before the block.
  entities.solutions[solution.n_user] = solution;
  return 1;
}

}  // namespace kestrim
