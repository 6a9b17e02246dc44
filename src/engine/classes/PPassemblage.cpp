/*
 * Reads, writes, adds up and totals a set of phases kept in a map by name. Reading goes through an
 * option table, in which a component line hands over to a function that lets the phase read its
 * own lines. Adding another assemblage merges its phases and its element list but leaves
 * assemblage_totals alone, so sum_totals has to run afterwards when current totals are needed.
 */
#include "engine/classes/PPassemblage.h"

#include "engine/classes/Components.h"
#include "engine/classes/EngineServices.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"
#include "engine/base/records.h"

namespace kestrim {

cxxPPassemblage::cxxPPassemblage(KSTR_io* io) : cxxNumKeyword(io) {}

cxxPPassemblage::cxxPPassemblage(const std::map<int, cxxPPassemblage>& entities,
                                 const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  build_mixture(*this, n, entities, mix);
}

cxxPPassemblage::~cxxPPassemblage() = default;

namespace {

void read_assemblage_phase(cxxPPassemblage& assemblage, RawLine& line) {
  std::string name;
  if (!line.reader.read_word(name, "Expected string value for component name.")) return;
  // A phase named in another letter case is the stored phase: it is
  // modified under its key, not stored a second time.
  cxxPPassemblageComp fresh(assemblage.get_io());
  // fresh is the phase to use when none is stored under the name. The function passed below reads
  // into whichever component is chosen, so new and stored phases go through the same code.
  fresh.name = name;
  read_keyed_component(assemblage.pp_assemblage_comps, name, fresh,
                       [&](cxxPPassemblageComp& comp) {
                         comp.read_raw(line.parser(), line.check);
                       });
  // The phase has read lines of its own from the same parser. The line it stopped at must be
  // looked at again here, or the option after a phase, such as the next component, would be lost.
  line.reader.use_current_line(true);
}

constexpr RawOption<cxxPPassemblage> pp_assemblage_raw_options[] = {
    raw_list("eltlist", &cxxPPassemblage::eltList,
                "Expected element name and moles for totals."),
    raw_custom<cxxPPassemblage>("component", read_assemblage_phase),
    raw_bool("new_def", &cxxPPassemblage::new_def,
                "Expected boolean value for new_def in PPassemblage."),
    raw_list("assemblage_totals", &cxxPPassemblage::assemblage_totals,
                "Expected element name and molality for PPassemblage totals."),
};

}  // namespace

const std::vector<std::string>& cxxPPassemblage::option_table() {
  static const std::vector<std::string> names = raw_option_names(pp_assemblage_raw_options);
  return names;
}

// The pointer leads into the map and holds until that phase is erased. It is null when no name
// matches, whatever the letter case.
cxxPPassemblageComp* cxxPPassemblage::lookup_comp(const std::string& name) {
  auto found = find_key_nocase(pp_assemblage_comps, name);
  return found == pp_assemblage_comps.end() ? nullptr : &found->second;
}

std::set<std::string> cxxPPassemblage::phase_names(EngineServices& engine) const {
  std::set<std::string> names;
  for (const auto& [key, comp] : pp_assemblage_comps) {
    int index;
    // The name is taken from the phase record found, not from the component, so its spelling is
    // the record's. Phases that are not found are left out.
    if (const phase_record* phase = engine.find_phase_sorted(comp.name, index, 0))
      names.insert(phase->name);
  }
  return names;
}

void cxxPPassemblage::accumulate(const cxxPPassemblage& other, double x) {
  if (x == 0.0) return;
  // Adding an assemblage to itself would read values that the same walk is changing. The copy
  // keeps the original amounts, and as it is another object the call repeats just once.
  if (&other == this) {
    const cxxPPassemblage copy = other;
    accumulate(copy, x);
    return;
  }
  for (const auto& [key, comp] : other.pp_assemblage_comps) {
    cxxPPassemblageComp* same = nullptr;
    for (auto& [my_key, mine] : pp_assemblage_comps)
      if (mine.name == comp.name) {
        same = &mine;
        break;
      }
    if (same != nullptr) {
      same->accumulate(comp, x);
    } else {
      // A phase that is absent here enters as a copy scaled by x, so other stays unchanged and the
      // phase brings its remaining data with it.
      cxxPPassemblageComp scaled = comp;
      scaled.scale(x);
      pp_assemblage_comps[comp.name] = scaled;
    }
  }
  eltList.merge_scaled(other.eltList, x);
}

void cxxPPassemblage::sum_totals(EngineServices& engine) {
  // Clearing first keeps repeated calls from adding up.
  assemblage_totals.clear();
  for (auto& [key, comp] : pp_assemblage_comps) {
    // Each component must renew its own totals before they are merged in the next line.
    comp.sum_totals(engine);
    assemblage_totals.merge_scaled(comp.totals, 1.0);
  }
}

void cxxPPassemblage::write_raw(std::ostream& os, unsigned indent,
                                const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "EQUILIBRIUM_PHASES_RAW", n_out);
  // A dump is never a new definition.
  write_option(os, level, "-new_def", 0, width);
  for (const auto& [key, comp] : pp_assemblage_comps) {
    // The name has to stand on the component line, ahead of the phase's own lines, because the
    // reader needs it to choose the component they go into.
    write_option(os, level, "-component", comp.name, width);
    comp.write_raw(os, level + 1);
  }
  write_raw_line(os, level,
                 pad_right("-eltList", width) +
                     "# List of all elements in phases and alternate reactions");
  eltList.write_raw(os, level + 1);
  write_raw_line(os, level, "# PPassemblage workspace variables #");
  write_raw_line(os, level, "-assemblage_totals");
  assemblage_totals.write_raw(os, level);
}

void cxxPPassemblage::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  os << indentation(indent) << "<EQUILIBRIUM_PHASES \n";
  eltList.write_xml(os, indent + 1);
  os << indentation(indent + 1) << "<pure_phases \n";
  for (const auto& [key, comp] : pp_assemblage_comps) comp.write_xml(os, indent + 2);
}

void cxxPPassemblage::read_raw(CParser& parser, bool check) {
  // The number must be taken while the keyword line is still the current one, before the options
  // are read.
  parse_number_description(parser);
  // Cleared ahead of the options, so that a new_def line in the block can still set it.
  new_def = false;
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, pp_assemblage_raw_options, check,
                   {.unknown_block = "EQUILIBRIUM_PHASES_RAW"});
}

}  // namespace kestrim
