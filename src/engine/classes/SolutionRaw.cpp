// The raw form (SOLUTION_RAW, also read for SOLUTION_MODIFY) and the XML-like
// form of a solution.
#include <cmath>

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/Solution.h"

namespace kestrim {

namespace {

// Options that a complete SOLUTION_RAW block gives, in the order their
// absence is reported.
enum Required {
  required_temperature,
  required_ph,
  required_pe,
  required_mu,
  required_ah2o,
  required_total_h,
  required_total_o,
  required_cb,
  required_mass_water,
  required_alkalinity,
  required_count,
  required_none = required_count,
};

const char* const missing_messages[required_count] = {
    "Temp not defined for SOLUTION_RAW input.",
    "pH not defined for SOLUTION_RAW input.",
    "pe not defined for SOLUTION_RAW input.",
    "Ionic strength not defined for SOLUTION_RAW input.",
    "Activity of water not defined for SOLUTION_RAW input.",
    "Total hydrogen not defined for SOLUTION_RAW input.",
    "Total oxygen not defined for SOLUTION_RAW input.",
    "Charge balance not defined for SOLUTION_RAW input.",
    "Mass of water not defined for SOLUTION_RAW input.",
    "Total alkalinity not defined for SOLUTION_RAW input.",
};

// An option that sets one number of the solution.
struct ScalarOption {
  int option;
  double cxxSolution::*field;
  double fallback;
  const char* message;
  Required required;
};

const ScalarOption scalar_options[] = {
    {4, &cxxSolution::tc, 25.0, "Expected numeric value for temperature.", required_temperature},
    {5, &cxxSolution::tc, 25.0, "Expected numeric value for temperature.", required_temperature},
    {6, &cxxSolution::tc, 25.0, "Expected numeric value for temperature.", required_temperature},
    {7, &cxxSolution::ph, 7.0, "Expected numeric value for pH.", required_ph},
    {8, &cxxSolution::pe, 4.0, "Expected numeric value for pe.", required_pe},
    {9, &cxxSolution::mu, 1e-7, "Expected numeric value for ionic strength.", required_mu},
    {10, &cxxSolution::mu, 1e-7, "Expected numeric value for ionic strength.", required_mu},
    {11, &cxxSolution::ah2o, 1.0, "Expected numeric value for activity of water.", required_ah2o},
    {12, &cxxSolution::ah2o, 1.0, "Expected numeric value for activity of water.", required_ah2o},
    {13, &cxxSolution::total_h, 111.1, "Expected numeric value for total hydrogen.", required_total_h},
    {14, &cxxSolution::total_o, 55.55, "Expected numeric value for total oxygen.", required_total_o},
    {15, &cxxSolution::mass_water, 1.0, "Expected numeric value for mass of water.", required_mass_water},
    {16, &cxxSolution::mass_water, 1.0, "Expected numeric value for mass of water.", required_mass_water},
    {17, &cxxSolution::total_alkalinity, 0.0, "Expected numeric value for total_alkalinity.", required_alkalinity},
    {18, &cxxSolution::total_alkalinity, 0.0, "Expected numeric value for total_alkalinity.", required_alkalinity},
    {19, &cxxSolution::cb, 0.0, "Expected numeric value for charge balance.", required_cb},
    {20, &cxxSolution::cb, 0.0, "Expected numeric value for charge balance.", required_cb},
    {21, &cxxSolution::density, 1.0, "Expected numeric value for density.", required_none},
    {22, &cxxSolution::pressure, 1.0, "Expected numeric value for pressure.", required_none},
    {23, &cxxSolution::soln_vol, 1.0, "Expected numeric value for solution volume.", required_none},
    {26, &cxxSolution::potential, 0.0, "Expected numeric value for potential (V).", required_none},
};

// The numbers of the raw form, in the order they are written.
using WrittenNumber = std::pair<const char*, double cxxSolution::*>;
const WrittenNumber written_before_totals[] = {
    {"-temp", &cxxSolution::tc},         {"-pressure", &cxxSolution::pressure},
    {"-potential", &cxxSolution::potential}, {"-total_h", &cxxSolution::total_h},
    {"-total_o", &cxxSolution::total_o}, {"-cb", &cxxSolution::cb},
    {"-density", &cxxSolution::density},
};
const WrittenNumber written_after_isotopes[] = {
    {"-pH", &cxxSolution::ph},
    {"-pe", &cxxSolution::pe},
    {"-mu", &cxxSolution::mu},
    {"-ah2o", &cxxSolution::ah2o},
    {"-mass_water", &cxxSolution::mass_water},
    {"-soln_vol", &cxxSolution::soln_vol},
    {"-total_alkalinity", &cxxSolution::total_alkalinity},
};

}  // namespace

const std::vector<std::string>& cxxSolution::option_table() {
  static const std::vector<std::string> table = {
      "totals",           "activities",
      "gammas",           "isotopes",
      "temp",             "tc_avoid_conflict_with_technetium",
      "temperature",      "ph",
      "pe",               "mu",
      "ionic_strength",   "ah2o",
      "activity_water",   "total_h",
      "total_o",          "mass_water",
      "mass_h2o",         "total_alkalinity",
      "total_alk",        "cb",
      "charge_balance",   "density",
      "pressure",         "soln_vol",
      "species_map",      "log_gamma_map",
      "potential",        "log_molalities_map"};
  return table;
}

void cxxSolution::write_raw(std::ostream& os, unsigned indent,
                            const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "SOLUTION_RAW", n_out);
  for (const auto& [literal, field] : written_before_totals)
    write_option(os, level, literal, this->*field, width);
  write_raw_line(os, level, "-totals");
  totals.write_raw(os, level + 1);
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

void cxxSolution::read_raw(CParser& parser, bool check) {
  const cxxNameCoef old_elements = cxxNameCoef::from_totals_by_element(totals);
  cxxNameCoef old_activities = activities;
  activities.clear();

  if (!read_number_description_text(parser.get_line()))
    report_number_range_error(parser);

  RawReader reader(parser, option_table());
  bool seen[required_count] = {};
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0: {  // totals
        cxxNameCoef entry(cxxNameCoef::kind_totals);
        if (entry.read_raw(parser, reader.pos()))
          totals.copy_element_entries(entry);
        else
          reader.input_error("Expected element name and moles for totals.");
        reader.continue_list(option);
        break;
      }
      case 1:
        if (!activities.read_raw(parser, reader.pos()))
          reader.input_error("Expected species name and log activity for activities.");
        reader.continue_list(option);
        break;
      case 2:
        if (!gammas.read_raw(parser, reader.pos()))
          reader.input_error(
              "Expected species name and activity coefficient for gammas.");
        reader.continue_list(option);
        break;
      case 3: {  // isotopes: the name, then the isotope's own lines
        std::string name;
        if (reader.read_word(name, "Expected character value for isotope name.")) {
          cxxSolutionIsotope isotope(Io);
          isotope.isotope_name = name;
          isotope.read_raw(parser, check);
          isotopes.insert_or_assign(name, isotope);
          reader.use_current_line(false);
        }
        reader.continue_with(CParser::option_none);
        break;
      }
      case 24:
        reader.read_species_entry(species_map, "Expected double for species concentration.");
        reader.continue_list(option);
        break;
      case 25:
        reader.read_species_entry(log_gamma_map, "Expected double for species concentration.");
        reader.continue_list(option);
        break;
      case 27:
        reader.read_species_entry(log_molalities_map, "Expected double for species molality.");
        reader.continue_list(option);
        break;
      default:
        if (const ScalarOption* scalar = find_option_entry(scalar_options, option)) {
          if (scalar->required != required_none) seen[scalar->required] = true;
          reader.read_double(this->*(scalar->field), scalar->fallback, scalar->message);
          reader.continue_with(CParser::option_none);
        } else {
          reader.unknown_input("SOLUTION_RAW");
        }
        break;
    }
  }
  for (int i = 0; i < required_count; ++i)
    reader.require(check, seen[i], missing_messages[i]);

  // A modified solution keeps its activity estimates, shifted by the change
  // of its element totals, unless the block gives them.
  if (!old_activities.empty()) {
    const cxxNameCoef new_elements = cxxNameCoef::from_totals_by_element(totals);
    for (const auto& [element, old_value] : old_elements) {
      auto it = new_elements.find(element);
      if (it == new_elements.end() || old_value <= 0.0 || it->second <= 0.0) continue;
      double ratio = it->second / old_value;
      if (ratio != 1.0) old_activities.add_log10_element(element, ratio);
    }
    old_activities.copy_element_entries(activities);
    activities = old_activities;
  }
}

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
