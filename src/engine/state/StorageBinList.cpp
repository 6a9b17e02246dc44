// The DELETE and DUMP selections.

#include "engine/state/StorageBinList.h"

#include <vector>

#include "engine/base/text_utils.h"
#include "engine/classes/Parser.h"
#include "engine/classes/SelectionOptions.h"

namespace kestrim {

namespace {

// Reads the options of a DELETE or DUMP block. select(option) gives the
// selection an option fills (null for options act() handles); act(option)
// handles the other options.
template <class Select, class Act>
bool read_selection_block(CParser& parser, const std::vector<std::string>& options,
                          const char* block, Select select, Act act) {
  int option = CParser::option_none;
  for (;;) {
    CParser::StreamPos pos;
    int read_option = parser.get_option(options, pos);
    if (read_option == CParser::option_end_of_input || read_option == CParser::option_keyword)
      return true;
    if (read_option != CParser::option_none) option = read_option;
    if (read_option == CParser::option_unknown || option == CParser::option_none) {
      parser.write_error(std::string("Unknown input reading ") + block + " definition.");
      parser.write_error(parser.get_raw_line());
      parser.count_input_error();
      return false;
    }
    act(option, select(option));
  }
}

}  // namespace

void StorageBinList::apply_cells(const NumberSelection& cells) {
  for (NumberSelection* item : entity_selections()) {
    if (item->given && item->numbers.empty()) continue;  // already everything
    item->given = true;
    item->numbers.insert(cells.numbers.begin(), cells.numbers.end());
  }
}

bool StorageBinList::read(CParser& parser) {
  cell = NumberSelection();
  NumberSelection* by_option[] = {&solution, &pp_assemblage, &pp_assemblage, &exchange,
                                  &surface, &ss_assemblage, &ss_assemblage, &ss_assemblage,
                                  &gas_phase, &kinetics, &mix, &reaction, &temperature,
                                  nullptr /* all */, &cell, &cell, &temperature, &pressure,
                                  &pressure};
  bool result = read_selection_block(
      parser, storage_bin_list_options(), "DELETE",
      [&](int option) { return by_option[option]; },
      [&](int option, NumberSelection* selection) {
        if (selection == nullptr) {
          if (option == 13) reset_items(true);
          return;
        }
        read_selection_tokens(parser, *selection, true);
      });
  if (cell.given) {
    if (cell.numbers.empty())
      reset_items(true);
    else
      apply_cells(cell);
  }
  return result;
}

bool dumper::read(CParser& parser) {
  dump_requested = true;
  StorageBinList& l = list;
  NumberSelection* by_option[] = {
      nullptr,        nullptr,        nullptr,         nullptr,        nullptr,
      &l.solution,    &l.solution,    &l.pp_assemblage, &l.pp_assemblage, &l.pp_assemblage,
      &l.pp_assemblage, &l.exchange,  &l.surface,      &l.ss_assemblage, &l.ss_assemblage,
      &l.ss_assemblage, &l.gas_phase, &l.gas_phase,    &l.kinetics,    &l.mix,
      &l.reaction,    &l.reaction,    &l.temperature,  &l.temperature, &l.temperature,
      &l.pressure,    &l.pressure,    &l.pressure};
  bool selection_replaced = false;
  return read_selection_block(
      parser, dumper_options(), "DUMP", [&](int option) { return by_option[option]; },
      [&](int option, NumberSelection* selection) {
        if (option > 1 && !selection_replaced) {
          reset_items(false);
          selection_replaced = true;
        }
        switch (option) {
          case 0: {  // file
            std::string rest;
            std::getline(parser.get_line_stream(), rest);
            trim_string(rest);
            file_name = rest.empty() ? "dump.out" : rest;
            return;
          }
          case 1: {  // append
            std::string word;
            parser.get_line_stream() >> word;
            append = word.empty() || (word[0] != 'f' && word[0] != 'F');
            return;
          }
          case 2:  // all
            reset_items(true);
            return;
          case 3:
          case 4: {  // cell, cells
            NumberSelection cells;
            read_selection_tokens(parser, cells, false);
            l.apply_cells(cells);
            return;
          }
          default:
            read_selection_tokens(parser, *selection, false);
        }
      });
}

}  // namespace kestrim
