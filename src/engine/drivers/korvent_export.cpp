// Export of inverse models in the korvent formats: a .lon file with every
// solution of the engine, a .pat file with the adjusted solutions of each
// model found, and one model file per model. The index files "korvent.fil"
// and "model.fil" in the working directory list the files written; engines
// on several threads share them under one process-wide lock.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/handle_registry.h"
#include "engine/base/text_utils.h"
#include "engine/base/utilities.h"
#include "engine/classes/Solution.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The index files of the process, by path: every read and append of one
// takes the table's mutex, so that engines on threads neither write a name
// twice nor lose one. Made on first use and never destroyed (see
// handle_registry.h).
HandleRegistry<std::string, int>& korvent_index_files() {
  // The language makes the initialization of a local static thread-safe, so two engines asking for
  // the table at once get the same one.
  static auto* const table = new HandleRegistry<std::string, int>();
  return *table;
}

// Lines of this length or more are cut to one character less before they are compared.
constexpr std::size_t korvent_line_limit = 4096;

// Moles of the total of exactly that name; 0 when absent.
double korvent_total(const cxxSolution& solution, const char* name) {
  const auto& totals = solution.totals.entries();
  auto found = totals.find(name);
  return found == totals.end() ? 0.0 : found->second;
}

// The result points into the solution's own map and is valid only as long as that entry exists.
const cxxSolutionIsotope* korvent_isotope(const cxxSolution& solution, const char* name) {
  auto found = solution.isotopes.find(name);
  return found == solution.isotopes.end() ? nullptr : &found->second;
}

