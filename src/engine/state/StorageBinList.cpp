// The DELETE and DUMP selections.

#include "engine/state/StorageBinList.h"

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/classes/Parser.h"

namespace kestrim {

namespace {

// An option of DELETE and the selection its numbers fill; "all" fills none
// and selects every number of every kind.
struct DeleteOption {
  const char* name;
  // A pointer to member, so one constant table serves whichever StorageBinList object is being
  // read.
  NumberSelection StorageBinList::*selection;
};

// The readers use an option's position among the names as an index into this table, so names and
// entries must keep the same order. Several words may share one selection: numbers after
// "solid_solution" and "ss_assemblage" end up in the same set.
constexpr DeleteOption delete_options[] = {
    {"solution", &StorageBinList::solution},
    {"pp_assemblage", &StorageBinList::pp_assemblage},
    {"equilibrium_phases", &StorageBinList::pp_assemblage},
    {"exchange", &StorageBinList::exchange},
    {"surface", &StorageBinList::surface},
    {"ss_assemblage", &StorageBinList::ss_assemblage},
    {"solid_solution", &StorageBinList::ss_assemblage},
    {"solid_solutions", &StorageBinList::ss_assemblage},
    {"gas_phase", &StorageBinList::gas_phase},
    {"kinetics", &StorageBinList::kinetics},
    {"mix", &StorageBinList::mix},
    {"reaction", &StorageBinList::reaction},
    {"temperature", &StorageBinList::temperature},
    {"all", nullptr},
    {"cell", &StorageBinList::cell},
    {"cells", &StorageBinList::cell},
    {"reaction_temperature", &StorageBinList::temperature},
    {"pressure", &StorageBinList::pressure},
    {"reaction_pressure", &StorageBinList::pressure},
};

// What an option of DUMP does.
enum class DumpAction {
  file,       // names the file (the rest of the line; "dump.out" when empty)
  append,     // appends to the file unless the word starts with f or F
  all,        // selects every number of every kind
  cells,      // the numbers go into every kind's selection
  selection,  // the numbers go into the option's selection
};

struct DumpOption {
  const char* name;
  DumpAction action;
  // Stays null for the other actions; only DumpAction::selection dereferences it, so an entry with
  // that action must set it, as dump_selection does.
  NumberSelection StorageBinList::*selection = nullptr;
};

constexpr DumpOption dump_selection(const char* name, NumberSelection StorageBinList::*selection) {
  return {name, DumpAction::selection, selection};
}

constexpr DumpOption dump_options[] = {
    {"file", DumpAction::file},
    {"append", DumpAction::append},
    {"all", DumpAction::all},
    {"cell", DumpAction::cells},
    {"cells", DumpAction::cells},
    dump_selection("solution", &StorageBinList::solution),
    dump_selection("solutions", &StorageBinList::solution),
    dump_selection("pp_assemblage", &StorageBinList::pp_assemblage),
    dump_selection("pp_assemblages", &StorageBinList::pp_assemblage),
    dump_selection("equilibrium_phase", &StorageBinList::pp_assemblage),
    dump_selection("equilibrium_phases", &StorageBinList::pp_assemblage),
    dump_selection("exchange", &StorageBinList::exchange),
    dump_selection("surface", &StorageBinList::surface),
    dump_selection("ss_assemblage", &StorageBinList::ss_assemblage),
    dump_selection("solid_solution", &StorageBinList::ss_assemblage),
    dump_selection("solid_solutions", &StorageBinList::ss_assemblage),
    dump_selection("gas_phase", &StorageBinList::gas_phase),
    dump_selection("gas_phases", &StorageBinList::gas_phase),
    dump_selection("kinetics", &StorageBinList::kinetics),
    dump_selection("mix", &StorageBinList::mix),
    dump_selection("reaction", &StorageBinList::reaction),
    dump_selection("reactions", &StorageBinList::reaction),
    dump_selection("temperature", &StorageBinList::temperature),
    dump_selection("reaction_temperature", &StorageBinList::temperature),
    dump_selection("reaction_temperatures", &StorageBinList::temperature),
    dump_selection("pressure", &StorageBinList::pressure),
    dump_selection("reaction_pressure", &StorageBinList::pressure),
    dump_selection("reaction_pressures", &StorageBinList::pressure),
};

// Works for both option tables, since it needs only a name member, and takes the array by
// reference so that its length is known. Building the names from the table itself keeps each name
// at the index of its entry.
template <class Option, std::size_t N>
std::vector<std::string> selection_option_names(const Option (&table)[N]) {
  std::vector<std::string> names;
  for (const Option& entry : table) names.emplace_back(entry.name);
  return names;
}

}  // namespace

const std::vector<std::string>& storage_bin_list_options() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = selection_option_names(delete_options);
  return names;
}

