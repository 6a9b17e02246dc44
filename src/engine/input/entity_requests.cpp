// The one-line keywords that manage entities: USE (which entities the batch
// reaction takes), SAVE (where its results go), COPY (copies at the end of
// the simulation), and the deletions that DELETE blocks asked for.

#include <cctype>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The entity kind a keyword names for USE and COPY; -1 for any other word.
int entity_kind_of_keyword(int keyword) {
  // The callers read -1 differently: read_use_line takes it as an unknown item, while read_copy
  // refuses it at once only for a keyword, since a word that is no keyword may still be "cell".
  switch (keyword) {
    case KEY_SOLUTION: return EK_SOLUTION;
    case KEY_REACTION: return EK_REACTION;
    case KEY_MIX: return EK_MIX;
    case KEY_EXCHANGE: return EK_EXCHANGE;
    case KEY_SURFACE: return EK_SURFACE;
    case KEY_REACTION_TEMPERATURE: return EK_TEMPERATURE;
    case KEY_GAS_PHASE: return EK_GAS_PHASE;
    case KEY_EQUILIBRIUM_PHASES: return EK_PP_ASSEMBLAGE;
    case KEY_KINETICS: return EK_KINETICS;
    case KEY_SOLID_SOLUTIONS: return EK_SS_ASSEMBLAGE;
    case KEY_REACTION_PRESSURE: return EK_PRESSURE;
    default: return -1;
  }
}

// Sets the selection of one kind: number n, in use exactly when n >= 0.
void select_for_use(cxxUse& use, int kind, int n) {
  // read_use_line passes -2 for "none" and -1 for a number it could not read; both switch the kind
  // off but stay distinct in n_user.
  auto set = [n](auto& item) {
    item.n_user = n;
    item.in_use = n >= 0;
  };
  switch (kind) {
    case EK_SOLUTION: set(use.solution); break;
    case EK_REACTION: set(use.reaction); break;
    case EK_MIX: set(use.mix); break;
    case EK_EXCHANGE: set(use.exchange); break;
    case EK_SURFACE: set(use.surface); break;
    case EK_TEMPERATURE: set(use.temperature); break;
    case EK_GAS_PHASE: set(use.gas_phase); break;
    case EK_PP_ASSEMBLAGE: set(use.pp_assemblage); break;
    case EK_KINETICS: set(use.kinetics); break;
    case EK_SS_ASSEMBLAGE: set(use.ss_assemblage); break;
    case EK_PRESSURE: set(use.pressure); break;
    default: break;
  }
}

// The SAVE request a keyword names; -1 for kinds that cannot be saved.
int save_kind_of_keyword(int keyword) {
  switch (keyword) {
    case KEY_SOLUTION: return SAVE_SOLUTION;
    case KEY_EQUILIBRIUM_PHASES: return SAVE_PP_ASSEMBLAGE;
    case KEY_EXCHANGE: return SAVE_EXCHANGE;
    case KEY_SURFACE: return SAVE_SURFACE;
    case KEY_GAS_PHASE: return SAVE_GAS_PHASE;
    case KEY_SOLID_SOLUTIONS: return SAVE_SS_ASSEMBLAGE;
    default: return -1;
  }
}

// Skips the tokens of cursor up to the first one that starts like a number;
// false when the line ends first.
bool find_number_token(const char*& cursor, std::string& token) {
  // Words before the number are passed over, so "SAVE solution abc 3" still yields 3.
  for (int kind; (kind = copy_token_string(token, cursor)) != empty_token;)
    if (kind == number_token) return true;
  return false;
}

// The word after the keyword of a one-line keyword ("solution" of "USE
// solution 2"); cursor is left behind it.
std::string item_word(const char*& cursor) {
  std::string word;
  copy_token_string(word, cursor);  // the keyword
  copy_token_string(word, cursor);
  return word;
}

// The three lists run in parallel: one index describes one request, so they have to grow together.
void append_copy_request(range_list& list, int source, int first, int last) {
  list.sources.push_back(source);
  list.starts.push_back(first);
  list.ends.push_back(last);
}

}  // namespace

