// The raw form (SOLUTION_RAW, also read for SOLUTION_MODIFY) and the XML-like
// form of a solution.
#include <cmath>

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"
#include "engine/classes/Solution.h"

namespace kestrim {

namespace {

// The numbers of the raw form, in the order they are written.
using WrittenNumber = std::pair<const char*, double cxxSolution::*>;
// Members are held as pointers to double members, so one loop in write_raw serves them all. A
// literal added here also needs a row in solution_raw_options, or the written block could not be
// read back.
const WrittenNumber written_before_totals[] = {
    {"-temp", &cxxSolution::tc},         {"-pressure", &cxxSolution::pressure},
    {"-potential", &cxxSolution::potential}, {"-total_h", &cxxSolution::total_h},
    {"-total_o", &cxxSolution::total_o}, {"-cb", &cxxSolution::cb},
    {"-density", &cxxSolution::density},
};
// Kept apart from the first table because the totals and isotopes are written between the two.
const WrittenNumber written_after_isotopes[] = {
    {"-pH", &cxxSolution::ph},
    {"-pe", &cxxSolution::pe},
    {"-mu", &cxxSolution::mu},
    {"-ah2o", &cxxSolution::ah2o},
    {"-mass_water", &cxxSolution::mass_water},
    {"-soln_vol", &cxxSolution::soln_vol},
    {"-total_alkalinity", &cxxSolution::total_alkalinity},
};

// The element totals of a line, entered by element.
void read_solution_totals_entry(cxxSolution& solution, RawLine& line) {
  // The line is read into a separate object first, so one that fails leaves the solution's totals
  // as they were.
  cxxNameCoef entry(cxxNameCoef::kind_totals);
  if (entry.read_raw(line.parser(), line.reader.pos()))
    solution.totals.copy_element_entries(entry);
  else
    line.reader.input_error("Expected element name and moles for totals.");
}

// The name, then the isotope's own lines.
void read_raw_solution_isotope(cxxSolution& solution, RawLine& line) {
  std::string name;
  // Without a name nothing is stored, and the isotope's own lines are not read here.
  if (!line.reader.read_word(name, "Expected character value for isotope name.")) return;
  cxxSolutionIsotope isotope(solution.get_io());
  isotope.isotope_name = name;
  isotope.read_raw(line.parser(), line.check);
  // An isotope already stored under this name is replaced whole. Fields the block leaves out take
  // their defaults, such as a ratio of -9999.9, and not the values of the old isotope.
  solution.isotopes.insert_or_assign(name, isotope);
  // The nested read stopped at a line that is not the isotope's but is already current. The
  // solution's reader has to take up that line itself; fetching another would lose the option that
  // follows the isotope.
  line.reader.use_current_line(false);
}

// Several names are one option: "temp", "tc_avoid_conflict_with_technetium"
// and "temperature"; "mu" and "ionic_strength"; "ah2o" and
// "activity_water"; "mass_water" and "mass_h2o"; "total_alkalinity" and
// "total_alk"; "cb" and "charge_balance". A data line after a number belongs
// to no option; after a list it is a further entry.
constexpr RawOption<cxxSolution> solution_raw_options[] = {
    raw_custom<cxxSolution>("totals", read_solution_totals_entry).then(RawNext::list),
    raw_list("activities", &cxxSolution::activities,
                "Expected species name and log activity for activities."),
    raw_list("gammas", &cxxSolution::gammas,
                "Expected species name and activity coefficient for gammas."),
    raw_custom<cxxSolution>("isotopes", read_raw_solution_isotope),
    raw_real("temp", &cxxSolution::tc, "Expected numeric value for temperature.", 25.0),
    raw_real("tc_avoid_conflict_with_technetium", &cxxSolution::tc,
                "Expected numeric value for temperature.", 25.0),
    raw_real("temperature", &cxxSolution::tc, "Expected numeric value for temperature.", 25.0),
    raw_real("ph", &cxxSolution::ph, "Expected numeric value for pH.", 7.0),
    raw_real("pe", &cxxSolution::pe, "Expected numeric value for pe.", 4.0),
    raw_real("mu", &cxxSolution::mu, "Expected numeric value for ionic strength.", 1e-7),
    raw_real("ionic_strength", &cxxSolution::mu, "Expected numeric value for ionic strength.",
                1e-7),
    raw_real("ah2o", &cxxSolution::ah2o, "Expected numeric value for activity of water.",
                1.0),
    raw_real("activity_water", &cxxSolution::ah2o,
                "Expected numeric value for activity of water.", 1.0),
    raw_real("total_h", &cxxSolution::total_h, "Expected numeric value for total hydrogen.",
                111.1),
    raw_real("total_o", &cxxSolution::total_o, "Expected numeric value for total oxygen.",
                55.55),
    raw_real("mass_water", &cxxSolution::mass_water,
                "Expected numeric value for mass of water.", 1.0),
    raw_real("mass_h2o", &cxxSolution::mass_water, "Expected numeric value for mass of water.",
                1.0),
    raw_real("total_alkalinity", &cxxSolution::total_alkalinity,
                "Expected numeric value for total_alkalinity."),
    raw_real("total_alk", &cxxSolution::total_alkalinity,
                "Expected numeric value for total_alkalinity."),
    raw_real("cb", &cxxSolution::cb, "Expected numeric value for charge balance."),
    raw_real("charge_balance", &cxxSolution::cb, "Expected numeric value for charge balance."),
    raw_real("density", &cxxSolution::density, "Expected numeric value for density.", 1.0),
    raw_real("pressure", &cxxSolution::pressure, "Expected numeric value for pressure.", 1.0),
    raw_real("soln_vol", &cxxSolution::soln_vol,
                "Expected numeric value for solution volume.", 1.0),
    raw_species("species_map", &cxxSolution::species_map,
                   "Expected double for species concentration.", RawNext::list),
    raw_species("log_gamma_map", &cxxSolution::log_gamma_map,
                   "Expected double for species concentration.", RawNext::list),
    raw_real("potential", &cxxSolution::potential,
                "Expected numeric value for potential (V)."),
    raw_species("log_molalities_map", &cxxSolution::log_molalities_map,
                   "Expected double for species molality.", RawNext::list),
};

// The options that a complete SOLUTION_RAW block gives, under any of their
// names, in the order their absence is reported.
struct RequiredSolutionOption {
  // Unused places are null: {"ph"} fills one and leaves two null pointers, which read_raw tests
  // for before it looks a name up.
  const char* names[3];
  const char* missing;
};

// Density, pressure, potential and soln_vol are not listed, nor are the lists, isotopes and
// species maps, so a block may omit them without a message even when check is set.
const RequiredSolutionOption required_solution_options[] = {
    {{"temp", "tc_avoid_conflict_with_technetium", "temperature"},
     "Temp not defined for SOLUTION_RAW input."},
    {{"ph"}, "pH not defined for SOLUTION_RAW input."},
    {{"pe"}, "pe not defined for SOLUTION_RAW input."},
    {{"mu", "ionic_strength"}, "Ionic strength not defined for SOLUTION_RAW input."},
    {{"ah2o", "activity_water"}, "Activity of water not defined for SOLUTION_RAW input."},
    {{"total_h"}, "Total hydrogen not defined for SOLUTION_RAW input."},
    {{"total_o"}, "Total oxygen not defined for SOLUTION_RAW input."},
    {{"cb", "charge_balance"}, "Charge balance not defined for SOLUTION_RAW input."},
    {{"mass_water", "mass_h2o"}, "Mass of water not defined for SOLUTION_RAW input."},
    {{"total_alkalinity", "total_alk"}, "Total alkalinity not defined for SOLUTION_RAW input."},
};

}  // namespace

const std::vector<std::string>& cxxSolution::option_table() {
  // Taken from the table that read_raw passes to read_raw_options, so the names the reader knows
  // and the rows that handle them stay in step.
  static const std::vector<std::string> names = raw_option_names(solution_raw_options);
  return names;
}

// The header stands at indent, the options one level deeper and the entries of lists and isotopes
// two levels deeper. Literals are those read_raw accepts.
void cxxSolution::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  // The precision is set on the caller's stream and is not restored, so it also holds for what is
  // written there afterwards.
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "SOLUTION_RAW", n_out);
  for (const auto& [literal, field] : written_before_totals)
    write_option(os, level, literal, this->*field, width);
  write_raw_line(os, level, "-totals");
  totals.write_raw(os, level + 1);
  // Each isotope gets its own -isotopes line with the name, followed by its options. On reading,
  // the next -isotopes line, or -pH after the last one, is no isotope option and so ends the
  // isotope before it.
  for (const auto& [name, isotope] : isotopes) {
    write_option(os, level, "-isotopes", name, width);
    isotope.write_raw(os, level + 1);
  }
  for (const auto& [literal, field] : written_after_isotopes)
    write_option(os, level, literal, this->*field, width);
  write_raw_line(os, level, "-activities");
  activities.write_raw(os, level + 1);
  write_raw_line(os, level, "-gammas");
  gammas.write_raw(os, level + 1);
  write_species_map(os, level, "-species_map", species_map);
  write_species_map(os, level, "-log_gamma_map", log_gamma_map);
  write_species_map(os, level, "-log_molalities_map", log_molalities_map);
}

