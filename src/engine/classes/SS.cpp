#include "engine/classes/SS.h"

#include "engine/classes/Components.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The numbers of a solid solution.
const NumberMember<cxxSS> ss_numbers[] = {
    {1, &cxxSS::total_moles, "Expected numeric value for total_moles."},
    {2, &cxxSS::a0, "Expected numeric value for a0."},
    {3, &cxxSS::a1, "Expected numeric value for a1."},
    {7, &cxxSS::tk, "Expected numeric value for tk."},
    {8, &cxxSS::xb1, "Expected numeric value for xb1."},
    {9, &cxxSS::xb2, "Expected numeric value for xb2."},
    {10, &cxxSS::ag0, "Expected numeric value for ag0."},
    {11, &cxxSS::ag1, "Expected numeric value for ag1."},
    {17, &cxxSS::dn, "Expected numeric value for dn."},
};

struct FlagOption {
  int option;
  bool cxxSS::*field;
  const char* word;
};

const FlagOption flag_options[] = {
    {5, &cxxSS::miscibility, "miscibility"},
    {6, &cxxSS::spinodal, "spinodal"},
    {15, &cxxSS::ss_in, "ss_in"},
};

}  // namespace

cxxSS::cxxSS(KSTR_io* io) : KSTR_base(io) {}

cxxSS::~cxxSS() = default;

const std::vector<std::string>& cxxSS::option_table() {
  static const std::vector<std::string> table = {
      "ss_name", "total_moles", "a0",  "a1",  "components", "miscibility",
      "spinodal", "tk",         "xb1", "xb2", "ag0",        "ag1",
      "component", "input_case", "p",  "ss_in", "totals",   "dn"};
  return table;
}

void cxxSS::accumulate(const cxxSS& other, double x) {
  if (x == 0.0 || other.name.empty()) return;
  const cxxSS added = other;  // other may be this solid solution
  for (const cxxSScomp& comp : added.ss_comps) {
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
    comp.init_moles *= x;
  }
}

void cxxSS::sum_totals(EngineServices& engine) {
  totals.clear();
  for (const cxxSScomp& comp : ss_comps)
    add_phase_elements(totals, engine, comp.name, comp.moles);
}

void cxxSS::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::size_t width = option_width(2);
  write_raw_line(os, indent, "# SOLID_SOLUTION_MODIFY candidate identifiers #");
  for (const cxxSScomp& comp : ss_comps) {
    write_option(os, indent, "-component", comp.name, width);
    comp.write_raw(os, indent + 1);
  }
  write_raw_line(os, indent,
                 "# SOLID_SOLUTION_MODIFY candidate identifiers with new_def=true #");
  write_option(os, indent, "-tk", tk, width);
  write_option(os, indent, "-input_case", input_case, width);
  os << indentation(indent) << "-p\t\t\t              ";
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
  write_option(os, indent, "-dn", dn, width);
  write_raw_line(os, indent, pad_right("-totals", width));
  totals.write_raw(os, indent + 1);
}

void cxxSS::read_raw(CParser& parser, bool check) {
  if (p.size() < 4) p.resize(4, 0.0);
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    // A data line continues only the totals.
    if (option != 14 && option != 15 && option != 16)
      reader.continue_with(CParser::option_unknown);
    switch (option) {
      case 0:
        parser.write_warning("-ss_name not used, defined in -solid_solution");
        break;
      case 4:
      case 12: {
        std::string comp_name;
        if (!reader.read_word(comp_name, "Expected string value for component name."))
          break;
        // An end member named in another letter case is the stored one: it
        // is modified, not doubled.
        cxxSScomp fresh(Io);
        fresh.name = comp_name;
        read_component(ss_comps, find_by_name(ss_comps, comp_name, &cxxSScomp::name), fresh,
                       comp_name, &cxxSScomp::name,
                       [&](cxxSScomp& comp) { comp.read_raw(parser, check); });
        reader.use_current_line(false);
        break;
      }
      case 13:
        reader.read_int(input_case, -1, "Expected integer value for parameter type.");
        break;
      case 14:
        p.assign(4, 0.0);
        for (double& value : p)
          if (!(parser.get_line_stream() >> value)) {
            value = 0.0;
            parser.write_error("Expected 4 parameters.");
          }
        break;
      case 16:
        reader.read_list_entry(totals, option,
                               "Expected element name and molality for cxxSS totals.");
        break;
      default:
        if (const auto* number = find_option_entry(ss_numbers, option)) {
          reader.read_double(this->*(number->field), 0.0, number->message);
        } else if (const FlagOption* flag = find_option_entry(flag_options, option)) {
          reader.read_bool(this->*(flag->field),
                           std::string("Expected boolean value for ") + flag->word + ".");
        } else {  // a line the solid solution does not know ends it
          reader.finish();
        }
        break;
    }
  }
}

}  // namespace kestrim
