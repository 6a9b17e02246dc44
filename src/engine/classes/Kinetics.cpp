/*
 * Holds the reactants, time steps and integration settings of one kinetics block, mixes blocks,
 * works out the time of a reaction step, and writes and reads the block in raw form. The state
 * left by the last integration (last step, Jacobian and rates) is written and read with the
 * settings, so a block read back can carry it on. Lists may run over several lines; the reader's
 * mark for an option tells the first line, which replaces the old values, from later ones, which
 * append.
 */
#include "engine/classes/Kinetics.h"

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxKinetics::cxxKinetics(KSTR_io* io) : cxxNumKeyword(io) {}

cxxKinetics::cxxKinetics(const std::map<int, cxxKinetics>& entities, const cxxMix& mix,
                         int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  build_mixture(*this, n, entities, mix);
}

cxxKinetics::~cxxKinetics() = default;

namespace {

void read_kinetics_reactant(cxxKinetics& kinetics, RawLine& line) {
  std::string name;
  if (!line.reader.read_word(name, "Expected string value for component name.")) return;
  cxxKineticsComp fresh(kinetics.get_io());
  fresh.rate_name = name;
  // The search ignores letter case, so a block may name an existing reactant in another spelling.
  // Unlike the gas phase, the block hands its own check setting on to the component.
  read_component(kinetics.kinetics_comps, kinetics.lookup_comp(name), fresh, name,
                 &cxxKineticsComp::rate_name,
                 [&](cxxKineticsComp& comp) { comp.read_raw(line.parser(), line.check); });
  line.reader.use_current_line(true);
}

// The steps are replaced only by a list that gives some: the first line
// that gives numbers empties them.
void read_kinetics_steps(cxxKinetics& kinetics, RawLine& line) {
  std::vector<double> found;
  line.reader.read_numbers(found, "Expected numeric value for steps.");
  // write_raw puts -steps alone on its line with the values below. That first line has no numbers,
  // so it returns before the mark is set and the old steps stay. With {100} held, the lines
  // "-steps", "10 20" and "30" give {10, 20, 30}: the second line clears and marks, the third only
  // appends.
  if (found.empty()) return;
  if (!line.reader.marked(line.option)) kinetics.steps.clear();
  line.reader.mark(line.option);
  kinetics.steps.insert(kinetics.steps.end(), found.begin(), found.end());
}

// The Jacobian kept from the last integration: the values of one block,
// column by column over as many lines as it takes.
void read_kinetics_jacobian(cxxKinetics& kinetics, RawLine& line) {
  std::vector<double> found;
  line.reader.read_numbers(found, "Expected numeric value for jacobian.");
  // There is no early return for an empty line here, so -jacobian without values empties the
  // matrix. Later lines find the mark and append.
  if (!line.reader.marked(line.option)) kinetics.jacobian.clear();
  line.reader.mark(line.option);
  kinetics.jacobian.insert(kinetics.jacobian.end(), found.begin(), found.end());
}

// The rates of the last folded step: the values of one block, over as
// many lines as it takes.
void read_kinetics_fold_rates(cxxKinetics& kinetics, RawLine& line) {
  std::vector<double> found;
  line.reader.read_numbers(found, "Expected numeric value for fold_rates.");
  // As with the Jacobian, the option alone is enough to empty the old rates.
  if (!line.reader.marked(line.option)) kinetics.fold_rates.clear();
  line.reader.mark(line.option);
  kinetics.fold_rates.insert(kinetics.fold_rates.end(), found.begin(), found.end());
}

// "equalincrements" and "equal_increments" are one option; the last step is
// absent from blocks written before it was kept (0 then).
constexpr RawOption<cxxKinetics> kinetics_raw_options[] = {
    raw_real("step_divide", &cxxKinetics::step_divide,
                "Expected numeric value for step_divide.", 1.0),
    raw_integer("rk", &cxxKinetics::rk, "Expected integer value for rk.", 3),
    raw_integer("bad_step_max", &cxxKinetics::bad_step_max,
                   "Expected integer value for bad_step_max.", 500),
    raw_bool("use_cvode", &cxxKinetics::use_cvode, "Expected boolean value for use_cvode."),
    raw_custom<cxxKinetics>("component", read_kinetics_reactant),
    raw_list("totals", &cxxKinetics::totals,
                "Expected element name and molality for KineticsComp totals."),
    raw_custom<cxxKinetics>("steps", read_kinetics_steps).then(RawNext::same),
    raw_integer("cvode_steps", &cxxKinetics::cvode_steps,
                   "Expected integer value for cvode_steps.", 100),
    raw_integer("cvode_order", &cxxKinetics::cvode_order,
                   "Expected integer value for cvode_order.", 5),
    raw_bool("equalincrements", &cxxKinetics::equal_increments,
                "Expected boolean value for equalIncrements."),
    raw_count("count", &cxxKinetics::count, "Expected integer value for count."),
    raw_bool("equal_increments", &cxxKinetics::equal_increments,
                "Expected boolean value for equalIncrements."),
    raw_real("last_step", &cxxKinetics::last_step, "Expected numeric value for last_step."),
    raw_custom<cxxKinetics>("jacobian", read_kinetics_jacobian).then(RawNext::same),
    raw_custom<cxxKinetics>("fold_rates", read_kinetics_fold_rates).then(RawNext::same),
};

}  // namespace

