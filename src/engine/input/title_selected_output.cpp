// Readers of the TITLE and SELECTED_OUTPUT blocks.

#include <cctype>
#include <string>
#include <type_traits>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Builds the title from the keyword line and the lines up to the next keyword or the end of input,
// and returns which of the two ended it.
int Kestrim::read_title_block() {
  // The rest of the keyword line, blanks after the keyword included.
  const std::string& line = read.line_text;
  std::size_t at = line.find_first_not_of(" \t");
  // Skips the first word, the keyword. For "TITLE  My run" at ends on the first blank after TITLE
  // and the title becomes "  My run"; a line without more text puts at at its end.
  at = at == std::string::npos ? line.size() : line.find_first_of(" \t", at);
  if (at == std::string::npos) at = line.size();
  const bool has_word = line.find_first_not_of(" \t\r\n", at) != std::string::npos;
  read.simulation_title = has_word ? line.substr(at) : std::string();

  int type;
  while ((type = read_input_line_checked("title", 1, 1, 1, 1)) != end_of_input &&
         type != keyword_line) {
    // The separator goes in only after existing text, so a title that starts below the keyword
    // line has no leading newline.
    if (!read.simulation_title.empty()) read.simulation_title += '\n';
    read.simulation_title += read.line_text;
  }
  read.last_title = read.simulation_title;
  return type;
}

