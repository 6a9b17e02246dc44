// The EXCHANGE and SURFACE blocks: ion exchangers and surface-complexation
// sites of a cell, each given by the formula of its species and an amount of
// sites, or tied to an equilibrium phase or a kinetic reactant whose amount
// sets the number of sites.
//
// A site related to a reactant carries its totals per mole of the reactant
// here; the tidy after the read scales them by the reactant's moles.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A token that reads as a number ("%lf") when it begins like one.
bool number_of(const std::string& token, double& value) {
  return classify_token(token) == number_token && read_double(token, value);
}

bool begins_with_letter(const std::string& token, char lower) {
  return !token.empty() && std::tolower(static_cast<unsigned char>(token[0])) == lower;
}

// The solution number of an -equilibrate line: the first token that begins
// like a number; false when there is none.
bool equilibrate_number(const char* cursor, int& n) {
  std::string token;
  int kind;
  while ((kind = copy_token_string(token, cursor)) != empty_token && kind != number_token) {
  }
  return kind == number_token && std::sscanf(token.c_str(), "%d", &n) == 1;
}

// The rest of a line behind the cursor, without its leading blanks.
std::string rest_of(const char* cursor) {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  return cursor;
}

}  // namespace

cxxNameCoef Kestrim::formula_totals(const std::string& formula, double multiplier,
                                    double* charge) {
  work.element_count_used = 0;
  work.paren_depth = 0;
  const char* cursor = formula.c_str();
  get_elts_in_species(cursor, multiplier);
  if (charge != nullptr) {
    std::string token;
    int length = 0;
    *charge = 0.0;
    const char* text = formula.c_str();
    if (*text != '\0') get_token(text, token, *charge, length);
  }
  return elt_count_to_name_coef();
}