// Takes the kind from the second word, then searches the rest of the line for a number or a word
// starting with n. It reads the next line on its way out, also after a fault: dispatch_keywords
// ignores the result and picks the next block from read.line_keyword, so a path without that read
// would dispatch the same USE line again.
int Kestrim::read_use_line() {
  // The cursor points into read.line_text, so it must not be used once the next line has been
  // read.
  const char* cursor = read.line_text.c_str();
  std::string word = item_word(cursor), token;
  const int kind = entity_kind_of_keyword(line_keyword_number(word));
  if (kind < 0) {
    input_fault("Unknown item in USE keyword", true);
    read_input_line_checked("End of use", 0, 1, 1, 1);
    return 0;
  }

  int n = 1;
  bool number_found = false;
  for (int token_kind; (token_kind = copy_token_string(token, cursor)) != empty_token;) {
    // Tested before the number, so "USE solution none" gives -2, which deselects the kind without
    // a fault.
    if (token[0] == 'N' || token[0] == 'n') {
      n = -2;
      number_found = true;
      break;
    }
    if (token_kind == number_token) {
      number_found = true;
      int last;
      // A word that starts like a number may still fail to convert; n then becomes -1, which both
      // raises the fault and deselects the kind.
      if (!int_range_word(token, n, last)) n = -1;
      if (n < 0) input_fault("Number must be a positive integer.", true);
      if (token.find('-') != std::string::npos) {
        report_warning(format_string("USE does not accept a range of numbers, %s.", token.c_str()));
        report_warning(format_string("Only %s %d will be used in the batch-reaction calculation.",
                                     word.c_str(), n));
        report_warning("NOTE--USE is not needed for ADVECTION and TRANSPORT calculations.");
      }
      break;
    }
  }
  if (!number_found) report_warning("No number given, 1 assumed.");
  select_for_use(use, kind, n);
  return read_input_line_checked("End of use", 0, 1, 1, 1);
}

// Stores a request when both the range and the kind are good. A fault in either is reported and
// leaves the request of an earlier SAVE line untouched.
int Kestrim::read_save_line() {
  const char* cursor = read.line_text.c_str();
  std::string word = item_word(cursor), token;
  const int keyword = line_keyword_number(word);

  int first = 1, last = 1;
  bool range_read = true;
  if (!find_number_token(cursor, token)) {
    report_warning("No number given, 1 assumed.");
  } else {
    // A range that converts but starts below zero is refused as well; a value out of bounds gets
    // its own message through count_fault.
    const count_word read_range = read_range_word(token, first, last);
    range_read = read_range == count_word::ok && first >= 0;
    if (read_range == count_word::out_of_bounds)
      count_fault("SAVE", token, 1);
    else if (!range_read)
      input_fault("Number must be a positive integer.", true);
  }

  const int save_kind = save_kind_of_keyword(keyword);
  if (save_kind < 0) {
    input_fault(
        "Expecting keyword solution, equilibrium_phases, exchange, surface, gas_phase, or "
        "solid_solutions.",
        true);
  } else if (range_read) {
    // There is one slot per kind, so a second SAVE of the same kind replaces the first. "SAVE
    // solution 3-5" stores flag 1 with 3 and 5.
    read.save[save_kind] = {1, first, last};
  }
  return read_input_line_checked("End of save", 0, 1, 1, 1);
}

