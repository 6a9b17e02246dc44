/*
 * Reads, writes, scales and adds up the data of one kinetic reactant. A table ties each option
 * name to a member or a reading function, and the same table gives the reader its list of known
 * names. The names put out by write_raw are all in that table, so a name changed in one place must
 * change in the other. Scaling and adding touch just the three amounts m, m0 and moles; formula,
 * tolerance, parameters and initial_moles stay as they are.
 */
#include "engine/classes/KineticsComp.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxKineticsComp::cxxKineticsComp(KSTR_io* io) : KSTR_base(io) {}

cxxKineticsComp::~cxxKineticsComp() = default;

namespace {

// The parameters are replaced only by a list that gives some: the first
// line that gives numbers empties them.
void read_kinetics_comp_parameters(cxxKineticsComp& reactant, RawLine& line) {
  // The numbers are collected apart first, so a line without numbers returns before the stored
  // parameters are touched.
  std::vector<double> found;
  line.reader.read_numbers(found, "Expected numeric value for d_params.");
  if (found.empty()) return;
  // The test must come before the mark: marked first, the old list would not be emptied. With 9
  // stored, a line giving 1 2 and a further one giving 3 leave 1 2 3.
  if (!line.reader.marked(line.option)) reactant.d_params.clear();
  line.reader.mark(line.option);
  reactant.d_params.insert(reactant.d_params.end(), found.begin(), found.end());
}

// write_raw puts the parameter values on lines below -d_params, so that option has to stay in
// force after its own line.
constexpr RawOption<cxxKineticsComp> kinetics_comp_raw_options[] = {
    raw_notice<cxxKineticsComp>("rate_name_not_used", "Rate_name ignored. Define in -comp.",
                                   RawNotice::parser_warning),
    raw_real("tol", &cxxKineticsComp::tol, "Expected numeric value for tol."),
    raw_real("m", &cxxKineticsComp::m, "Expected numeric value for m."),
    raw_real("m0", &cxxKineticsComp::m0, "Expected numeric value for m0."),
    raw_real("moles", &cxxKineticsComp::moles, "Expected numeric value for moles."),
    raw_list("namecoef", &cxxKineticsComp::namecoef,
                "Expected element name and molality for namecoef."),
    raw_custom<cxxKineticsComp>("d_params", read_kinetics_comp_parameters)
        .then(RawNext::same),
    raw_real("initial_moles", &cxxKineticsComp::initial_moles,
                "Expected numeric value for initial_moles."),
};

}  // namespace

// The list is built at the first call and shared by later ones, so the reference stays valid while
// the program runs.
const std::vector<std::string>& cxxKineticsComp::option_table() {
  static const std::vector<std::string> names = raw_option_names(kinetics_comp_raw_options);
  return names;
}

void cxxKineticsComp::accumulate(const cxxKineticsComp& other, double x) {
  // A reactant without a rate name counts as empty. Its m and m0 may still be the -1 of "not
  // given", and adding them with x = 0.5 would take 0.5 from each amount here.
  if (x == 0.0 || other.rate_name.empty()) return;
  m += x * other.m;
  m0 += x * other.m0;
  moles += x * other.moles;
}

void cxxKineticsComp::scale(double x) {
  m *= x;
  m0 *= x;
  moles *= x;
}

void cxxKineticsComp::write_raw(std::ostream& os, unsigned indent) const {
  // The precision stays set on the stream after the return.
  os.precision(14);
  const std::size_t width = option_width(3);
  const unsigned level = indent + 1;
  write_raw_line(os, level, "# KINETICS_MODIFY candidate identifiers #");
  write_option(os, level, "-tol", tol, width);
  write_option(os, level, "-m", m, width);
  write_option(os, level, "-m0", m0, width);
  write_raw_line(os, level, "-namecoef");
  namecoef.write_raw(os, level + 1);
  write_raw_line(os, level, "-d_params");
  write_value_rows(os, level + 1, d_params);
  write_raw_line(os, level, "# KineticsComp workspace variables #");
  write_option(os, level, "-moles", moles, width);
  write_option(os, level, "-initial_moles", initial_moles, width);
}

void cxxKineticsComp::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, option_table());
  // A line the reactant does not know ends it.
  read_raw_options(reader, *this, kinetics_comp_raw_options, check);
  // A reactant cut short before its amounts would keep the "not given" -1.
  reader.require_seen(check, {{"m", "M not defined for KineticsComp input."},
                              {"m0", "M0 not defined for KineticsComp input."},
                              {"moles", "Moles not defined for KineticsComp input."}});
}

}  // namespace kestrim