int Kestrim::read_exchange_block() {
  static const std::vector<const char*> options = {
      "equilibrate", "equil", "pitzer_exchange_gammas", "exchange_gammas", "gammas",
      "equilibrium"};
  cxxExchange exchange(nullptr);
  read_entity_header(exchange);
  exchange.new_def = true;
  mark_in_use(use.exchange, exchange.n_user);

  // An exchanger line: formula, then an amount or a relation (see the
  // forms below).
  auto read_exchanger = [&](const char* line) {
    const char* cursor = line;
    std::string formula;
    copy_token_string(formula, cursor);
    if (!(std::isupper(static_cast<unsigned char>(formula[0])) || formula[0] == '[')) {
      input_fault(format_string("Expected exchanger name to begin with a capital letter, but "
                                "found:\n %s",
                                read.line_as_read.c_str()),
                  false);
      return;
    }
    exchange.exchange_comps.emplace_back(io);
    cxxExchComp& comp = exchange.exchange_comps.back();
    comp.formula = formula;

    std::string token;
    const int kind = copy_token_string(token, cursor);
    double multiplier = 1.0;
    double value = 0.0;
    if (kind == empty_token) {
      input_fault("Expected concentration of exchanger, mineral name, or kinetic reaction name.",
                  true);
      return;
    }
    if (kind == number_token) {
      // An amount, optionally followed by a kinetic reaction and its
      // proportion.
      if (!read_double(token, multiplier)) {
        input_fault(format_string("Expected concentration of exchanger, but found:\n %s",
                                  read.line_as_read.c_str()),
                    false);
        return;
      }
      if (!finite_input(multiplier, token)) return;
      if (multiplier < 0.0) {
        input_fault(format_string("Negative amount of exchanger %s.", formula.c_str()), true);
        return;
      }
      const std::string after_amount = rest_of(cursor);
      const int next = copy_token_string(token, cursor);
      if (next == upper_token || next == lower_token) {
        comp.rate_name = token;
        if (copy_token_string(token, cursor) != number_token || !read_double(token, value)) {
          input_fault(format_string("Expected a coefficient to relate exchange to kinetic "
                                    "reaction, but found:\n %s",
                                    after_amount.c_str()),
                      false);
          return;
        }
        comp.phase_proportion = value;
      }
    } else {
      // A related phase or kinetic reaction and the sites per mole of it.
      const std::string name = token;
      const std::string after_name = rest_of(cursor);
      const int third = copy_token_string(token, cursor);
      bool rate = false;
      if (third == number_token) {
        if (!read_double(token, value)) {
          input_fault(format_string("Expected a coefficient to relate exchanger to mineral or "
                                    "kinetic reaction, but found:\n %s",
                                    after_name.c_str()),
                      false);
          return;
        }
      } else if (begins_with_letter(token, 'e') || begins_with_letter(token, 'k')) {
        rate = begins_with_letter(token, 'k');
        const std::string after_word = rest_of(cursor);
        if (copy_token_string(token, cursor) != number_token || !read_double(token, value)) {
          if (rate)
            comp.rate_name = name;
          else
            comp.phase_name = name;
          input_fault(format_string("Expected a coefficient to relate exchanger to mineral or "
                                    "kinetic reaction, but found:\n %s",
                                    after_word.c_str()),
                      false);
          return;
        }
      } else {
        comp.phase_name = name;
        input_fault(format_string("Character string expected to be 'equilibrium_phase' or "
                                  "'kinetics'\n to relate exchange to mineral or kinetic "
                                  "reaction, but found:\n %s",
                                  after_name.c_str()),
                    false);
        return;
      }
      if (rate)
        comp.rate_name = name;
      else
        comp.phase_name = name;
      comp.phase_proportion = value;
    }
    if (!finite_input(comp.phase_proportion, token)) return;
    if (comp.phase_proportion < 0.0) {
      input_fault(format_string("Negative proportion of exchanger %s to its related reactant.",
                                formula.c_str()),
                  true);
      return;
    }
    double charge = 0.0;
    comp.totals = formula_totals(formula, multiplier, &charge);
    comp.formula_z = charge;
    comp.charge_balance = 0.0;
  };

  auto handle_line = [&](int option, const char* next_char) {
    int n = 0;
    switch (option) {
      case 0:
      case 1:
      case 5:
        if (equilibrate_number(next_char, n)) {
          exchange.n_solution = n;
          exchange.solution_equilibria = true;
          exchange.new_def = true;
        } else {
          input_fault("Expected a solution number with which to equilibrate exchanger.", true);
        }
        break;
      case 2:
      case 3:
      case 4: {
        std::string token;
        const bool off = copy_token_string(token, next_char) != empty_token &&
                         (token[0] == 'F' || token[0] == 'f');
        exchange.set_pitzer_gammas_on(!off);
        break;
      }
      case -3:  // reported by read_block_lines
        break;
      default:
        read_exchanger(read.line_text.c_str());
        break;
    }
    return 0;
  };
  const int result = read_block_lines(options, "EXCHANGE", handle_line);
  const int number = exchange.n_user;
  entities.exchangers.insert_or_assign(number, exchange);
  read.defined_numbers[EK_EXCHANGE].insert(number);
  return result;
}