// Serves a new solution as well as one being modified: fields the block does not mention keep
// their present values, except the activities, which are set aside, cleared and merged again at
// the end.
void cxxSolution::read_raw(CParser& parser, bool check) {
  // Taken before any option is read, because the block's totals are entered into the same member
  // and the old amounts are needed afterwards for the ratios.
  const cxxNameCoef old_elements = cxxNameCoef::from_totals_by_element(totals);
  cxxNameCoef old_activities = activities;
  // After the read, activities then holds only what the block gave, which lets the merge at the
  // end tell given values from kept ones.
  activities.clear();

  // A faulty number range is reported, but the options are still read, so further faults in the
  // block can show up in the same run.
  if (!read_number_description_text(parser.get_line()))
    report_number_range_error(parser);

  RawReader reader(parser, option_table());
  // Unlike an isotope's read, this one does not end at an unknown line. RawNext::none is the
  // general rule after an option, and the list options carry their own.
  read_raw_options(reader, *this, solution_raw_options, check,
                   {.after_option = RawNext::none,
                    .unknown_block = "SOLUTION_RAW",
                    .unknown_ends = false});
  for (const RequiredSolutionOption& required : required_solution_options) {
    bool given = false;
    // Any one of the alternative names is enough: a block with only "temperature" satisfies the
    // first row.
    for (const char* name : required.names) given = given || (name && reader.seen(name));
    reader.require(check, given, required.missing);
  }

  // A modified solution keeps its activity estimates, shifted by the change
  // of its element totals, unless the block gives them.
  if (!old_activities.empty()) {
    const cxxNameCoef new_elements = cxxNameCoef::from_totals_by_element(totals);
    for (const auto& [element, old_value] : old_elements) {
      // Elements gone from the totals, or with an old or new amount that is not positive, are
      // passed over, since the ratio or its logarithm would have no meaning. Elements that are new
      // have no old amount and never enter this loop.
      auto it = new_elements.find(element);
      if (it == new_elements.end() || old_value <= 0.0 || it->second <= 0.0) continue;
      double ratio = it->second / old_value;
      // A total going from 0.001 to 0.002 gives a ratio of 2, a shift of about 0.301 in log10
      // units. A ratio of exactly 1 would shift nothing.
      if (ratio != 1.0) old_activities.add_log10_element(element, ratio);
    }
    // The order matters: the block's activities go in after the shift, so they are neither shifted
    // themselves nor overwritten by old estimates.
    old_activities.copy_element_entries(activities);
    activities = old_activities;
  }
}