const std::vector<std::string>& dumper_options() {
  static const std::vector<std::string> names = selection_option_names(dump_options);
  return names;
}

void StorageBinList::apply_cells(const NumberSelection& cells) {
  for (NumberSelection* item : entity_selections()) {
    // A selection given without numbers stands for everything, and inserting numbers would narrow
    // it to those. With cells 1-3, such a kind stays as it is, a kind holding 5 becomes 1, 2, 3,
    // 5, and a kind not given yet becomes 1, 2, 3.
    if (item->given && item->numbers.empty()) continue;  // already everything
    item->given = true;
    item->numbers.insert(cells.numbers.begin(), cells.numbers.end());
  }
}

bool StorageBinList::read(CParser& parser) {
  // Starts empty so that the cells of an earlier block are not applied a second time.
  cell = NumberSelection();
  bool result =
      read_selection_options(parser, storage_bin_list_options(), "DELETE", [&](int option) {
        // The numbers for "cell" are only collected here, like those of any other option; they
        // reach the other kinds after the block has been read. Reading stops at a bad token, so "1
        // x 3" selects 1 but not 3.
        NumberSelection StorageBinList::*selection = delete_options[option].selection;
        if (selection == nullptr)
          reset_items(true);
        else
          read_selection_tokens(parser, this->*selection, true,
                                std::string("DELETE -") + delete_options[option].name);
      });
  // Runs even when the block ended at a line it could not read, so cells collected before that
  // line still count. Cells given without numbers select everything; when every number was
  // refused, given is still false and nothing is applied.
  if (cell.given) {
    if (cell.numbers.empty())
      reset_items(true);
    else
      apply_cells(cell);
  }
  return result;
}

bool dumper::read(CParser& parser) {
  // Both marks are set before any option is read, so they hold for an empty block and for one that
  // fails as well.
  dump_requested = true;
  ++blocks_read;
  // The first option that selects replaces the selection of an earlier DUMP.
  bool selection_replaced = false;
  return read_selection_options(parser, dumper_options(), "DUMP", [&](int option) {
    const DumpOption& entry = dump_options[option];
    // File and append leave the selection alone, so a block with only those two changes where an
    // earlier selection is written and not what it holds. Later selecting options of the same
    // block add to the first: solution 1 followed by surface 2 keeps both.
    if (entry.action != DumpAction::file && entry.action != DumpAction::append &&
        !selection_replaced) {
      reset_items(false);
      selection_replaced = true;
    }
    switch (entry.action) {
      case DumpAction::file: {
        std::string rest;
        // Takes the whole rest of the line and not one word, so a file name may contain spaces;
        // only those around it are trimmed.
        std::getline(parser.get_line_stream(), rest);
        trim_string(rest);
        file_name = rest.empty() ? "dump.out" : rest;
        return;
      }
      case DumpAction::append: {
        std::string word;
        parser.get_line_stream() >> word;
        // Only the first letter decides: "false" and "F" turn appending off, while no word at all,
        // "true" and even "no" turn it on.
        append = word.empty() || (word[0] != 'f' && word[0] != 'F');
        return;
      }
      case DumpAction::all:
        reset_items(true);
        return;
      case DumpAction::cells: {
        // A fresh selection for each line, merged into every kind at once instead of after the
        // block as DELETE does. Reading goes on past a bad token, so "1 x 3" gives 1 and 3.
        NumberSelection cells;
        read_selection_tokens(parser, cells, false, "DUMP -cells");
        list.apply_cells(cells);
        return;
      }
      case DumpAction::selection:
        read_selection_tokens(parser, list.*entry.selection, false,
                              std::string("DUMP -") + entry.name);
        return;
    }
  });
}

}  // namespace kestrim