int Kestrim::read_surface_block() {
  static const std::vector<const char*> options = {
      "equilibrate", "equil",        "diff",         "diffuse_layer", "no_edl",
      "no_electrostatic", "only_counter_ions", "donnan", "cd_music", "capacitances",
      "sites",       "sites_units",  "constant_capacitance", "ccm", "equilibrium",
      "site_units",  "ddl"};
  cxxSurface surface(nullptr);
  read_entity_header(surface);
  surface.new_def = true;
  mark_in_use(use.surface, surface.n_user);
  // The charge plane of the last site line.
  std::string current_plane;
  auto plane = [&]() -> cxxSurfaceCharge* {
    return current_plane.empty() ? nullptr : surface.lookup_charge(current_plane);
  };

  // -donnan [thickness | debye_lengths n] [viscosity v] [limit l].
  auto read_donnan = [&](const char* cursor) {
    std::string token;
    bool thickness_given = false;
    double value = 0.0;
    // The number after a word; empty_token when the line ends there.
    auto number_after = [&](double& out) {
      const int kind = copy_token_string(token, cursor);
      if (kind == empty_token) return empty_token;
      return number_of(token, out) ? number_token : other_token;
    };
    for (int kind; (kind = copy_token_string(token, cursor)) != empty_token;) {
      if (kind == number_token) {
        if (!number_of(token, value)) break;
        surface.thickness = value;
        thickness_given = true;
      } else if (begins_with_letter(token, 'd')) {
        if (thickness_given) {
          input_fault(
              "You must enter EITHER thickness OR Debye lengths (1/k),\n\t   and relative DDL "
              "viscosity, DDL limit.\nCorrect is (for example): -donnan 1e-8 viscosity 0.5\n or "
              "(default values):     -donnan debye_lengths 1 viscosity 1 limit 0.8",
              true);
          return;
        }
        const int next = number_after(value);
        if (next == empty_token) return;
        if (next != number_token) {
          input_fault("Expected number of Debye lengths (1/k).", true);
          return;
        }
        surface.debye_lengths = value;
      } else if (begins_with_letter(token, 'v')) {
        if (number_after(value) != number_token) {
          input_fault("Expected number for relative DDL viscosity.", true);
          return;
        }
        surface.DDL_viscosity = value;
      } else if (begins_with_letter(token, 'l')) {
        if (number_after(value) != number_token) {
          input_fault("Expected number for maximum of DDL water as fraction of bulk water.", true);
          return;
        }
        surface.DDL_limit = value;
      } else {
        input_fault(
            "Expected diffuse layer thickness (m) or Debye lengths (1/k) for \n\tcalculating the "
            "thickness, and relative DDL viscosity and DDL limit.\nCorrect is (for example): "
            "-donnan 1e-8 visc 0.5\n or (default values):     -donnan debye_lengths 1 visc 1 lim "
            "0.8",
            true);
        return;
      }
    }
  };

  // A site line: formula, an amount or a relation, then optionally the
  // plane's specific area and mass and the site's diffusion coefficient.
  auto read_site = [&](const char* line) {
    const char* cursor = line;
    std::string formula;
    copy_token_string(formula, cursor);
    if (!(std::isupper(static_cast<unsigned char>(formula[0])) || formula[0] == '[')) {
      input_fault("Expected surface name to begin with a capital letter.", true);
      return;
    }
    surface.surface_comps.emplace_back(io);
    // The site is reached through its index: emplacing planes does not move
    // sites, but later sites would.
    const std::size_t index = surface.surface_comps.size() - 1;
    auto site = [&]() -> cxxSurfaceComp& { return surface.surface_comps[index]; };
    site().formula = formula;

    std::string token;
    const int kind = copy_token_string(token, cursor);
    double multiplier = 1.0;
    double value = 0.0;
    if (kind == empty_token) {
      input_fault("Expected concentration of surface, mineral name, or kinetic reaction name.",
                  true);
      return;
    }
    if (kind == number_token) {
      if (!read_double(token, value)) {
        input_fault("Expected number of surface sites in moles.", true);
        return;
      }
      if (!finite_input(value, token)) return;
      if (value < 0.0) {
        input_fault(format_string("Negative number of sites of surface %s.", formula.c_str()),
                    true);
        return;
      }
      site().moles = value;
      multiplier = value;
    } else {
      const std::string name = token;
      const int third = copy_token_string(token, cursor);
      if (third == number_token) {
        site().phase_name = name;
      } else if (begins_with_letter(token, 'k') || begins_with_letter(token, 'e')) {
        if (begins_with_letter(token, 'k'))
          site().rate_name = name;
        else
          site().phase_name = name;
        if (copy_token_string(token, cursor) != number_token) {
          input_fault("Expected a coefficient to relate surface to mineral or kinetic reaction.\n",
                      false);
          return;
        }
      } else {
        site().phase_name = name;
        input_fault("Character string expected to be 'equilibrium_phase' or 'kinetics' to relate "
                    "surface to mineral or kinetic reaction.\n",
                    false);
        return;
      }
      if (!read_double(token, value)) {
        input_fault("Expected a coefficient to relate surface to mineral or kinetic reaction.\n",
                    false);
        return;
      }
      if (!finite_input(value, token)) return;
      if (value < 0.0) {
        input_fault(format_string("Negative proportion of surface %s to its related reactant.",
                                  formula.c_str()),
                    true);
        return;
      }
      site().phase_proportion = value;
    }

    double charge = 0.0;
    site().totals = formula_totals(formula, multiplier, &charge);
    site().formula_z = charge;

    // The plane: the surface part of the site's first element.
    std::string element;
    int length = 0;
    const char* text = formula.c_str();
    get_elt(text, element, length);
    const std::string plane_name = element.substr(0, element.find('_'));
    if (surface.lookup_charge(plane_name) == nullptr) {
      cxxSurfaceCharge& added = surface.surface_charges.emplace_back(io);
      added.name = plane_name;
      const bool related = !site().phase_name.empty() || !site().rate_name.empty();
      added.specific_area = related ? 0.0 : 600.0;
      added.grams = related ? 1.0 : 0.0;
    }
    current_plane = plane_name;
    cxxSurfaceCharge& charge_plane = *surface.lookup_charge(plane_name);
    site().charge_name = charge_plane.name;

    // Specific area, mass and the diffusion coefficient of the site.
    if (copy_token_string(token, cursor) == empty_token || !read_double(token, value)) return;
    if (!finite_input(value, token)) return;
    if (value < 0.0) {
      input_fault(format_string("Negative specific area of surface %s.", plane_name.c_str()), true);
      return;
    }
    charge_plane.specific_area = value;
    if (copy_token_string(token, cursor) == empty_token || !read_double(token, value)) return;
    if (!finite_input(value, token)) return;
    if (value < 0.0) {
      input_fault(format_string("Negative mass of surface %s.", plane_name.c_str()), true);
      return;
    }
    charge_plane.grams = value;
    if (copy_token_string(token, cursor) == empty_token) return;
    string_tolower(token);
    if (token != "dw") return;
    if (copy_token_string(token, cursor) == empty_token || !read_double(token, value) ||
        !std::isfinite(value)) {
      input_fault("Expected surface diffusion coefficient (m2/s).\n", false);
      return;
    }
    site().Dw = value;
    if (value > 0.0) surface.transport = true;
  };

  auto handle_line = [&](int option, const char* next_char) {
    int n = 0;
    double value = 0.0;
    std::string token;
    switch (option) {
      case 0:
      case 1:
      case 14:
        if (equilibrate_number(next_char, n)) {
          surface.n_solution = n;
          surface.solution_equilibria = true;
        } else {
          input_fault("Expected a solution number with which to equilibrate surface.", true);
        }
        break;
      case 2:
      case 3:
        surface.dl_type = cxxSurface::dl_integrated;
        surface.thickness = 1e-8;
        if (copy_token_string(token, next_char) != empty_token && number_of(token, value))
          surface.thickness = value;
        break;
      case 4:
      case 5: surface.type = cxxSurface::type_no_edl; break;
      case 6:
        surface.only_counter_ions = !(copy_token_string(token, next_char) != empty_token &&
                                      (token[0] == 'F' || token[0] == 'f'));
        break;
      case 7:
        surface.dl_type = cxxSurface::dl_donnan;
        read_donnan(next_char);
        break;
      case 8: surface.type = cxxSurface::type_cd_music; break;
      case 9: {
        cxxSurfaceCharge* charge = plane();
        if (charge == nullptr) {
          input_fault("Surface component has not been defined for capacitances.", true);
          break;
        }
        if (copy_token_string(token, next_char) != empty_token && read_double(token, value)) {
          charge->capacitance0 = value;
          if (copy_token_string(token, next_char) != empty_token && read_double(token, value))
            charge->capacitance1 = value;
        }
        break;
      }
      case 10:
      case 11:
      case 15:
        copy_token_string(token, next_char);
        if (begins_with_letter(token, 'a'))
          surface.sites_units = cxxSurface::units_absolute;
        else if (begins_with_letter(token, 'd'))
          surface.sites_units = cxxSurface::units_density;
        else
          input_fault("Character string expected to be 'Absolute' or 'Density' to define the "
                      "units of the first item in the definition of a surface component.\n",
                      false);
        break;
      case 12:
      case 13: {
        surface.type = cxxSurface::type_ccm;
        const int kind = copy_token_string(token, next_char);
        cxxSurfaceCharge* charge = plane();
        if (charge == nullptr) {
          input_fault("A surface must be defined before the capacitance is defined.\n", false);
        } else if (kind == empty_token || !read_double(token, value)) {
          input_fault("Expected capacitance for constant_capacitance model.\n", false);
        } else {
          charge->capacitance0 = value;
        }
        break;
      }
      case 16: surface.type = cxxSurface::type_ddl; break;
      case -3:  // reported by read_block_lines
        break;
      default:
        read_site(read.line_text.c_str());
        break;
    }
    return 0;
  };
  const int result = read_block_lines(options, "SURFACE", handle_line);

  // Ordering merges two sites of one formula into the later one.
  for (std::size_t i = 0; i < surface.surface_comps.size(); ++i)
    for (std::size_t j = i + 1; j < surface.surface_comps.size(); ++j)
      if (surface.surface_comps[j].formula == surface.surface_comps[i].formula) {
        report_warning(format_string("Surface %d defines site %s twice; the later definition "
                                     "is used.",
                                     surface.n_user, surface.surface_comps[i].formula.c_str()));
        break;
      }
  surface.order_comps();
  // The diffuse layer is a volume of water: its thickness and the share of
  // the water it may take must be usable.
  if (surface.thickness < 0.0)
    input_fault(format_string("Negative diffuse-layer thickness of surface %d.", surface.n_user),
                false);
  if (!(surface.DDL_limit >= 0.0 && surface.DDL_limit < 1.0))
    input_fault(format_string("The diffuse-layer limit of surface %d must be at least 0 and "
                              "below 1.",
                              surface.n_user),
                false);
  if (surface.transport) {
    if (surface.type <= cxxSurface::type_no_edl)
      input_fault("Must use default Dzombak and Morel or -cd_music for surface transport.", false);
    if (surface.dl_type == cxxSurface::dl_none)
      input_fault("Must use -donnan or -diffuse_layer for surface transport.", false);
    if (surface.uses_phase_links() || surface.uses_rate_links())
      input_fault("Can`t transport surfaces related to phases or rates (yet).", false);
    for (const cxxSurfaceComp& source : surface.surface_comps) {
      if (source.Dw <= 0.0) continue;
      for (cxxSurfaceComp& other : surface.surface_comps)
        if (other.charge_name == source.charge_name) other.Dw = source.Dw;
    }
  }
  if (surface.type == cxxSurface::type_ddl || surface.type == cxxSurface::type_cd_music ||
      surface.type == cxxSurface::type_ccm)
    for (const cxxSurfaceCharge& charge : surface.surface_charges)
      if (!(charge.specific_area * charge.grams > 0.0))
        input_fault(format_string("Surface area not defined for %s.\n", charge.name.c_str()),
                    false);
  if (surface.type == cxxSurface::type_no_edl && surface.dl_type != cxxSurface::dl_none) {
    report_warning("No electrostatic term calculations do not allow calculation of the diffuse "
                   "layer composition.\n");
    surface.dl_type = cxxSurface::dl_none;
  }
  if (surface.type == cxxSurface::type_cd_music) {
    if (surface.dl_type == cxxSurface::dl_integrated) {
      report_warning("Borkovec and Westall diffuse layer calculation is not allowed with a "
                     "CD_MUSIC surface.\n\tUsing Donnan diffuse layer calculation.");
      surface.dl_type = cxxSurface::dl_donnan;
    }
    if (surface.debye_lengths > 0.0)
      input_fault("Variable DDL thickness is not permitted in CD_MUSIC. Fix DDL thickness\n\tfor "
                  "example (default value): -donnan 1e-8",
                  false);
  }
  const int number = surface.n_user;
  entities.surfaces.insert_or_assign(number, surface);
  read.defined_numbers[EK_SURFACE].insert(number);
  return result;
}

}  // namespace kestrim
