/*
 * Mixes, scales and sums the end members of one solid solution and carries it to and from raw
 * text. One option table drives the reading: read_raw passes it to the shared raw reader, and a
 * component line hands the parser on to the end member until that meets a line it does not know.
 * Mixing and scaling change the end members alone, so totals keeps its old content until
 * sum_totals runs again. The name is not written here; the assemblage writes it in front of these
 * lines.
 */
#include "engine/classes/SS.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxSS::cxxSS(KSTR_io* io) : KSTR_base(io) {}

cxxSS::~cxxSS() = default;

namespace {

// An end member named in another letter case is the stored one: it is
// modified, not doubled.
void read_solid_solution_member(cxxSS& ss, RawLine& line) {
  std::string comp_name;
  // Without a name no end member is read or stored.
  if (!line.reader.read_word(comp_name, "Expected string value for component name.")) return;
  cxxSScomp fresh(ss.get_io());
  fresh.name = comp_name;
  // The lookup decides the target: a stored end member is modified, so values its lines do not
  // mention stay, while fresh, which already carries its name, serves a name not found.
  read_component(ss.ss_comps, find_by_name(ss.ss_comps, comp_name, &cxxSScomp::name), fresh,
                 comp_name, &cxxSScomp::name,
                 [&](cxxSScomp& comp) { comp.read_raw(line.parser(), line.check); });
  line.reader.use_current_line(false);
}

// The four parameters of the excess free energy; a missing one is 0.
void read_solid_solution_parameters(cxxSS& ss, RawLine& line) {
  CParser& parser = line.parser();
  // The old values go first, so a short line cannot leave some of them mixed with new ones.
  ss.p.assign(4, 0.0);
  for (double& value : ss.p)
    if (!(parser.get_line_stream() >> value)) {
      // A failed extraction leaves the stream failed, so the values after it fail too: "-p 1.5 2"
      // gives 1.5, 2, 0, 0 and two errors. The reset also matters for a number out of range, where
      // the extraction may leave a huge value.
      value = 0.0;
      parser.write_error("Expected 4 parameters.");
    }
}

// "components" and "component" are one option. A data line continues only
// the totals: the other options end their list, but for the parameters and
// ss_in, which leave it open.
constexpr RawOption<cxxSS> ss_raw_options[] = {
    raw_notice<cxxSS>("ss_name", "-ss_name not used, defined in -solid_solution",
                         RawNotice::parser_warning),
    raw_real("total_moles", &cxxSS::total_moles, "Expected numeric value for total_moles."),
    raw_real("a0", &cxxSS::a0, "Expected numeric value for a0."),
    raw_real("a1", &cxxSS::a1, "Expected numeric value for a1."),
    raw_custom<cxxSS>("components", read_solid_solution_member),
    raw_bool("miscibility", &cxxSS::miscibility, "Expected boolean value for miscibility."),
    raw_bool("spinodal", &cxxSS::spinodal, "Expected boolean value for spinodal."),
    raw_real("tk", &cxxSS::tk, "Expected numeric value for tk."),
    raw_real("xb1", &cxxSS::xb1, "Expected numeric value for xb1."),
    raw_real("xb2", &cxxSS::xb2, "Expected numeric value for xb2."),
    raw_real("ag0", &cxxSS::ag0, "Expected numeric value for ag0."),
    raw_real("ag1", &cxxSS::ag1, "Expected numeric value for ag1."),
    raw_custom<cxxSS>("component", read_solid_solution_member),
    raw_integer("input_case", &cxxSS::input_case,
                   "Expected integer value for parameter type.", -1),
    raw_custom<cxxSS>("p", read_solid_solution_parameters).then(RawNext::unchanged),
    raw_bool("ss_in", &cxxSS::ss_in, "Expected boolean value for ss_in.")
        .then(RawNext::unchanged),
    raw_list("totals", &cxxSS::totals, "Expected element name and molality for cxxSS totals."),
    raw_real("dn", &cxxSS::dn, "Expected numeric value for dn."),
};

}  // namespace