// Checks the line from left to right and queues the copy after the last check, so a faulty line
// adds nothing to read.copy_lists.
int Kestrim::read_copy() {
  const char* cursor = read.line_text.c_str();
  std::string word = item_word(cursor), token;
  const int keyword = line_keyword_number(word);
  const int kind = entity_kind_of_keyword(keyword);

  // Every fault ends the line: the next line is read and 0 returned.
  auto fault = [&](const std::string& text) {
    input_fault(text, true);
    read_input_line_checked("End of COPY", 0, 1, 1, 1);
    return 0;
  };
  // A keyword of another sort is refused now; a word that is no keyword goes on to the test for
  // "cell" after the numbers, so a bad number is reported before a bad word.
  if (keyword > 0 && kind < 0)
    return fault(
        "Expecting keyword solution, mix, kinetics, reaction, reaction_pressure, "
        "reaction_temperature, equilibrium_phases, exchange, surface, gas_phase, or "
        "solid_solutions, or cell.");

  // The faults of the numbers name the word as written.
  int source;
  const int source_kind = copy_token_string(token, cursor);
  if (source_kind == empty_token)
    return fault("COPY: no source number follows \"" + word + "\".");
  if (source_kind != number_token || !whole_int_word(token, source))
    return fault("COPY: \"" + token + "\" is no source number; a source is a whole number.");
  // The token is reused for the target, so the source word is kept for the messages below.
  const std::string source_word = token;

  int first, last;
  const int target_kind = copy_token_string(token, cursor);
  if (target_kind == empty_token)
    return fault("COPY: no target number or range n-m follows the source \"" + source_word +
                 "\".");
  const count_word target = target_kind == number_token
                                ? read_range_word(token, first, last)
                                : count_word::not_integer;
  if (target == count_word::not_integer)
    return fault("COPY: \"" + token + "\" is neither a number nor a range of numbers n-m.");
  if (target == count_word::out_of_bounds) return fault(count_limit_message("COPY", token, 1));
  if (first < 0 || last < 0)
    return fault("COPY: \"" + token + "\": a target number must not be negative.");
  // A line copies one source to one number or range: a word after them
  // would be dropped unread.
  const std::string target_word = token;
  if (copy_token_string(token, cursor) != empty_token)
    return fault("COPY: \"" + token + "\" follows the target \"" + target_word +
                 "\"; a COPY line takes one source and one target number or range.");

  // "COPY solution 1 5-7" queues source 1 for targets 5 to 7 in the list of EK_SOLUTION.
  if (kind >= 0) {
    append_copy_request(read.copy_lists[kind], source, first, last);
  } else {
    string_tolower(word);
    // Compares just the first four letters, so "cells" passes too.
    if (word.compare(0, 4, "cell") != 0) return fault("Unknown input in COPY data block.");
    // These are the eleven kinds that entity_kind_of_keyword can return; a kind added there has to
    // be added here, or a cell copy leaves it out.
    for (const int each :
         {EK_SOLUTION, EK_PP_ASSEMBLAGE, EK_REACTION, EK_MIX, EK_EXCHANGE, EK_SURFACE,
          EK_TEMPERATURE, EK_PRESSURE, EK_GAS_PHASE, EK_KINETICS, EK_SS_ASSEMBLAGE})
      append_copy_request(read.copy_lists[each], source, first, last);
  }
  return read_input_line_checked("End of COPY", 0, 1, 1, 1);
}

// Carries out the deletions gathered in delete_list and then resets it, so that a later call does
// not repeat them. Returns 1 whether or not there was something to delete.
int Kestrim::apply_delete_request() {
  auto selections = delete_list.entity_selections();
  bool any = false;
  for (const NumberSelection* item : selections) any = any || item->given;
  if (!any) return 1;

  auto apply = [](const NumberSelection& item, auto& map) {
    if (!item.given) return;
    // A kind given without numbers is emptied entirely; with numbers, erasing one that is not in
    // the map does nothing.
    if (item.numbers.empty()) {
      map.clear();
      return;
    }
    for (int n : item.numbers) map.erase(n);
  };
  apply(delete_list.solution, entities.solutions);
  apply(delete_list.pp_assemblage, entities.pp_assemblages);
  apply(delete_list.exchange, entities.exchangers);
  apply(delete_list.surface, entities.surfaces);
  apply(delete_list.ss_assemblage, entities.ss_assemblages);
  apply(delete_list.gas_phase, entities.gas_phases);
  apply(delete_list.kinetics, entities.kinetics);
  apply(delete_list.mix, entities.mixes);
  apply(delete_list.reaction, entities.reactions);
  apply(delete_list.temperature, entities.temperatures);
  apply(delete_list.pressure, entities.pressures);
  delete_list.reset_items(false);
  return 1;
}

}  // namespace kestrim