namespace {

// What an option of SELECTED_OUTPUT does.
enum class so_action {
  file,
  list,          // adds names to the list given by the target
  reset,         // all fifteen standard columns
  column,        // one standard column, the target
  flag,          // a switch of the definition, the target
  high_precision,
  user_punch,
  active,
};

// The name lists, by target.
enum so_list {
  SL_TOTALS,
  SL_MOLALITIES,
  SL_ACTIVITIES,
  SL_PURE_PHASES,
  SL_SATURATION_INDICES,
  SL_GASES,
  SL_KINETIC_REACTANTS,
  SL_SOLID_SOLUTIONS,
  SL_ISOTOPES,
  SL_CALCULATE_VALUES,
};

// The switches of the definition outside the standard columns, by target.
enum so_flag { SF_INVERSE, SF_NEW_LINE };

// The meaning of target depends on the action: an so_list value, a column index or an so_flag
// value. Actions without a target carry 0.
struct so_option {
  const char* name;
  so_action action;
  int target;
};

// The index of an entry is the option number in read_selected_output_block, and several names may
// lead to the same action and target.
constexpr so_option so_options[] = {
    {"file", so_action::file, 0},
    {"totals", so_action::list, SL_TOTALS},
    {"molalities", so_action::list, SL_MOLALITIES},
    {"activities", so_action::list, SL_ACTIVITIES},
    {"pure_phases", so_action::list, SL_PURE_PHASES},
    {"si", so_action::list, SL_SATURATION_INDICES},
    {"saturation_indices", so_action::list, SL_SATURATION_INDICES},
    {"gases", so_action::list, SL_GASES},
    {"equilibrium_phases", so_action::list, SL_PURE_PHASES},
    {"equilibria", so_action::list, SL_PURE_PHASES},
    {"equilibrium", so_action::list, SL_PURE_PHASES},
    {"pure", so_action::list, SL_PURE_PHASES},
    {"inverse", so_action::flag, SF_INVERSE},
    {"kinetic_reactants", so_action::list, SL_KINETIC_REACTANTS},
    {"kinetics", so_action::list, SL_KINETIC_REACTANTS},
    {"solid_solutions", so_action::list, SL_SOLID_SOLUTIONS},
    {"inverse_modeling", so_action::flag, SF_INVERSE},
    {"reset", so_action::reset, 0},
    {"simulation", so_action::column, PC_SIMULATION},
    {"sim", so_action::column, PC_SIMULATION},
    {"state", so_action::column, PC_STATE},
    {"solution", so_action::column, PC_SOLUTION},
    {"soln", so_action::column, PC_SOLUTION},
    {"distance", so_action::column, PC_DISTANCE},
    {"dist", so_action::column, PC_DISTANCE},
    {"time", so_action::column, PC_TIME},
    {"step", so_action::column, PC_STEP},
    {"reaction", so_action::column, PC_REACTION},
    {"rxn", so_action::column, PC_REACTION},
    {"temperature", so_action::column, PC_TEMPERATURE},
    {"temp", so_action::column, PC_TEMPERATURE},
    {"ph", so_action::column, PC_PH},
    {"pe", so_action::column, PC_PE},
    {"alkalinity", so_action::column, PC_ALKALINITY},
    {"alk", so_action::column, PC_ALKALINITY},
    {"ionic_strength", so_action::column, PC_IONIC_STRENGTH},
    {"mu", so_action::column, PC_IONIC_STRENGTH},
    {"water", so_action::column, PC_WATER},
    {"high_precision", so_action::high_precision, 0},
    {"user_punch", so_action::user_punch, 0},
    {"mol", so_action::list, SL_MOLALITIES},
    {"kin", so_action::list, SL_KINETIC_REACTANTS},
    {"charge_balance", so_action::column, PC_CHARGE_BALANCE},
    {"percent_error", so_action::column, PC_PERCENT_ERROR},
    {"selected_out", so_action::active, 0},
    {"selected_output", so_action::active, 0},
    {"isotopes", so_action::list, SL_ISOTOPES},
    {"calculate_values", so_action::list, SL_CALCULATE_VALUES},
    {"equilibrium_phase", so_action::list, SL_PURE_PHASES},
    {"active", so_action::active, 0},
    {"new_line", so_action::flag, SF_NEW_LINE},
};
constexpr int so_option_count = static_cast<int>(std::size(so_options));
// Built from so_options itself, so that names and entries cannot get out of step.
constexpr auto so_option_names = option_name_array(so_options);

// Any target other than SF_INVERSE yields new_line, so a further so_flag value needs a branch of
// its own here.
punch_switch& flag_of(SelectedOutput& definition, int target) {
  return target == SF_INVERSE ? definition.inverse : definition.new_line;
}

// Adds the words of a text to a list. Element and species lists take only
// words that can begin such a name; other words are warned about.
template <class Entry>
void add_names(Kestrim& engine, std::vector<Entry>& list, const char* cursor,
               const char* first_characters, const char* warning) {
  std::string word;
  while (copy_token_string(word, cursor) != empty_token) {
    // A null first_characters turns the check off. Otherwise a word must begin with an upper case
    // letter or one of the given characters. With "Ca na Mg" in totals, na brings a warning and is
    // skipped, while Ca and Mg are added.
    if (first_characters != nullptr &&
        !(std::isupper(static_cast<unsigned char>(word[0])) ||
          std::string(first_characters).find(word[0]) != std::string::npos)) {
      engine.report_warning(warning);
      continue;
    }
    // Some lists hold plain strings, others a name with a pointer, which starts as null.
    if constexpr (std::is_same_v<Entry, std::string>)
      list.push_back(word);
    else
      list.push_back(Entry{word, nullptr});
  }
}

constexpr const char* element_warning = "Expected element name to begin with upper case letter.";
constexpr const char* species_warning = "Expected species name to begin with upper case letter.";

// Appends to the list chosen, so repeated options and continuation lines accumulate, and a name
// given twice is kept twice. Totals and isotopes also accept names starting with "[", molalities
// and activities those starting with "(" or "[".
void add_to_list(Kestrim& engine, SelectedOutput& definition, int list, const char* cursor) {
  switch (list) {
    case SL_TOTALS: add_names(engine, definition.totals, cursor, "[", element_warning); break;
    case SL_MOLALITIES:
      add_names(engine, definition.molalities, cursor, "([", species_warning);
      break;
    case SL_ACTIVITIES:
      add_names(engine, definition.activities, cursor, "([", species_warning);
      break;
    case SL_PURE_PHASES: add_names(engine, definition.pure_phases, cursor, nullptr, ""); break;
    case SL_SATURATION_INDICES:
      add_names(engine, definition.saturation_indices, cursor, nullptr, "");
      break;
    case SL_GASES: add_names(engine, definition.gases, cursor, nullptr, ""); break;
    case SL_KINETIC_REACTANTS:
      add_names(engine, definition.kinetic_reactants, cursor, nullptr, "");
      break;
    case SL_SOLID_SOLUTIONS:
      add_names(engine, definition.solid_solutions, cursor, nullptr, "");
      break;
    case SL_ISOTOPES: add_names(engine, definition.isotopes, cursor, "[", element_warning); break;
    case SL_CALCULATE_VALUES:
      add_names(engine, definition.calculate_values, cursor, nullptr, "");
      break;
    default: break;
  }
}

}  // namespace

