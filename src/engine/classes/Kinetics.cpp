#include "engine/classes/Kinetics.h"

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {

// The integer settings of a block: option, field, default and word of the
// message of a value that cannot be read.
struct IntegerOption {
  int option;
  int cxxKinetics::*field;
  int fallback;
  const char* word;
};

const IntegerOption integer_options[] = {
    {1, &cxxKinetics::rk, 3, "rk"},
    {2, &cxxKinetics::bad_step_max, 500, "bad_step_max"},
    {7, &cxxKinetics::cvode_steps, 100, "cvode_steps"},
    {8, &cxxKinetics::cvode_order, 5, "cvode_order"},
    {10, &cxxKinetics::count, 0, "count"},
};

}  // namespace

cxxKinetics::cxxKinetics(KSTR_io* io) : cxxNumKeyword(io) {}

cxxKinetics::cxxKinetics(const std::map<int, cxxKinetics>& entities, const cxxMix& mix,
                         int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  build_mixture(*this, n, entities, mix);
}

cxxKinetics::~cxxKinetics() = default;

const std::vector<std::string>& cxxKinetics::option_table() {
  static const std::vector<std::string> table = {
      "step_divide", "rk",          "bad_step_max",    "use_cvode",
      "component",   "totals",      "steps",           "cvode_steps",
      "cvode_order", "equalincrements", "count",       "equal_increments",
      "last_step"};
  return table;
}

void cxxKinetics::accumulate(const cxxKinetics& other, double x) {
  if (x == 0.0) return;
  if (&other == this) {
    const cxxKinetics copy = other;
    accumulate(copy, x);
    return;
  }
  add_components(kinetics_comps, other.kinetics_comps, x, &cxxKineticsComp::rate_name);
  steps = other.steps;
  step_divide = other.step_divide;
  rk = other.rk;
  bad_step_max = other.bad_step_max;
  use_cvode = other.use_cvode;
  cvode_steps = other.cvode_steps;
  cvode_order = other.cvode_order;
  last_step = other.last_step;
  equal_increments = other.equal_increments;
  count = other.count;
}

cxxKineticsComp* cxxKinetics::lookup_comp(const std::string& name) {
  return find_by_name(kinetics_comps, name, &cxxKineticsComp::rate_name);
}

int cxxKinetics::step_count() const {
  return equal_increments ? count : static_cast<int>(steps.size());
}

double cxxKinetics::step_value(bool incremental, int step) const {
  if (steps.empty()) return 1.0;
  if (equal_increments) {
    const double total = steps[0];
    if (step > count) return incremental ? 0.0 : total;
    return incremental ? total / count : total * step / count;
  }
  // A step number below 1 has no time of its own; it reads the first step
  // rather than before the list.
  const std::size_t n = steps.size();
  const std::size_t i = step < 1 ? 1 : static_cast<std::size_t>(step);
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
  write_value_rows(os, level + 1, steps);
  write_raw_line(os, level, "# KINETICS workspace variables #");
  write_option(os, level, "-last_step", last_step, width);
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxKinetics::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  RawReader reader(parser, option_table());
  std::vector<double> collected_steps;
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        reader.read_double(step_divide, 1.0, "Expected numeric value for step_divide.");
        break;
      case 3:
        reader.read_bool(use_cvode, "Expected boolean value for use_cvode.");
        break;
      case 9:
      case 11:
        reader.read_bool(equal_increments, "Expected boolean value for equalIncrements.");
        break;
      case 4: {
        std::string name;
        if (!reader.read_word(name, "Expected string value for component name.")) break;
        cxxKineticsComp fresh(Io);
        fresh.rate_name = name;
        read_component(kinetics_comps, lookup_comp(name), fresh, name, &cxxKineticsComp::rate_name,
                       [&](cxxKineticsComp& comp) { comp.read_raw(parser, check); });
        reader.use_current_line(true);
        break;
      }
      case 5:
        reader.read_list_entry(
            totals, option, "Expected element name and molality for KineticsComp totals.");
        break;
      case 6:
        reader.read_numbers(collected_steps, "Expected numeric value for steps.");
        reader.continue_with(option);
        break;
      case 12:
        // Absent from blocks written before the step was kept: 0 then.
        reader.read_double(last_step, 0.0, "Expected numeric value for last_step.");
        break;
      default:
        if (const IntegerOption* integer = find_option_entry(integer_options, option)) {
          reader.read_int(this->*(integer->field), integer->fallback,
                          std::string("Expected integer value for ") + integer->word + ".");
        } else {
          reader.unknown_input("KINETICS_COMP_RAW");
          reader.finish();
        }
        break;
    }
  }
  // The steps are replaced only by a list that gives some.
  if (!collected_steps.empty()) steps = collected_steps;
  reader.require_options(check, {{0, "Step_divide not defined for KINETICS_RAW input."},
                                 {1, "Rk not defined for KINETICS_RAW input."},
                                 {2, "Bad_step_max not defined for KINETICS_RAW input."},
                                 {3, "Use_cvode not defined for KINETICS_RAW input."},
                                 {7, "Cvode_steps not defined for KINETICS_RAW input."},
                                 {8, "Cvode_order not defined for KINETICS_RAW input."}});
}

}  // namespace kestrim
