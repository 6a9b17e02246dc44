#include "engine/classes/GasPhase.h"

#include "engine/classes/Components.h"
#include "engine/classes/Mix.h"
#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxGasPhase::cxxGasPhase(KSTR_io* io) : cxxNumKeyword(io) {}

cxxGasPhase::cxxGasPhase(const std::map<int, cxxGasPhase>& entities,
                         const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  n_user = n_user_end = n;
  total_p = 0.0;
  volume = 0.0;
  double fraction_sum = 0.0;
  for (const auto& [number, fraction] : mix.fractions) fraction_sum += fraction;
  // Volumes and amounts add; pressure and molar volume are averages.
  auto averaged = [&](double value, double fraction) {
    return fraction_sum > 0.0 ? fraction * value / fraction_sum : 0.0;
  };
  std::map<std::string, cxxGasComp> gases;
  bool first = true;
  for (const auto& [number, fraction] : mix.fractions) {
    auto member = entities.find(number);
    if (member == entities.end()) continue;
    const cxxGasPhase& other = member->second;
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
        return;
      }
      total_moles += fraction * other.total_moles;
      volume += fraction * other.volume;
      v_m += averaged(other.v_m, fraction);
      total_p += averaged(other.total_p, fraction);
    }
    for (const cxxGasComp& gas : other.gas_comps) {
      auto collected = gases.find(gas.phase_name);
      if (collected != gases.end()) {
        collected->second.accumulate(gas, fraction);
      } else {
        cxxGasComp scaled = gas;
        scaled.scale(fraction);
        gases.emplace(gas.phase_name, scaled);
      }
    }
  }
  for (const auto& [name, gas] : gases) gas_comps.push_back(gas);
}

cxxGasPhase::~cxxGasPhase() = default;

const std::vector<std::string>& cxxGasPhase::option_table() {
  static const std::vector<std::string> table = {
      "type",     "total_p",     "volume",     "v_m",    "component",
      "pressure", "pr_in",       "new_def",    "solution_equilibria",
      "n_solution", "total_moles", "temperature", "totals"};
  return table;
}

cxxGasComp* cxxGasPhase::lookup_comp(const char* name) {
  return find_by_name(gas_comps, name, &cxxGasComp::phase_name);
}

void cxxGasPhase::remove_comp(std::string name) {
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
  if (moles < 0.0) {
    remove_comp(name);
  } else if (cxxGasComp* gas = lookup_comp(name.c_str())) {
    gas->moles = moles;
  } else {
    cxxGasComp added(nullptr);
    added.phase_name = name;
    added.moles = moles;
    gas_comps.push_back(added);
  }
}

void cxxGasPhase::sum_totals(EngineServices& engine) {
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
  new_def = false;
  RawReader reader(parser, option_table());
  for (int option; reader.next_option(option);) {
    switch (option) {
      case 0:
        reader.read_int(type, fixed_pressure, "Expected enum for type.");
        break;
      case 1:
      case 5:
        reader.read_double(total_p, 0.0, "Expected numeric value for total_p.");
        break;
      case 2:
        reader.read_double(volume, 0.0, "Expected numeric value for volume.");
        break;
      case 3:
        reader.read_double(v_m, 0.0, "Expected numeric value for v_m.");
        break;
      case 4: {
        // A data line after a gas's options belongs to no option.
        reader.continue_with(CParser::option_none);
        std::string name;
        if (!reader.read_word(name, "Expected string value for component name.")) break;
        cxxGasComp fresh(Io);
        fresh.phase_name = name;
        read_component(gas_comps, lookup_comp(name.c_str()), fresh, name, &cxxGasComp::phase_name,
                       [&](cxxGasComp& gas) { gas.read_raw(parser, false); });
        reader.use_current_line(true);
        break;
      }
      case 6:
        reader.read_flag(pr_in, "Expected 0/1 for pr_in.");
        break;
      case 7:
        reader.read_flag(new_def, "Expected 0/1 for new_def.");
        break;
      case 8:
        reader.read_flag(solution_equilibria, "Expected 0/1 for solution_equilibria.");
        break;
      case 9:
        reader.read_int(n_solution, -999, "Expected integer for n_solution.");
        break;
      case 10:
        reader.read_double(total_moles, 0.0, "Expected numeric value for total_moles.");
        break;
      case 11:
        reader.read_double(temperature, 0.0, "Expected numeric value for temperature.");
        break;
      case 12:
        reader.read_list_entry(totals, option,
                               "Expected element name and molality for GasPhase totals.");
        break;
      default:
        reader.unknown_input("GAS_PHASE_COMP_RAW");
        reader.finish();
        break;
    }
  }
  reader.require(check, reader.seen(0), "Type not defined for GAS_PHASE_RAW input.");
  reader.require(check, reader.seen(1) || reader.seen(5),
                 "Total_p not defined for GAS_PHASE_RAW input.");
  reader.require(check, reader.seen(2), "Volume not defined for GAS_PHASE_RAW input.");
}

}  // namespace kestrim