const std::vector<std::string>& cxxSS::option_table() {
  // Built once, from the table that read_raw uses, so names and handlers cannot drift apart.
  static const std::vector<std::string> names = raw_option_names(ss_raw_options);
  return names;
}

// An end member in both adds up: 2 mol here and 4 mol in other with x = 0.5 give 4 mol. Parameters
// such as p, a0 and tk are not mixed; this solid solution keeps its own.
void cxxSS::accumulate(const cxxSS& other, double x) {
  if (x == 0.0 || other.name.empty()) return;
  const cxxSS added = other;  // other may be this solid solution
  for (const cxxSScomp& comp : added.ss_comps) {
    // The pointer must not be kept beyond this pass, because a later push_back may move the
    // elements of ss_comps.
    if (cxxSScomp* same = find_by_name(ss_comps, comp.name, &cxxSScomp::name)) {
      same->moles += x * comp.moles;
      same->initial_moles += x * comp.initial_moles;
      same->init_moles += x * comp.init_moles;
      same->delta += x * comp.delta;
    } else {
      ss_comps.push_back(comp);
      ss_comps.back().scale(x);
    }
  }
}

void cxxSS::scale(double x) {
  for (cxxSScomp& comp : ss_comps) {
    comp.scale(x);
    // The end member's own scale leaves init_moles alone, so it is multiplied here.
    comp.init_moles *= x;
  }
}

void cxxSS::sum_totals(EngineServices& engine) {
  // Without the clear a second call would add the same elements again.
  totals.clear();
  for (const cxxSScomp& comp : ss_comps)
    add_phase_elements(totals, engine, comp.name, comp.moles);
}

void cxxSS::write_raw(std::ostream& os, unsigned indent) const {
  // The precision stays set on the caller's stream after the return.
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# SOLID_SOLUTION_MODIFY candidate identifiers #");
  for (const cxxSScomp& comp : ss_comps) {
    write_option(os, indent, "-component", comp.name, width);
    // The end member adds a level itself, so its lines stand two levels deeper than its -component
    // line.
    comp.write_raw(os, indent + 1);
  }
  write_raw_line(os, indent,
                 "# SOLID_SOLUTION_MODIFY candidate identifiers with new_def=true #");
  write_option(os, indent, "-tk", tk, width);
  write_option(os, indent, "-input_case", input_case, width);
  os << indentation(indent) << "-p\t\t\t              ";
  // Four numbers are written whatever the length of p, because the reader reports an error for
  // each one missing: a p of 1.5 and 2 becomes 1.5, 2, 0, 0.
  for (std::size_t i = 0; i < 4; ++i)
    os << (i > 0 ? "\t" : "") << (i < p.size() ? p[i] : 0.0);
  os << "\n";
  write_raw_line(os, indent, "# solid solution workspace variables #");
  write_option(os, indent, "-ag0", ag0, width);
  write_option(os, indent, "-ag1", ag1, width);
  write_option(os, indent, "-a0", a0, width);
  write_option(os, indent, "-a1", a1, width);
  write_option(os, indent, "-xb1", xb1, width);
  write_option(os, indent, "-xb2", xb2, width);
  write_option(os, indent, "-miscibility", miscibility, width);
  write_option(os, indent, "-spinodal", spinodal, width);
  write_option(os, indent, "-ss_in", ss_in, width);
  write_option(os, indent, "-total_moles", total_moles, width);
  // End members have a dn option too. This line is not read into the last of them, because -tk,
  // which they do not know, comes first.
  write_option(os, indent, "-dn", dn, width);
  write_raw_line(os, indent, pad_right("-totals", width));
  totals.write_raw(os, indent + 1);
}

void cxxSS::read_raw(CParser& parser, bool check) {
  // Pads p without touching the values it has, so a block without -p keeps the stored parameters.
  if (p.size() < 4) p.resize(4, 0.0);
  RawReader reader(parser, option_table());
  // A line the solid solution does not know ends it.
  read_raw_options(reader, *this, ss_raw_options, check, {.after_option = RawNext::none});
}

}  // namespace kestrim
