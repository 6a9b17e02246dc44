/*
 * Builds a gas phase as a mixture of others, gives access to its gases by name, and writes and
 * reads it as a raw block. On reading, the phase handles its own options and passes the lines
 * after each -component to the gas, which stops at the first line it does not know. Pointers from
 * lookup_comp lead into the gas vector and hold only until a gas is added or removed. Changing a
 * gas leaves totals as they were until sum_totals is called.
 */
#include "engine/classes/GasPhase.h"

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

cxxGasPhase::cxxGasPhase(KSTR_io* io) : cxxNumKeyword(io) {}

cxxGasPhase::cxxGasPhase(const std::map<int, cxxGasPhase>& entities,
                         const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  n_user = n_user_end = n;
  // Both members start at 1.0, so they are cleared for the sums; a mix whose numbers match no gas
  // phase ends with 0 in both.
  total_p = 0.0;
  volume = 0.0;
  double fraction_sum = 0.0;
  for (const auto& [number, fraction] : mix.fractions) fraction_sum += fraction;
  // Volumes and amounts add; pressure and molar volume are averages.
  auto averaged = [&](double value, double fraction) {
    // Fractions 1 and 3 with total pressures 1 and 2 give 1/4 + 6/4 = 1.75, while two volumes of 1
    // add up to 4. The test keeps a sum of zero from becoming a divisor.
    return fraction_sum > 0.0 ? fraction * value / fraction_sum : 0.0;
  };
  std::map<std::string, cxxGasComp> gases;
  bool first = true;
  for (const auto& [number, fraction] : mix.fractions) {
    auto member = entities.find(number);
    if (member == entities.end()) continue;
    const cxxGasPhase& other = member->second;
    // The first phase found supplies the flags, the solution number, the type and the temperature;
    // the temperature is not averaged over the later ones.
    if (first) {
      first = false;
      new_def = other.new_def;
      solution_equilibria = other.solution_equilibria;
      n_solution = other.n_solution;
      type = other.type;
      pr_in = other.pr_in;
      temperature = other.temperature;
      total_moles = fraction * other.total_moles;
      volume = fraction * other.volume;
      v_m = averaged(other.v_m, fraction);
      total_p = averaged(other.total_p, fraction);
    } else {
      if (other.type != type) {
        write_error("Cannot mix two gas_phases with differing types.");
        // The gases gathered so far are still in the local map, so leaving here drops them, while
        // volume and total_moles keep the sums reached.
        return;
      }
      total_moles += fraction * other.total_moles;
      volume += fraction * other.volume;
      v_m += averaged(other.v_m, fraction);
      total_p += averaged(other.total_p, fraction);
    }
    for (const cxxGasComp& gas : other.gas_comps) {
      // Names must match exactly in this map, unlike in lookup_comp: two spellings that differ in
      // letter case stay separate gases.
      auto collected = gases.find(gas.phase_name);
      if (collected != gases.end()) {
        collected->second.accumulate(gas, fraction);
      } else {
        // The copy brings the name, p, phi and f along, so only later finds need averaging. A gas
        // with 2 mol at fraction 0.25 and 4 mol at 0.75 starts as 0.5 and ends as 3.5 mol.
        cxxGasComp scaled = gas;
        scaled.scale(fraction);
        gases.emplace(gas.phase_name, scaled);
      }
    }
  }
  // The map hands the gases over sorted by name, whatever their order in the phases mixed.
  for (const auto& [name, gas] : gases) gas_comps.push_back(gas);
}

cxxGasPhase::~cxxGasPhase() = default;

namespace {

void read_gas_phase_gas(cxxGasPhase& phase, RawLine& line) {
  std::string name;
  if (!line.reader.read_word(name, "Expected string value for component name.")) return;
  cxxGasComp fresh(phase.get_io());
  fresh.phase_name = name;
  // Check is passed as false, so a gas without -moles is accepted even when the block itself is
  // checked.
  read_component(phase.gas_comps, phase.lookup_comp(name.c_str()), fresh, name,
                 &cxxGasComp::phase_name,
                 [&](cxxGasComp& gas) { gas.read_raw(line.parser(), false); });
  // The gas stopped at a line that is not its own and left it current; the block has to look at
  // that line again, or the option on it would be lost.
  line.reader.use_current_line(true);
}

// "total_p" and "pressure" are one option. A data line after a gas's
// options belongs to no option.
constexpr RawOption<cxxGasPhase> gas_phase_raw_options[] = {
    raw_integer("type", &cxxGasPhase::type, "Expected enum for type.",
                   cxxGasPhase::fixed_pressure),
    raw_real("total_p", &cxxGasPhase::total_p, "Expected numeric value for total_p."),
    raw_real("volume", &cxxGasPhase::volume, "Expected numeric value for volume."),
    raw_real("v_m", &cxxGasPhase::v_m, "Expected numeric value for v_m."),
    raw_custom<cxxGasPhase>("component", read_gas_phase_gas).then(RawNext::none),
    raw_real("pressure", &cxxGasPhase::total_p, "Expected numeric value for total_p."),
    raw_flag("pr_in", &cxxGasPhase::pr_in, "Expected 0/1 for pr_in."),
    raw_flag("new_def", &cxxGasPhase::new_def, "Expected 0/1 for new_def."),
    raw_flag("solution_equilibria", &cxxGasPhase::solution_equilibria,
                "Expected 0/1 for solution_equilibria."),
    raw_integer("n_solution", &cxxGasPhase::n_solution, "Expected integer for n_solution.",
                   -999),
    raw_real("total_moles", &cxxGasPhase::total_moles,
                "Expected numeric value for total_moles."),
    raw_real("temperature", &cxxGasPhase::temperature,
                "Expected numeric value for temperature."),
    raw_list("totals", &cxxGasPhase::totals,
                "Expected element name and molality for GasPhase totals."),
};

}  // namespace