const std::vector<std::string>& cxxKinetics::option_table() {
  static const std::vector<std::string> names = raw_option_names(kinetics_raw_options);
  return names;
}

void cxxKinetics::accumulate(const cxxKinetics& other, double x) {
  // This also keeps a block with fraction 0 from imposing its steps and settings on the result.
  if (x == 0.0) return;
  if (&other == this) {
    // Adding a block to itself would read reactants while they are being changed. The copy is a
    // different object, so the inner call passes this test and does the work once.
    const cxxKinetics copy = other;
    accumulate(copy, x);
    return;
  }
  // Amounts add, but everything assigned below is overwritten, so the order in which blocks are
  // accumulated decides whose settings remain. The totals are not touched.
  add_components(kinetics_comps, other.kinetics_comps, x, &cxxKineticsComp::rate_name);
  steps = other.steps;
  step_divide = other.step_divide;
  rk = other.rk;
  bad_step_max = other.bad_step_max;
  use_cvode = other.use_cvode;
  cvode_steps = other.cvode_steps;
  cvode_order = other.cvode_order;
  last_step = other.last_step;
  jacobian = other.jacobian;
  fold_rates = other.fold_rates;
  equal_increments = other.equal_increments;
  count = other.count;
}

cxxKineticsComp* cxxKinetics::lookup_comp(const std::string& name) {
  return find_by_name(kinetics_comps, name, &cxxKineticsComp::rate_name);
}

int cxxKinetics::step_count() const {
  // With equal increments, steps holds the total time in its first entry, so its size says nothing
  // about the number of steps.
  return equal_increments ? count : static_cast<int>(steps.size());
}

double cxxKinetics::step_value(bool incremental, int step) const {
  // A block without steps integrates over one second; the code below can then rely on at least one
  // entry.
  if (steps.empty()) return 1.0;
  if (equal_increments) {
    const double total = steps[0];
    // Past the last step no time is left: the increment is 0 and the time from the start stays at
    // the total. With count 0, steps from 1 upwards end here, before the division by count.
    if (step > count) return incremental ? 0.0 : total;
    // A total of 100 in 4 increments gives step 3 a length of 25, or 75 counted from the start.
    return incremental ? total / count : total * step / count;
  }
  // A step number below 1 has no time of its own; it reads the first step
  // rather than before the list.
  const std::size_t n = steps.size();
  const std::size_t i = step < 1 ? 1 : static_cast<std::size_t>(step);
  // The entry is returned as listed, whether or not reactions are incremental, and steps beyond
  // the list repeat the last one: {10, 20, 30} gives 20 for step 2 and 30 for step 5.
  return i <= n ? steps[i - 1] : steps[n - 1];
}

void cxxKinetics::write_raw(std::ostream& os, unsigned indent, const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "KINETICS_RAW", n_out);
  write_raw_line(os, level, "# KINETICS_MODIFY candidate identifiers #");
  write_option(os, level, "-step_divide", step_divide, width);
  write_option(os, level, "-rk", rk, width);
  write_option(os, level, "-bad_step_max", bad_step_max, width);
  write_option(os, level, "-use_cvode", use_cvode, width);
  write_option(os, level, "-cvode_steps", cvode_steps, width);
  write_option(os, level, "-cvode_order", cvode_order, width);
  for (const cxxKineticsComp& comp : kinetics_comps) {
    write_option(os, level, "-component", comp.rate_name, width);
    comp.write_raw(os, level + 1);
  }
  write_option(os, level, "-equal_increments", equal_increments, option_width(1, 1));
  write_option(os, level, "-count", count, width);
  write_raw_line(os, level, pad_right("-steps", option_width(1, -8)));
  // The values go on rows below the option, the layout that read_kinetics_steps takes up line by
  // line.
  write_value_rows(os, level + 1, steps);
  write_raw_line(os, level, "# KINETICS workspace variables #");
  write_option(os, level, "-last_step", last_step, width);
  // An empty Jacobian or rate list is left out altogether. Since the option alone already clears
  // the field on reading, leaving it out means that the handler does not run and a block being
  // modified keeps what it held.
  if (!jacobian.empty()) {
    write_raw_line(os, level, pad_right("-jacobian", option_width(1, -8)));
    write_value_rows(os, level + 1, jacobian);
  }
  if (!fold_rates.empty()) {
    write_raw_line(os, level, pad_right("-fold_rates", option_width(1, -8)));
    write_value_rows(os, level + 1, fold_rates);
  }
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxKinetics::read_raw(CParser& parser, bool check) {
  // The number is taken from the keyword line, so this has to happen before the reader moves on to
  // the options.
  parse_number_description(parser);
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, kinetics_raw_options, check,
                   {.unknown_block = "KINETICS_COMP_RAW"});
  // Only these six settings are demanded, and only when check is set. Steps, count and the kept
  // integration state may be missing; the fields then stay as they were before the call.
  reader.require_seen(check, {{"step_divide", "Step_divide not defined for KINETICS_RAW input."},
                              {"rk", "Rk not defined for KINETICS_RAW input."},
                              {"bad_step_max", "Bad_step_max not defined for KINETICS_RAW input."},
                              {"use_cvode", "Use_cvode not defined for KINETICS_RAW input."},
                              {"cvode_steps", "Cvode_steps not defined for KINETICS_RAW input."},
                              {"cvode_order", "Cvode_order not defined for KINETICS_RAW input."}});
}

}  // namespace kestrim
