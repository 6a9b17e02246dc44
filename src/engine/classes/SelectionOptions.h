// The option tables of the DELETE and DUMP blocks. The index of an entry is
// the option number their readers switch on; the order decides which entry an
// abbreviation selects.
#pragma once

#include <string>
#include <vector>

namespace kestrim {

// DELETE (StorageBinList): 19 entries.
const std::vector<std::string>& storage_bin_list_options();
// DUMP (dumper): 28 entries.
const std::vector<std::string>& dumper_options();

}  // namespace kestrim