// Collects the options in a local definition and stores it under its number only at the end, then
// opens its output file. A block that merely switches an existing definition changes that one in
// place and returns earlier.
int Kestrim::read_selected_output_block() {
  SelectedOutput definition(1, io);
  if (!definition.read_number_description_text(read.line_text)) {
    input_fault("Reading number range for " + keyword_name(KEY_SELECTED_OUTPUT) + ".", false);
  }
  const int number = definition.n_user;
  // Set before the old definition is looked at, so that a file name kept from it, or given by the
  // file option, can replace the default.
  definition.default_file_name(number);

  auto found = selected_output_map.find(number);
  // Points into the map and is valid only until the entry is erased near the end.
  SelectedOutput* old = found != selected_output_map.end() ? &found->second : nullptr;
  // Stays false only if the number exists already and the block has no option besides active and
  // user_punch. The existing definition then keeps its lists, columns and stream.
  bool is_definition = old == nullptr;
  // The name lists are not carried over, so a new definition 1 must give totals and the like
  // again.
  if (number == 1 && old != nullptr) {
    // Definition 1 given again keeps the switches and file of the old one.
    definition.active = old->active;
    definition.new_line.set(old->new_line.on);
    definition.inverse.set(old->inverse.on);
    definition.high_precision.set(old->high_precision.on);
    definition.user_punch.set(old->user_punch.on);
    for (int column = 0; column < PC_STANDARD_COUNT; ++column)
      definition.columns[column].set(old->columns[column].on);
    definition.file_name_given = old->file_name_given;
    definition.file_name = old->file_name;
  } else if (number != 1) {
    // Numbers other than 1 start with the standard columns off, and take nothing over from an
    // earlier definition of the same number.
    definition.reset_columns(false);
  }

  int last_option = -3;  // a data line before any option is an error
  int type;
  for (;;) {
    const char* next_char = nullptr;
    int option = get_option(so_option_names.data(), so_option_count, next_char);
    // Kept because option may be changed to -3 below, while the report needs the code as read.
    const int read_as = option;  // -3: an unknown option, reported already
    if (option == -1 || option == -2) {
      type = option == -1 ? end_of_input : keyword_line;
      break;
    }
    if (option == -4) {
      // A data line continues the option before it if that takes a file name or a list. After
      // "-totals Ca", the line "Mg Na" adds two more totals; after an option such as reset it is
      // an error.
      const bool continues = last_option >= 0 && (so_options[last_option].action == so_action::file ||
                                                   so_options[last_option].action == so_action::list);
      if (continues) {
        option = last_option;
      } else {
        option = -3;
      }
    } else if (option >= 0) {
      last_option = option;
    } else {
      // Forgets the option before it, so data lines below an unknown option are reported and not
      // added to an earlier list.
      last_option = -3;
    }
    if (option == -3) {
      report_unknown_input("SELECTED_OUTPUT", read_as);
      continue;
    }
    const so_option& entry = so_options[option];
    if (entry.action != so_action::user_punch && entry.action != so_action::active)
      is_definition = true;
    switch (entry.action) {
      case so_action::file: {
        std::string name = next_char;
        trim_string(name);
        // A file option without a name leaves the default or inherited name; a data line below it
        // can still supply one.
        if (!name.empty()) {
          definition.assign_file_name(std::move(name));
          definition.file_name_given = true;
        }
        break;
      }
      case so_action::list: add_to_list(*this, definition, entry.target, next_char); break;
      // Sets all standard columns at once, so order counts: reset false followed by ph true leaves
      // pH on, while the reverse order turns it off.
      case so_action::reset: definition.reset_columns(read_flag_token(next_char, 1) == 1); break;
      case so_action::column:
        definition.columns[entry.target].set(read_flag_token(next_char, 1) == 1);
        break;
      case so_action::flag:
        flag_of(definition, entry.target).set(read_flag_token(next_char, 1) == 1);
        break;
      case so_action::high_precision: {
        const bool on = read_flag_token(next_char, 1) == 1;
        definition.high_precision.set(on);
        if (on) {
          // The tolerance belongs to the engine and not to this definition. It is also copied to
          // the iteration settings, which hold their own values.
          knobs.convergence_tolerance = 1e-12;
          knobs.copy_fixed_to(iteration_state.settings);
        }
        break;
      }
      case so_action::user_punch: {
        const bool on = read_flag_token(next_char, 1) == 1;
        definition.user_punch.set(on);
        // Written to both: the old definition is the one that survives if the block turns out to
        // hold only switches, the new one if it replaces the old.
        if (old != nullptr) old->user_punch.set(on);
        break;
      }
      case so_action::active: {
        const bool on = read_flag_token(next_char, 1) == 1;
        definition.active = on;
        // Goes to both definitions for the same reason as user_punch.
        if (old != nullptr) old->active = on;
        break;
      }
    }
  }

  if (!is_definition) return type;
  // Destroys the old definition before the new file is opened. From here on old must not be used.
  if (old != nullptr) selected_output_map.erase(found);
  definition.headings_pending = true;
  // The definition has been moved from, so the code below works on the stored object.
  SelectedOutput& stored =
      selected_output_map.insert_or_assign(number, std::move(definition)).first->second;
  // Remembered so that a stream newly set by open_output_stream can be told from one that was
  // there before.
  std::ostream* before = io->get_punch_stream();
  if (open_output_stream(stored.file_name, number)) {
    std::ostream* opened = io->get_punch_stream();
    if (opened != nullptr && opened != before) {
      // The stored definition takes the stream over from io, and the punch stream of io is then
      // cleared so that it no longer refers to it.
      stored.punch_stream = io->release_stream(opened);
      io->set_punch_stream(nullptr);
    }
  } else {
    // The definition stays in the map even so; only an input error is reported.
    report_input_error("Can`t open file, " + stored.file_name + ".");
  }
  return type;
}

}  // namespace kestrim