// A name with ext appended unless it holds ext already.
std::string with_extension(const std::string& name, const char* ext) {
  // The extension counts wherever it stands in the name, so "run.lon.old" is left as it is.
  return name.find(ext) != std::string::npos ? name : name + ext;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values. Null
// text gives an empty string.
std::string upper(const char* text) {
  std::string result = text != nullptr ? text : "";
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The code of a model isotope in the model file; null for others.
const char* isotope_code(const std::string& name) {
  // Names are the mass number followed directly by the element, with no redox state, as the model
  // file code below builds them; "13C(4)" would not match.
  static const std::pair<const char*, const char*> codes[] = {
      {"13C", "I1"}, {"14C", "I2"}, {"34S", "I3"}, {"87Sr", "I4"},
      {"15N", "I9"}, {"2H", "D "}, {"3H", "TR"}, {"18O", "18"}};
  for (const auto& [isotope, code] : codes)
    if (name == isotope) return code;
  return nullptr;
}

}  // namespace

// Adds name to the index file at path unless a line already holds it. Search and append run in one
// update of the table, so no other engine can add the same name between them. Problems are
// collected inside the update and reported after it, when the lock is no longer held. Returns 1
// whenever it returns.
int Kestrim::open_korvent_model(const char* path, const std::string& name) {
  std::string failure;
  std::vector<std::string> warnings;
  korvent_index_files().update(path, [&](int&) {
    std::ifstream in(path);
    if (!in) {
      // Opening for append creates a missing index file. The input stream stays failed, so the
      // loop below reads nothing and control goes straight on to the append.
      if (open_file_for_writing(path, std::ios::app) == nullptr) {
        failure = format_string("Can`t open file, %s.", path);
        return;
      }
    }
    for (std::string line; std::getline(in, line);) {
      if (line.size() >= korvent_line_limit) {
        warnings.push_back(format_string("File name in %s is greater than %d characters: %s\n",
                                         path, static_cast<int>(korvent_line_limit),
                                         line.c_str()));
        line.resize(korvent_line_limit - 1);
      }
      trim_string(line);
      // This leaves only the update function; warnings gathered so far are still reported.
      if (line == name) return;
    }
    // The reader is closed before the same file is opened again for writing.
    in.close();
    std::unique_ptr<std::ofstream> out = open_file_for_writing(path, std::ios::app);
    if (out == nullptr) {
      failure = format_string("Could not open korvent model file: %s\n", path);
      return;
    }
    *out << name << "\n";
  });
  for (const std::string& warning : warnings) report_warning(warning);
  if (!failure.empty()) report_error_and_stop(failure);
  return 1;
}

// Writes one block of lines for each solution with a number of zero or more. The order of the
// lines is the layout of the block, and a missing value still takes its line, left blank before
// the label, so calls must not be dropped or moved.
void Kestrim::write_lon_file(inverse_record& record) {
  const std::string path = with_extension(record.lon_file, ".lon");
  std::unique_ptr<std::ofstream> lon_file = open_file_for_writing(path);
  if (lon_file == nullptr)
    report_error_and_stop(format_string("Can`t open file, %s.", record.lon_file.c_str()));
  std::ofstream& lon = *lon_file;
  // The index gets the name as the record gives it, without an extension added by this method.
  open_korvent_model("korvent.fil", record.lon_file);

  // The 59 blanks match the four characters of "2.14" plus 55 blanks, which keeps the labels in
  // one column.
  const std::string blank(59, ' ');
  lon << "2.14" << std::string(55, ' ') << "# File format\n";
  auto value_line = [&](double value, const char* label) {
    lon << format_string("%15g                                            # %s\n", value, label);
  };
  auto empty_line = [&](const char* label) { lon << blank << "# " << label << "\n"; };
  for (const auto& entry : entities.solutions) {
    const int n = entry.first;
    const cxxSolution& solution = entry.second;
    // Negative numbers are working solutions, such as the -6 and -7 that write_pat_model leaves
    // behind.
    if (n < 0) continue;
    // Turns moles into millimoles per kilogram of water: 0.002 mol in 0.5 kg gives 0.002 * 2000 =
    // 4.
    const double per_kg = 1000.0 / solution.mass_water;
    // Sums the names that are present. The test looks at each term and not at the sum, and a total
    // stored as zero is written blank, just like an absent one.
    auto totals = [&](const char* label, std::initializer_list<const char*> names) {
      double sum = 0.0;
      bool any = false;
      for (const char* name : names) {
        const double t = korvent_total(solution, name);
        sum += t;
        any = any || t != 0.0;
      }
      if (any)
        value_line(sum * per_kg, label);
      else
        empty_line(label);
    };
    auto ratio = [&](const char* label, const char* isotope_name) {
      if (const cxxSolutionIsotope* isotope = korvent_isotope(solution, isotope_name))
        value_line(isotope->ratio, label);
      else
        empty_line(label);
    };
    if (solution.description.empty())
      lon << format_string("4020Solution %d\n", n);
    else
      lon << "4020" << solution.description << "\n";
    empty_line("Lat/lon");
    lon << format_string("%15d                                            # Well number\n", n);
    lon << format_string("%15d                                            # Total wells\n",
                         static_cast<int>(entities.solutions.size()));
    for (const char* label : {"Address1", "Address2", "Address3", "Address4", "Address5"})
      empty_line(label);
    value_line(solution.tc, "Temperature");
    value_line(solution.ph, "pH");
    totals("Dissolved Oxygen", {"O(0)"});
    totals("TDIC", {"C(4)"});
    ratio("Tritium", "3H(1)");
    totals("H2S", {"S(-2)"});
    totals("Calcium", {"Ca"});
    // A fixed factor converts pe to volts: a pe of 4 gives 0.236.
    value_line(solution.pe * 0.059, "Eh");
    totals("Magnesium", {"Mg"});
    totals("Sodium", {"Na"});
    totals("Potassium", {"K"});
    totals("Chloride", {"Cl"});
    totals("Sulfate", {"S(6)"});
    totals("Fluoride", {"F"});
    totals("Silica", {"Si"});
    totals("Bromide", {"Br"});
    totals("Boron", {"B"});
    totals("Barium", {"Ba"});
    totals("Lithium", {"Li"});
    totals("Strontium", {"Sr"});
    // Names are looked up exactly, and a solution may hold an element as a whole or by redox
    // state, so both forms are listed and whichever exist are added.
    totals("Iron", {"Fe", "Fe(2)", "Fe(3)"});
    totals("Manganese", {"Mn", "Mn(2)", "Mn(3)", "Mn(6)", "Mn(7)"});
    totals("Nitrate", {"N(5)"});
    totals("Ammonium", {"N(-3)", "Amm"});
    totals("Phosphate", {"P"});
    totals("DOC", {"Fulvate", "Humate"});
    empty_line("Sp. Cond.");
    empty_line("Density");
    ratio("Delta C-13 TDIC", "13C(4)");
    ratio("C-14 TDIC", "14C(4)");
    ratio("Delta S-34 (SO4)", "34S(6)");
    ratio("Delta S-34 (H2S)", "34S(-2)");
    ratio("Delta Deuterium", "2H(1)");
    ratio("Delta O-18", "18O(-2)");
    totals("CH4 (aq)", {"C(-4)"});
    ratio("Sr 87/86", "87Sr");
    totals("Alumninum", {"Al"});
    totals("N2 (aq)", {"N(0)"});
    ratio("N-15 of N2 (aq)", "15N(0)");
    ratio("N-15 of Nitrate", "15N(5)");
    ratio("N-15 of Ammonium", "15N(-3)");
    empty_line("Formation");
  }
}

// The stream stays open in the inverse work data because write_pat_model adds to it model by
// model. Both counters restart here, so model and well numbers begin at 1 in each .pat file.
void Kestrim::open_pat_file(inverse_record& record) {
  const std::string path = with_extension(record.pat_file, ".pat");
  inverse.pat_stream = open_file_for_writing(path);
  if (inverse.pat_stream == nullptr) {
    report_error_and_stop(format_string("Can`t open file, %s.", path.c_str()));
  }
  *inverse.pat_stream << "2.14               # File format\n";
  inverse.korvent_model_count = 0;
  inverse.korvent_well_count = 0;
}

// Turns the stored solution from into input for an initial solution calculation under the number
// to. Each total becomes a concentration in mol per kilogram of water, with the default redox of
// the input. Solution from must exist, since the result of the lookup is used unchecked.
void Kestrim::define_molal_solution(int from, int to) {
  const cxxSolution& source = *find_numbered(entities.solutions, from);
  cxxSolution copy(source);
  copy.n_user = copy.n_user_end = to;
  copy.new_def = true;
  reset_initial_data(copy);
  cxxISolution& input = *copy.initial_data;
  input.units = "Mol/kgw";
  for (const auto& [name, total] : source.totals) {
    cxxISolutionComp comp(io);
    comp.element = name;
    // The totals are moles, so 0.002 mol in 0.5 kg of water is entered as 0.004.
    comp.concentration = total / source.mass_water;
    comp.units = "Mol/kgw";
    comp.redox = input.default_redox;
    input.comps[name] = comp;
  }
  // The old totals are cleared because the amounts now stand in the input data, from which they
  // are calculated anew.
  copy.totals = cxxNameCoef();
  entities.solutions.insert_or_assign(to, copy);
  // Marks the number as defined by input; write_pat_model removes the mark again once its
  // calculation is done.
  read.defined_numbers[EK_SOLUTION].insert(to);
}

// For each solution that takes part in the model, applies the model's adjustments, recalculates
// the result as solution -7 and writes it to the .pat stream as one well. Then writes the model
// file, which refers to those wells by number, with its elements, isotopes and phases. Does
// nothing without a .pat name or an open stream.
void Kestrim::write_pat_model(inverse_record& record) {
  if (record.pat_file.empty() || inverse.pat_stream == nullptr) return;
  InverseWork& w = inverse;
  std::ofstream& pat = *w.pat_stream;
  ++w.korvent_model_count;
  // A copy, so that the equilibrium calculations inside the loop cannot change the values still to
  // be read. The mixing fractions come first, one for each solution.
  const std::vector<double> x = w.solution_vector;
  const std::size_t cs = record.solutions.size();
  const std::size_t nu = record.isotope_data.size();
  std::vector<int> wells;

  for (std::size_t s = 0; s < cs; ++s) {
    const double f = x[s];
    // A solution with no real share gets no well, and this also keeps near-zero fractions out of
    // the divisions by f below.
    if (!(f > w.tolerance)) continue;
    // The solution with the model's adjustments.
    cxxSolution adjusted(*find_numbered(entities.solutions, record.solutions[s]));
    adjusted.n_user = adjusted.n_user_end = -6;
    // The unknowns hold an adjustment already multiplied by the mixing fraction, so dividing by f
    // recovers the change to the solution itself: 0.001 at a fraction of 0.5 is a change of 0.002.
    if (record.carbon == 1) adjusted.ph += x[w.col_ph + s] / f;
    // The adjustments are added to the totals of the master records and then copied back by name,
    // so this load must come before both loops.
    load_inverse_solution_totals(adjusted);
    for (std::size_t e = 0; e < record.elements.size(); ++e) {
      const master_record* master = record.elements[e].master;
      if (master->species == tables.electron_species) continue;
      // Adjustments are grouped by element, with one value for each solution: with three
      // solutions, element 2 and solution 1 are at offset 2 * 3 + 1 = 7.
      values_of(master).total += x[w.col_epsilon + e * cs + s] / f;
    }
    cxxNameCoef totals;
    for (const auto& [name, total] : adjusted.totals) {
      const master_record* master = find_master_sorted(name.c_str());
      // A total whose name has no master record is carried over unadjusted.
      totals[name] = master != nullptr ? values_of(master).total : total;
    }
    adjusted.totals = totals;
    for (std::size_t j = 0; j < nu; ++j)
      for (auto& [name, isotope] : adjusted.isotopes)
        if (isotope.elt_name == record.isotope_data[j].elt_name &&
            isotope.isotope_number == record.isotope_data[j].isotope_number)
          isotope.ratio += x[w.col_isotopes + s * nu + j] / f;
    // Number -6 is the adjusted solution in moles and -7 the same as molal input. Both are
    // overwritten for each solution.
    entities.solutions.insert_or_assign(-6, adjusted);
    define_molal_solution(-6, -7);
    {
      // The block limits the silence to this one calculation: the two switches act until its
      // closing brace, while the punch setting must be put back by hand.
      const held_print_switch quiet(print.all, 0);
      const held_print_switch no_punch(print.selected_output, 0);
      const bool io_punch = io != nullptr && io->get_punch_on();
      if (io != nullptr) io->set_punch_on(false);
      try {
        run_initial_solutions(0);
      } catch (...) {
        // The punch setting is restored on failure too, before the exception goes on to the
        // caller.
        if (io != nullptr) io->set_punch_on(io_punch);
        throw;
      }
      if (io != nullptr) io->set_punch_on(io_punch);
      read.defined_numbers[EK_SOLUTION].erase(-7);
    }
    // The lines below mix values stored in this solution with calls such as calc_total that read
    // the current model, so no other calculation may run before the well is complete.
    const cxxSolution& computed = entities.solutions.at(-7);
    const cxxSolution& original = *find_numbered(entities.solutions, record.solutions[s]);

    if (original.description.empty())
      pat << format_string("%d. Solution %d\n", w.korvent_model_count, record.solutions[s]);
    else
      pat << format_string("%d. %s\n", w.korvent_model_count, original.description.c_str());
    ++w.korvent_well_count;
    wells.push_back(w.korvent_well_count);

    // The computed solution is the last calculation: its totals are the
    // masters' and its species are in the model.
    auto element_line = [&](const char* element, const char* label) {
      double value = calc_total(element) * 1000.0;
      // O(0) counts oxygen atoms; halving gives O2, so 0.5 mmol of O(0) is written as 0.25.
      if (std::string(element) == "O(0)") value /= 2.0;
      // An asterisk after the number marks a zero value.
      pat << format_string("%14g%1s    # %s\n", value, value != 0.0 ? " " : "*", label);
    };
    auto plain_or_starred = [&](double value, const char* label) {
      if (value != 0.0)
        pat << format_string("%14g     # %s\n", value, label);
      else
        pat << format_string("%14g*    # %s\n", 0.0, label);
    };
    // Averages an isotope over its redox states, weighted by concentration: 0.002 of C(4) at -10
    // and 0.001 of C(-4) at -40 give -0.06 / 0.003 = -20. The pattern is searched for inside the
    // name, so "13C" takes in each state while "34S(6)" picks out one.
    auto isotope_line = [&](const char* pattern, const char* label) {
      double weight = 0.0;
      double sum = 0.0;
      for (const auto& [name, isotope] : computed.isotopes) {
        if (name.find(pattern) == std::string::npos) continue;
        double t = calc_total(isotope.elt_name.c_str());
        if (std::string(pattern) == "18O") {
          if (isotope.elt_name == "O(-2)")
            t = results.total_oxygen / results.mass_water_aq - calc_total("O(0)");
          else if (isotope.elt_name == "H(1)")
            t = results.total_hydrogen / results.mass_water_aq - calc_total("H(0)");
        }
        weight += t;
        sum += t * isotope.ratio;
      }
      // With no weight the mean would be 0/0, so zero is written with an asterisk; a mean of
      // exactly zero looks the same.
      plain_or_starred(weight != 0.0 ? sum / weight : 0.0, label);
    };
    static const std::pair<const char*, const char*> first_elements[] = {
        {"C", "C"},   {"S", "S"},   {"Ca", "CA"}, {"Al", "AL"}, {"Mg", "MG"}, {"Na", "NA"},
        {"K", "K"},   {"Cl", "CL"}, {"F", "F"},   {"Si", "SI"}, {"Br", "BR"}, {"B", "B"},
        {"Ba", "BA"}, {"Li", "LI"}, {"Sr", "SR"}, {"Fe", "FE"}, {"Mn", "MN"}, {"N", "N"},
        {"P", "P"}};
    for (const auto& [element, label] : first_elements) element_line(element, label);
    pat << format_string("%14g     # TEMP\n", computed.tc);
    element_line("S(-2)", "H2S");
    element_line("S(6)", "SO4");
    isotope_line("15N", "N15");
    {
      const double n0 = calc_total("N(0)"), n3m = calc_total("N(-3)"), n3 = calc_total("N(3)"),
                   n5 = calc_total("N(5)");
      // The mean oxidation state of nitrogen. N(0) adds nothing to the numerator but counts in the
      // total: 1 part N(-3) and 3 parts N(5) give (-3 + 15) / 4 = 3.
      const double total = n0 + n3m + n3 + n5;
      if (total != 0.0)
        pat << format_string("%14g     # RS of N\n", (-3.0 * n3m + 3.0 * n3 + 5.0 * n5) / total);
      else
        pat << format_string("%14g*    # RS of N\n", 0.0);
    }
    element_line("O(0)", "DOX");
    const double w_kg = results.mass_water_aq;
    const double hco3 = basic_sum_species("*HCO3*", "C") / w_kg * 1000.0;
    plain_or_starred(hco3, "HCO3");
    pat << format_string("%14g     # PH\n", computed.ph);
    plain_or_starred((calc_molality("CO2") + calc_molality("H2CO3")) * 1000.0, "H2CO3");
    {
      // The pattern "*CO3*" also matches the names with HCO3, so their sum is taken off again.
      const double co3 = (basic_sum_species("*CO3*", "C") - basic_sum_species("*HCO3*", "C")) /
                         w_kg * 1000.0;
      if (co3 != 0.0)
        pat << format_string("%14g     # CO3\n", co3);
      else
        pat << format_string("%14g*     # CO3\n", 0.0);
    }
    static const std::pair<const char*, const char*> redox_elements[] = {
        {"C(4)", "CARBONATES"}, {"Fe(2)", "FE2+"}, {"Fe(3)", "FE3+"}, {"Mn(2)", "MN2+"},
        {"Mn(3)", "MN3+"},      {"Mn(6)", "MN6+"}, {"Mn(7)", "MN7+"}, {"C(-4)", "CH4"},
        {"Doc", "DOC"}};
    for (const auto& [element, label] : redox_elements) element_line(element, label);
    pat << format_string("%14g*    # RS OF DOC\n", 0.0);
    element_line("Blank", "BLANK");
    isotope_line("13C", "C13");
    isotope_line("14C", "C14");
    isotope_line("87Sr", "SR87");
    isotope_line("2H", "D");
    isotope_line("18O", "O-18");
    isotope_line("3H", "TRITIUM");
    isotope_line("34S(6)", "34SSO4");
    isotope_line("34S(-2)", "34SH2S");
    pat << format_string("%14d     # Well number\n", w.korvent_well_count);
  }
  // Flushed once for each model, so the wells do not wait in the stream's buffer while the model
  // file is written.
  pat.flush();

  // The model file.
  std::string base = record.pat_file;
  // The base name loses its leading blanks and its first ".pat": "  mix.pat" gives "mix-2.mod" for
  // the second model. A name of blanks alone gives an empty base.
  const std::size_t first = base.find_first_not_of(' ');
  base = first == std::string::npos ? std::string() : base.substr(first);
  const std::size_t ext = base.find(".pat");
  if (ext != std::string::npos) base.erase(ext, 4);
  const std::string model_name = format_string("%s-%d.mod", base.c_str(), w.korvent_model_count);
  std::unique_ptr<std::ofstream> model_file = open_file_for_writing(model_name);
  if (model_file == nullptr)
    report_error_and_stop(format_string("Can`t open file, %s.", model_name.c_str()));
  std::ofstream& model = *model_file;
  open_korvent_model("model.fil", model_name);

  model << base << "\n";
  for (int well : wells) model << format_string("%3d", well);
  model << "\n";
  std::vector<std::string> elements;
  for (const inverse_entry& entry : record.elements) {
    // Redox states are reduced to their primary element, so Fe(2) and Fe(3) together give a single
    // FE, in the order of first appearance.
    const master_record* primary = entry.master->element->primary_master;
    const char* name = primary != nullptr ? primary->element->name : entry.master->element->name;
    const std::string text = name;
    if (text == "Alkalinity" || text == "H" || text == "O" || text == "X" || text == "E") continue;
    if (std::find(elements.begin(), elements.end(), text) == elements.end())
      elements.push_back(text);
  }
  for (const std::string& element : elements)
    model << format_string(" %-2s", upper(element.c_str()).c_str());
  model << format_string(" %-2s", "RS");
  for (const inverse_entry& isotope : record.isotopes) {
    const std::string name = format_string("%d%s", static_cast<int>(isotope.number), isotope.label);
    // Isotopes without a code are left out here and in the phase lines below, which use the same
    // table.
    if (const char* code = isotope_code(name)) model << format_string(" %-2s", code);
  }
  model << "\n";

  for (std::size_t p = 0; p < record.phases.size(); ++p) {
    const inverse_phase& entry = record.phases[p];
    if (compare_nocase(entry.name, "NaX") == 0) continue;
    const phase_record& phase = *entry.phase;
    bool exchanger = false;
    for (const element_count& count : phase.elements) {
      // A null element ends the list before the container does.
      if (count.element == nullptr) break;
      if (std::string(count.element->name) == "X") exchanger = true;
    }
    std::string name = std::string(entry.name).substr(0, 8);
    // The name field is ten characters: eight for the name, one for the force flag and one for the
    // sign. Calcite, forced and with a positive constraint, becomes "Calcite F+".
    name.resize(8, ' ');
    name += entry.force != 0 ? "F" : " ";
    // For exchangers the sign is reversed because their coefficients are written negated below. A
    // constraint of zero leaves the sign blank.
    char sign = ' ';
    if (entry.constraint > 0) sign = exchanger ? '-' : '+';
    if (entry.constraint < 0) sign = exchanger ? '+' : '-';
    name += sign;
    model << format_string("%-10s", name.c_str());
    for (const element_count& count : phase.elements) {
      if (count.element == nullptr) break;
      const std::string element = count.element->name;
      if (element == "Alkalinity" || element == "H" || element == "O" || element == "E") continue;
      // The exchange site is written as sodium with its coefficient unchanged while the other
      // elements are negated, so CaX2 reads as CA -1 and NA 2: calcium taken up against sodium
      // released.
      if (element == "X")
        model << format_string(" %-2s%12.7f", "Na", count.coef);
      else
        model << format_string(" %-2s%12.7f", upper(element.c_str()).c_str(),
                               exchanger ? -count.coef : count.coef);
    }
    const reaction_record& reaction = phase.secondary_reaction;
    // Sums coefficient times valence over the secondary reaction, starting after its first term.
    // Hydrogen ion and water are passed over, and O2, H2 and the electron have fixed values.
    double rs = 0.0;
    for (std::size_t t = 1; t < reaction.term_count(); ++t) {
      const species_record* species = reaction.tokens[t].species;
      if (species == nullptr || species == tables.hydrogen_ion_species ||
          species == tables.water_species)
        continue;
      double v = 0.0;
      if (species == tables.dioxygen_species) {
        v = 4.0;
      } else if (species == tables.dihydrogen_species) {
        v = -2.0;
      } else if (species == tables.electron_species) {
        v = -1.0;
      } else if (species->secondary_master != nullptr) {
        const std::string state = species->secondary_master->element->name;
        const std::size_t open = state.find('(');
        // The valence is read from the name of the redox state: "Fe(3)" gives 3 and "S(-2)" gives
        // -2. A name without a bracket counts as 0.
        if (open != std::string::npos) v = std::atof(state.c_str() + open + 1);
      }
      rs += reaction.tokens[t].coef * v;
    }
    if (rs != 0.0) model << format_string(" %-2s%12.7f", "RS", rs);
    const double transfer = x[w.col_phases + p];
    const std::size_t ni = record.isotopes.size();
    for (const inverse_isotope& isotope : entry.isotopes) {
      double value = isotope.ratio;
      for (std::size_t i = 0; i < ni; ++i)
        if (std::string(record.isotopes[i].label) == isotope.elt_name &&
            record.isotopes[i].number == isotope.isotope_number && transfer != 0.0)
          value += x[w.col_phase_isotopes + p * ni + i] / transfer;
      const std::string name_of =
          format_string("%d%s", static_cast<int>(isotope.isotope_number), isotope.elt_name);
      const char* code = isotope_code(name_of);
      if (code == nullptr) continue;
      model << format_string(" %-2s%12.7f", code, value);
      if (std::string(code) == "I3") model << format_string(" %-2s%12.7f", "I7", 0.0);
    }
    model << "\n";
  }

  model << "\n";
  // The second field is the one that depends on the model: 1 if it has isotopes, 0 if not.
  model << format_string("%2d", 3) << format_string("%2d", record.isotopes.empty() ? 0 : 1)
        << format_string("%2d", 1) << format_string("%2d", 0) << format_string("%2d", 0)
        << format_string("%8.4f%8.4f", 1.0, 0.0) << "000000" << format_string("%6.3f\n", 1.0);
  model << "   0.000 100.000   0.000   0.000 -25.000 100.000 100.000\n";
  model << "   0.000   0.000      0.      0.   0.000   0.000  \n";
  model << " -40.000 -25.000   0.000   0.000   0.000\n";
  // The first well is covered by the line above, so this adds one line for each further well and
  // none for a single one.
  for (std::size_t i = 1; i < wells.size(); ++i)
    model << " -40.000 -25.000   0.000   0.000   0.000 100.000\n";
  model << "\n";
  model.close();
  // The initial solution runs above belong to an inverse calculation, so the run state is set to
  // inverse again before the caller goes on.
  run.run_state = RS_INVERSE;
}

}  // namespace kestrim
