/*
 * Holds the solid solutions of a cell in a map by name and applies mixing, summing and raw input
 * and output to each of them through cxxSS. Reading is nested: the assemblage reads a
 * -solid_solution line, the solid solution takes over until a line it does not know, and that line
 * comes back to the assemblage. Mixing does not update totals, so sum_totals has to run before
 * they are used.
 */
#include "engine/classes/SSassemblage.h"

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxSSassemblage::cxxSSassemblage(KSTR_io* io) : cxxNumKeyword(io) {}

cxxSSassemblage::cxxSSassemblage(const std::map<int, cxxSSassemblage>& entities,
                                 const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  // The flag is cleared after the mixing, so the result does not depend on what build_mixture
  // leaves in it.
  build_mixture(*this, n, entities, mix);
  new_def = false;
}

cxxSSassemblage::~cxxSSassemblage() = default;

namespace {

// The name is read even when it is missing: the error is reported and an
// unnamed solid solution read.
void read_assemblage_solid_solution(cxxSSassemblage& assemblage, RawLine& line) {
  std::string name;
  line.reader.read_word(name, "Expected string value for solid solution name.");
  // A solid solution named in another letter case is the stored one: it is
  // modified under its name, not stored a second time.
  cxxSS fresh(assemblage.get_io());
  fresh.name = name;
  read_keyed_component(assemblage.ss_map, name, fresh,
                       [&](cxxSS& ss) { ss.read_raw(line.parser(), line.check); });
  // The line that ended the solid solution is still unhandled, for example the next
  // -solid_solution or -new_def, so the reader has to look at it again instead of fetching
  // another.
  line.reader.use_current_line(true);
}

// None of these names is an option of cxxSS, so each of them ends the solid solution being read.
// That is why the sum has a name other than -totals.
constexpr RawOption<cxxSSassemblage> ss_assemblage_raw_options[] = {
    raw_custom<cxxSSassemblage>("solid_solution", read_assemblage_solid_solution),
    raw_list("ssassemblage_totals", &cxxSSassemblage::totals,
                "Expected element name and molality for SSassemblage totals."),
    raw_flag("new_def", &cxxSSassemblage::new_def, "Expected 0/1 for new_def."),
};

}  // namespace

const std::vector<std::string>& cxxSSassemblage::option_table() {
  static const std::vector<std::string> names = raw_option_names(ss_assemblage_raw_options);
  return names;
}

void cxxSSassemblage::accumulate(const cxxSSassemblage& other, double x) {
  if (x == 0.0) return;
  // Mixing with itself reads from a copy, so the amounts added are those from before the call; the
  // inner call gets a different object and does not recurse again.
  if (&other == this) {
    const cxxSSassemblage copy = other;
    accumulate(copy, x);
    return;
  }
  for (const auto& [name, ss] : other.ss_map) {
    // The match is exact here, unlike that of end members: names that differ in letter case stay
    // two solid solutions.
    auto mine = ss_map.find(name);
    if (mine != ss_map.end()) {
      mine->second.accumulate(ss, x);
    } else {
      // A new one brings its parameters along unchanged and only its end members are scaled: 8 mol
      // with x = 0.25 are stored as 2 mol.
      cxxSS scaled = ss;
      scaled.scale(x);
      ss_map.emplace(name, scaled);
    }
  }
}

// The pointers lead into ss_map, so changes through them reach the assemblage. Adding entries
// leaves them valid; erasing an entry or assigning the map does not.
std::vector<cxxSS*> cxxSSassemblage::Vectorize() {
  std::vector<cxxSS*> solid_solutions;
  for (auto& [name, ss] : ss_map) solid_solutions.push_back(&ss);
  return solid_solutions;
}

void cxxSSassemblage::sum_totals(EngineServices& engine) {
  totals.clear();
  for (auto& [name, ss] : ss_map) {
    // Has to come before the merge, which would otherwise add totals from before the last change
    // of amounts.
    ss.sum_totals(engine);
    totals.merge_scaled(ss.totals, 1.0);
  }
}

void cxxSSassemblage::write_raw(std::ostream& os, unsigned indent,
                                const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "SOLID_SOLUTIONS_RAW", n_out);
  write_raw_line(os, level, "# SOLID_SOLUTION_MODIFY candidate identifiers #");
  for (const auto& [name, ss] : ss_map) {
    write_option(os, level, "-solid_solution", name, width);
    ss.write_raw(os, level + 1);
  }
  write_raw_line(os, level, "# SOLID_SOLUTION candidate identifiers with new_def=true #");
  write_option(os, level, "-new_def", new_def, width);
  write_raw_line(os, level, "# solid solution workspace variables #");
  write_raw_line(os, level, pad_right("-SSassemblage_totals", width));
  totals.write_raw(os, level + 1);
}

void cxxSSassemblage::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  // A block without -new_def therefore clears the flag, while the solid solutions already stored
  // stay and can be modified.
  new_def = false;
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, ss_assemblage_raw_options, check,
                   {.unknown_block = "SOLID_SOLUTIONS_RAW or SOLID_SOLUTIONS_MODIFY"});
}

}  // namespace kestrim