const std::vector<std::string>& cxxGasPhase::option_table() {
  static const std::vector<std::string> names = raw_option_names(gas_phase_raw_options);
  return names;
}

cxxGasComp* cxxGasPhase::lookup_comp(const char* name) {
  return find_by_name(gas_comps, name, &cxxGasComp::phase_name);
}

void cxxGasPhase::remove_comp(std::string name) {
  // The distance from the start of the vector is the gas's index, which erase needs as an
  // iterator. An unknown name changes nothing.
  if (const cxxGasComp* gas = lookup_comp(name.c_str()))
    gas_comps.erase(gas_comps.begin() + (gas - gas_comps.data()));
}

double cxxGasPhase::Get_comp_moles_by_name(std::string name) const {
  const cxxGasComp* gas = find_by_name(gas_comps, name, &cxxGasComp::phase_name);
  return gas ? gas->moles : -1.0;
}

double cxxGasPhase::Get_comp_p_by_name(std::string name) const {
  const cxxGasComp* gas = find_by_name(gas_comps, name, &cxxGasComp::phase_name);
  return gas ? gas->p : -1.0;
}

double cxxGasPhase::Get_comp_phi_by_name(std::string name) const {
  const cxxGasComp* gas = find_by_name(gas_comps, name, &cxxGasComp::phase_name);
  return gas ? gas->phi : -1.0;
}

void cxxGasPhase::Set_comp_moles(std::string name, double moles) {
  // Zero is a valid amount and keeps the gas. The -1.0 that Get_comp_moles_by_name returns for a
  // missing gas leads to removal here, so an absent gas stays absent when its value is passed on.
  if (moles < 0.0) {
    remove_comp(name);
  } else if (cxxGasComp* gas = lookup_comp(name.c_str())) {
    gas->moles = moles;
  } else {
    // Only the name and moles are set; the pressures, phi and f of the new gas start at 0.
    cxxGasComp added(nullptr);
    added.phase_name = name;
    added.moles = moles;
    gas_comps.push_back(added);
  }
}

void cxxGasPhase::sum_totals(EngineServices& engine) {
  // Without this, a second call would add the elements to those of the first.
  totals.clear();
  for (const cxxGasComp& gas : gas_comps)
    add_phase_elements(totals, engine, gas.phase_name, gas.moles);
}

void cxxGasPhase::write_raw(std::ostream& os, unsigned indent, const int* n_out) const {
  os.precision(14);
  const std::size_t width = option_width(1);
  const unsigned level = indent + 1;
  write_raw_header(os, indent, "GAS_PHASE_RAW", n_out);
  write_raw_line(os, level, "# GAS_PHASE_MODIFY candidate identifiers #");
  write_option(os, level, "-type", type, width);
  write_option(os, level, "-total_p", total_p, width);
  write_option(os, level, "-volume", volume, width);
  // The -component line carries the name and the gas's own options follow one level deeper. The
  // next -component or -new_def is no option of the gas, which ends it when the block is read
  // back.
  for (const cxxGasComp& gas : gas_comps) {
    write_option(os, level, "-component", gas.phase_name, width);
    gas.write_raw(os, level + 1);
  }
  write_raw_line(os, level, "# GAS_PHASE_MODIFY candidate identifiers with new_def=true #");
  write_option(os, level, "-new_def", new_def, width);
  write_option(os, level, "-solution_equilibria", solution_equilibria, width);
  write_option(os, level, "-n_solution", n_solution, width);
  write_option(os, level, "-temperature", temperature, width);
  write_raw_line(os, level, "# GasPhase workspace variables #");
  write_option(os, level, "-total_moles", total_moles, width);
  write_option(os, level, "-v_m", v_m, width);
  write_option(os, level, "-pr_in", pr_in, width);
  write_raw_line(os, level, pad_right("-totals", width));
  totals.write_raw(os, level + 1);
}

void cxxGasPhase::read_raw(CParser& parser, bool check) {
  parse_number_description(parser);
  // Only new_def is reset at this point, so a block that does not give it leaves the phase marked
  // as not newly defined.
  new_def = false;
  RawReader reader(parser, option_table());
  read_raw_options(reader, *this, gas_phase_raw_options, check,
                   {.unknown_block = "GAS_PHASE_COMP_RAW"});
  reader.require_seen(check, {{"type", "Type not defined for GAS_PHASE_RAW input."}});
  // Both spellings store into total_p, so either one meets the requirement.
  reader.require(check, reader.seen("total_p") || reader.seen("pressure"),
                 "Total_p not defined for GAS_PHASE_RAW input.");
  reader.require_seen(check, {{"volume", "Volume not defined for GAS_PHASE_RAW input."}});
}

}  // namespace kestrim
