// Selections of numbered entities by kind, for the DELETE and DUMP blocks.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/state/RunCells.h"

namespace kestrim {

// The option names of the DELETE and DUMP blocks, in the order that decides
// which option an abbreviation selects.
const std::vector<std::string>& storage_bin_list_options();
const std::vector<std::string>& dumper_options();

class StorageBinList : public KSTR_base {
 public:
  explicit StorageBinList(KSTR_io* io = nullptr) : KSTR_base(io) {}
  ~StorageBinList() override = default;
  StorageBinList(const StorageBinList&) = default;
  StorageBinList& operator=(const StorageBinList&) = default;

  // Every entity selection (not the cell selection) emptied, given = flag.
  void reset_items(bool flag) {
    for (NumberSelection* item : entity_selections()) {
      item->numbers.clear();
      item->given = flag;
    }
  }
  // Reads a DELETE block: true at a keyword or the end of input, false after
  // a line it cannot read.
  bool read(CParser& parser);
  // Every number of cells goes into every entity selection that does not
  // already select everything of its kind.
  void apply_cells(const NumberSelection& cells);
  // The eleven entity selections, in the order of the members below.
  std::array<NumberSelection*, 11> entity_selections() {
    return {&solution, &pp_assemblage, &exchange, &surface, &ss_assemblage, &gas_phase,
            &kinetics, &mix, &reaction, &temperature, &pressure};
  }

  NumberSelection solution;
  NumberSelection pp_assemblage;
  NumberSelection exchange;
  NumberSelection surface;
  NumberSelection ss_assemblage;
  NumberSelection gas_phase;
  NumberSelection kinetics;
  NumberSelection mix;
  NumberSelection reaction;
  NumberSelection temperature;
  NumberSelection pressure;
  NumberSelection cell;  // cell numbers applied to every kind
};

// The DUMP settings: file, append switch, request flag and selection.
class dumper : public KSTR_base {
 public:
  explicit dumper(KSTR_io* io = nullptr) : KSTR_base(io) {}
  ~dumper() override = default;
  dumper(const dumper&) = default;
  dumper& operator=(const dumper&) = default;

  void reset_items(bool flag) { list.reset_items(flag); }
  // Reads a DUMP block, as StorageBinList::read.
  bool read(CParser& parser);
  // Whether any entity selection is given.
  bool has_selection() {
    for (NumberSelection* item : list.entity_selections())
      if (item->given) return true;
    return false;
  }

  std::string file_name = "dump.out";
  bool append = false;
  bool dump_requested = false;
  int blocks_read = 0;  // DUMP blocks read, written or not
  StorageBinList list;
};

}  // namespace kestrim