// Scalars become attributes of the opening tag, and totals, activities and gammas follow one level
// deeper. Density, pressure, potential, isotopes and the species maps are not written, so this
// form does not carry the whole solution.
void cxxSolution::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const std::string outer = indentation(indent);
  const std::string inner = indentation(indent + 1);
  os << outer << "<solution \n";
  os << inner << "soln_n_user=\"" << n_user << "\" \n";
  auto attribute = [&](const char* name, const auto& value) {
    os << inner << name << "=\"" << value << "\"\n";
  };
  attribute("soln_description", description);
  attribute("soln_tc", tc);
  attribute("soln_ph", ph);
  attribute("soln_solution_pe", pe);
  attribute("soln_mu", mu);
  attribute("soln_ah2o", ah2o);
  attribute("soln_total_h", total_h);
  attribute("soln_total_o", total_o);
  attribute("soln_cb", cb);
  attribute("soln_mass_water", mass_water);
  attribute("soln_vol", soln_vol);
  attribute("soln_total_alkalinity", total_alkalinity);
  os << inner << "\">\n";
  totals.write_xml(os, indent + 1);
  activities.write_xml(os, indent + 1);
  gammas.write_xml(os, indent + 1);
  os << outer << "</solution>\n";
}

}  // namespace kestrim
