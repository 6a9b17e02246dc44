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
#include "engine/input/option_table.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

enum class exchange_block_action { equilibrate, pitzer_gammas };

struct exchange_block_option {
  const char* name;
  exchange_block_action action;
};

// Options in their list order, which decides abbreviations.
constexpr exchange_block_option exchange_block_options[] = {
    {"equilibrate", exchange_block_action::equilibrate},
    {"equil", exchange_block_action::equilibrate},
    {"pitzer_exchange_gammas", exchange_block_action::pitzer_gammas},
    {"exchange_gammas", exchange_block_action::pitzer_gammas},
    {"gammas", exchange_block_action::pitzer_gammas},
    {"equilibrium", exchange_block_action::equilibrate},
};

enum class surface_block_action {
  equilibrate,
  diffuse_layer,
  no_edl,
  only_counter_ions,
  donnan,
  cd_music,
  capacitances,
  sites_units,
  constant_capacitance,
  ddl,
};

struct surface_block_option {
  const char* name;
  surface_block_action action;
};

constexpr surface_block_option surface_block_options[] = {
    {"equilibrate", surface_block_action::equilibrate},
    {"equil", surface_block_action::equilibrate},
    {"diff", surface_block_action::diffuse_layer},
    {"diffuse_layer", surface_block_action::diffuse_layer},
    {"no_edl", surface_block_action::no_edl},
    {"no_electrostatic", surface_block_action::no_edl},
    {"only_counter_ions", surface_block_action::only_counter_ions},
    {"donnan", surface_block_action::donnan},
    {"cd_music", surface_block_action::cd_music},
    {"capacitances", surface_block_action::capacitances},
    {"sites", surface_block_action::sites_units},
    {"sites_units", surface_block_action::sites_units},
    {"constant_capacitance", surface_block_action::constant_capacitance},
    {"ccm", surface_block_action::constant_capacitance},
    {"equilibrium", surface_block_action::equilibrate},
    {"site_units", surface_block_action::sites_units},
    {"ddl", surface_block_action::ddl},
};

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

namespace {

// An exchanger line: formula, then an amount (and optionally a kinetic
// reaction and its proportion), or a related equilibrium phase or kinetic
// reaction and the sites per mole of it.
void read_exchanger_line(Kestrim& engine, cxxExchange& exchange, const char* line) {
  const char* cursor = line;
  std::string formula;
  copy_token_string(formula, cursor);
  if (!(std::isupper(static_cast<unsigned char>(formula[0])) || formula[0] == '[')) {
    engine.input_fault("Expected exchanger name to begin with a capital letter.", true);
    return;
  }
  exchange.exchange_comps.emplace_back(engine.io);
  cxxExchComp& comp = exchange.exchange_comps.back();
  comp.formula = formula;

  std::string token;
  const int kind = copy_token_string(token, cursor);
  double multiplier = 1.0;
  double value = 0.0;
  if (kind == empty_token) {
    engine.input_fault(
        "Expected concentration of exchanger, mineral name, or kinetic reaction name.", true);
    return;
  }
  if (kind == number_token) {
    // An amount, optionally followed by a kinetic reaction and its
    // proportion.
    if (!read_double(token, multiplier)) {
      engine.input_fault("Expected concentration of exchanger.", true);
      return;
    }
    if (!engine.finite_input(multiplier, token)) return;
    if (multiplier < 0.0) {
      engine.input_fault(engine.format_string("Negative amount of exchanger %s.", formula.c_str()),
                         true);
      return;
    }
    const std::string after_amount = rest_of(cursor);
    const int next = copy_token_string(token, cursor);
    if (next == upper_token || next == lower_token) {
      comp.rate_name = token;
      if (copy_token_string(token, cursor) != number_token || !read_double(token, value)) {
        engine.input_fault(
            engine.format_string("Expected a coefficient to relate exchange to kinetic "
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
        engine.input_fault(
            engine.format_string("Expected a coefficient to relate exchanger to mineral or "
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
        engine.input_fault(
            engine.format_string("Expected a coefficient to relate exchanger to mineral or "
                                 "kinetic reaction, but found:\n %s",
                                 after_word.c_str()),
            false);
        return;
      }
    } else {
      comp.phase_name = name;
      engine.input_fault(
          engine.format_string("Character string expected to be 'equilibrium_phase' or "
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
  if (!engine.finite_input(comp.phase_proportion, token)) return;
  if (comp.phase_proportion < 0.0) {
    engine.input_fault(
        engine.format_string("Negative proportion of exchanger %s to its related reactant.",
                             formula.c_str()),
        true);
    return;
  }
  double charge = 0.0;
  comp.totals = engine.formula_totals(formula, multiplier, &charge);
  comp.formula_z = charge;
  comp.charge_balance = 0.0;
}

}  // namespace

int Kestrim::read_exchange_block() {
  const std::vector<const char*> options = option_names(exchange_block_options);
  cxxExchange exchange(nullptr);
  read_entity_header(exchange);
  exchange.new_def = true;
  mark_in_use(use.exchange, exchange.n_user);

  auto handle_line = [&](int option, const char* next_char) {
    if (option == -3) return 0;  // reported by read_block_lines
    if (option < 0) {
      read_exchanger_line(*this, exchange, read.line_text.c_str());
      return 0;
    }
    int n = 0;
    switch (exchange_block_options[option].action) {
      case exchange_block_action::equilibrate:
        if (equilibrate_number(next_char, n)) {
          exchange.n_solution = n;
          exchange.solution_equilibria = true;
          exchange.new_def = true;
        } else {
          input_fault("Expected a solution number with which to equilibrate exchanger.", true);
        }
        break;
      case exchange_block_action::pitzer_gammas: {
        std::string token;
        const bool off = copy_token_string(token, next_char) != empty_token &&
                         (token[0] == 'F' || token[0] == 'f');
        exchange.set_pitzer_gammas_on(!off);
        break;
      }
    }
    return 0;
  };
  const int result = read_block_lines(options, "EXCHANGE", handle_line);
  const int number = exchange.n_user;
  entities.exchangers.insert_or_assign(number, exchange);
  read.defined_numbers[EK_EXCHANGE].insert(number);
  return result;
}

namespace {

// The lines of a SURFACE block read into its surface: the options and the
// site lines. A site line makes its charge plane the current one, which the
// capacitance options that follow it set.
class SurfaceBlockLines {
 public:
  SurfaceBlockLines(Kestrim& engine, cxxSurface& surface) : engine_(engine), surface_(surface) {}

  void apply_option(surface_block_action action, const char* next_char);
  void read_site(const char* line);

 private:
  cxxSurfaceCharge* current_plane() {
    return current_plane_.empty() ? nullptr : surface_.lookup_charge(current_plane_);
  }
  void read_equilibrate(const char* cursor);
  void read_diffuse_layer(const char* cursor);
  void read_donnan(const char* cursor);
  void read_capacitances(const char* cursor);
  void read_sites_units(const char* cursor);
  void read_constant_capacitance(const char* cursor);
  bool read_site_amount(cxxSurfaceComp& site, const std::string& formula, const char*& cursor,
                        double& multiplier);
  cxxSurfaceCharge& attach_charge_plane(cxxSurfaceComp& site, const std::string& formula);
  void read_plane_extras(cxxSurfaceComp& site, cxxSurfaceCharge& plane, const char*& cursor);

  Kestrim& engine_;
  cxxSurface& surface_;
  std::string current_plane_;  // the charge plane of the last site line
};

void SurfaceBlockLines::apply_option(surface_block_action action, const char* next_char) {
  std::string token;
  using A = surface_block_action;
  switch (action) {
    case A::equilibrate: read_equilibrate(next_char); break;
    case A::diffuse_layer: read_diffuse_layer(next_char); break;
    case A::no_edl: surface_.type = cxxSurface::type_no_edl; break;
    case A::only_counter_ions:
      surface_.only_counter_ions = !(copy_token_string(token, next_char) != empty_token &&
                                     (token[0] == 'F' || token[0] == 'f'));
      break;
    case A::donnan:
      surface_.dl_type = cxxSurface::dl_donnan;
      read_donnan(next_char);
      break;
    case A::cd_music: surface_.type = cxxSurface::type_cd_music; break;
    case A::capacitances: read_capacitances(next_char); break;
    case A::sites_units: read_sites_units(next_char); break;
    case A::constant_capacitance: read_constant_capacitance(next_char); break;
    case A::ddl: surface_.type = cxxSurface::type_ddl; break;
  }
}

void SurfaceBlockLines::read_equilibrate(const char* cursor) {
  int n = 0;
  if (equilibrate_number(cursor, n)) {
    surface_.n_solution = n;
    surface_.solution_equilibria = true;
  } else {
    engine_.input_fault("Expected a solution number with which to equilibrate surface.", true);
  }
}

// -diffuse_layer [thickness].
void SurfaceBlockLines::read_diffuse_layer(const char* cursor) {
  std::string token;
  double value = 0.0;
  surface_.dl_type = cxxSurface::dl_integrated;
  surface_.thickness = 1e-8;
  if (copy_token_string(token, cursor) != empty_token && number_of(token, value))
    surface_.thickness = value;
}

// -donnan [thickness | debye_lengths n] [viscosity v] [limit l].
void SurfaceBlockLines::read_donnan(const char* cursor) {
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
      surface_.thickness = value;
      thickness_given = true;
    } else if (begins_with_letter(token, 'd')) {
      if (thickness_given) {
        engine_.input_fault(
            "You must enter EITHER thickness OR Debye lengths (1/k),\n\t   and relative DDL "
            "viscosity, DDL limit.\nCorrect is (for example): -donnan 1e-8 viscosity 0.5\n or "
            "(default values):     -donnan debye_lengths 1 viscosity 1 limit 0.8",
            true);
        return;
      }
      const int next = number_after(value);
      if (next == empty_token) return;
      if (next != number_token) {
        engine_.input_fault("Expected number of Debye lengths (1/k).", true);
        return;
      }
      surface_.debye_lengths = value;
    } else if (begins_with_letter(token, 'v')) {
      if (number_after(value) != number_token) {
        engine_.input_fault("Expected number for relative DDL viscosity.", true);
        return;
      }
      surface_.DDL_viscosity = value;
    } else if (begins_with_letter(token, 'l')) {
      if (number_after(value) != number_token) {
        engine_.input_fault("Expected number for maximum of DDL water as fraction of bulk water.",
                            true);
        return;
      }
      surface_.DDL_limit = value;
    } else {
      engine_.input_fault(
          "Expected diffuse layer thickness (m) or Debye lengths (1/k) for \n\tcalculating the "
          "thickness, and relative DDL viscosity and DDL limit.\nCorrect is (for example): "
          "-donnan 1e-8 visc 0.5\n or (default values):     -donnan debye_lengths 1 visc 1 lim "
          "0.8",
          true);
      return;
    }
  }
}

// -capacitances c0 [c1] of the current plane.
void SurfaceBlockLines::read_capacitances(const char* cursor) {
  cxxSurfaceCharge* charge = current_plane();
  if (charge == nullptr) {
    engine_.input_fault("Surface component has not been defined for capacitances.", true);
    return;
  }
  std::string token;
  double value = 0.0;
  if (copy_token_string(token, cursor) != empty_token && read_double(token, value)) {
    charge->capacitance0 = value;
    if (copy_token_string(token, cursor) != empty_token && read_double(token, value))
      charge->capacitance1 = value;
  }
}

// -sites_units absolute | density: the units of the amounts of the sites.
void SurfaceBlockLines::read_sites_units(const char* cursor) {
  std::string token;
  copy_token_string(token, cursor);
  if (begins_with_letter(token, 'a'))
    surface_.sites_units = cxxSurface::units_absolute;
  else if (begins_with_letter(token, 'd'))
    surface_.sites_units = cxxSurface::units_density;
  else
    engine_.input_fault("Character string expected to be 'Absolute' or 'Density' to define the "
                        "units of the first item in the definition of a surface component.\n",
                        false);
}

// -constant_capacitance c: the constant-capacitance model, with the
// capacitance of the current plane.
void SurfaceBlockLines::read_constant_capacitance(const char* cursor) {
  surface_.type = cxxSurface::type_ccm;
  std::string token;
  double value = 0.0;
  const int kind = copy_token_string(token, cursor);
  cxxSurfaceCharge* charge = current_plane();
  if (charge == nullptr) {
    engine_.input_fault("A surface must be defined before the capacitance is defined.", true);
  } else if (kind == empty_token || !read_double(token, value)) {
    engine_.input_fault("Expected capacitance for constant_capacitance model.", true);
  } else {
    charge->capacitance0 = value;
  }
}

// A site line: formula, an amount or a relation, then optionally the
// plane's specific area and mass and the site's diffusion coefficient.
void SurfaceBlockLines::read_site(const char* line) {
  const char* cursor = line;
  std::string formula;
  copy_token_string(formula, cursor);
  if (!(std::isupper(static_cast<unsigned char>(formula[0])) || formula[0] == '[')) {
    engine_.input_fault("Expected surface name to begin with a capital letter.", true);
    return;
  }
  // Planes are added to their own list, which leaves this reference valid
  // to the end of the line.
  cxxSurfaceComp& site = surface_.surface_comps.emplace_back(engine_.io);
  site.formula = formula;

  double multiplier = 1.0;
  if (!read_site_amount(site, formula, cursor, multiplier)) return;
  double charge = 0.0;
  site.totals = engine_.formula_totals(formula, multiplier, &charge);
  site.formula_z = charge;
  cxxSurfaceCharge& plane = attach_charge_plane(site, formula);
  read_plane_extras(site, plane, cursor);
}

// The amount of a site: moles of sites, or a related equilibrium phase or
// kinetic reaction and the sites per mole of it. The multiplier of the
// formula's totals is the moles, or 1 for a related site. False after a
// fault.
bool SurfaceBlockLines::read_site_amount(cxxSurfaceComp& site, const std::string& formula,
                                         const char*& cursor, double& multiplier) {
  std::string token;
  const int kind = copy_token_string(token, cursor);
  double value = 0.0;
  if (kind == empty_token) {
    engine_.input_fault(
        "Expected concentration of surface, mineral name, or kinetic reaction name.", true);
    return false;
  }
  if (kind == number_token) {
    if (!read_double(token, value)) {
      engine_.input_fault("Expected number of surface sites in moles.", true);
      return false;
    }
    if (!engine_.finite_input(value, token)) return false;
    if (value < 0.0) {
      engine_.input_fault(
          engine_.format_string("Negative number of sites of surface %s.", formula.c_str()), true);
      return false;
    }
    site.moles = value;
    multiplier = value;
    return true;
  }
  const std::string name = token;
  const int third = copy_token_string(token, cursor);
  if (third == number_token) {
    site.phase_name = name;
  } else if (begins_with_letter(token, 'k') || begins_with_letter(token, 'e')) {
    if (begins_with_letter(token, 'k'))
      site.rate_name = name;
    else
      site.phase_name = name;
    if (copy_token_string(token, cursor) != number_token) {
      engine_.input_fault(
          "Expected a coefficient to relate surface to mineral or kinetic reaction.\n", false);
      return false;
    }
  } else {
    site.phase_name = name;
    engine_.input_fault("Character string expected to be 'equilibrium_phase' or 'kinetics' to "
                        "relate surface to mineral or kinetic reaction.\n",
                        false);
    return false;
  }
  if (!read_double(token, value)) {
    engine_.input_fault(
        "Expected a coefficient to relate surface to mineral or kinetic reaction.\n", false);
    return false;
  }
  if (!engine_.finite_input(value, token)) return false;
  if (value < 0.0) {
    engine_.input_fault(engine_.format_string("Negative proportion of surface %s to its related "
                                              "reactant.",
                                              formula.c_str()),
                        true);
    return false;
  }
  site.phase_proportion = value;
  return true;
}

// The charge plane of a site: the surface part of its first element, added
// on its first site with the default area and mass (a related site's plane
// gets its area per gram of the reactant), and made the current plane.
cxxSurfaceCharge& SurfaceBlockLines::attach_charge_plane(cxxSurfaceComp& site,
                                                         const std::string& formula) {
  std::string element;
  int length = 0;
  const char* text = formula.c_str();
  engine_.get_elt(text, element, length);
  const std::string plane_name = element.substr(0, element.find('_'));
  if (surface_.lookup_charge(plane_name) == nullptr) {
    cxxSurfaceCharge& added = surface_.surface_charges.emplace_back(engine_.io);
    added.name = plane_name;
    const bool related = !site.phase_name.empty() || !site.rate_name.empty();
    added.specific_area = related ? 0.0 : 600.0;
    added.grams = related ? 1.0 : 0.0;
  }
  current_plane_ = plane_name;
  cxxSurfaceCharge& plane = *surface_.lookup_charge(plane_name);
  site.charge_name = plane.name;
  return plane;
}

// The optional rest of a site line: the plane's specific area and mass, then
// "dw" and the site's diffusion coefficient, which makes the surface move
// with the water when above 0. Messages name the plane as the site line
// writes it (the current plane).
void SurfaceBlockLines::read_plane_extras(cxxSurfaceComp& site, cxxSurfaceCharge& plane,
                                          const char*& cursor) {
  std::string token;
  double value = 0.0;
  if (copy_token_string(token, cursor) == empty_token || !read_double(token, value)) return;
  if (!engine_.finite_input(value, token)) return;
  if (value < 0.0) {
    engine_.input_fault(
        engine_.format_string("Negative specific area of surface %s.", current_plane_.c_str()),
        true);
    return;
  }
  plane.specific_area = value;
  if (copy_token_string(token, cursor) == empty_token || !read_double(token, value)) return;
  if (!engine_.finite_input(value, token)) return;
  if (value < 0.0) {
    engine_.input_fault(
        engine_.format_string("Negative mass of surface %s.", current_plane_.c_str()), true);
    return;
  }
  plane.grams = value;
  if (copy_token_string(token, cursor) == empty_token) return;
  string_tolower(token);
  if (token != "dw") return;
  if (copy_token_string(token, cursor) == empty_token || !read_double(token, value) ||
      !std::isfinite(value)) {
    engine_.input_fault("Expected surface diffusion coefficient (m2/s).", true);
    return;
  }
  site.Dw = value;
  if (value > 0.0) surface_.transport = true;
}

// Orders the sites by formula; ordering merges two sites of one formula into
// the later one, which is worth a warning.
void merge_repeated_sites(Kestrim& engine, cxxSurface& surface) {
  for (std::size_t i = 0; i < surface.surface_comps.size(); ++i)
    for (std::size_t j = i + 1; j < surface.surface_comps.size(); ++j)
      if (surface.surface_comps[j].formula == surface.surface_comps[i].formula) {
        engine.report_warning(
            engine.format_string("Surface %d defines site %s twice; the later definition "
                                 "is used.",
                                 surface.n_user, surface.surface_comps[i].formula.c_str()));
        break;
      }
  surface.order_comps();
}

// The diffuse layer is a volume of water: its thickness and the share of the
// water it may take must be usable.
void check_diffuse_layer_size(Kestrim& engine, const cxxSurface& surface) {
  if (surface.thickness < 0.0)
    engine.input_fault(
        engine.format_string("Negative diffuse-layer thickness of surface %d.", surface.n_user),
        false);
  if (!(surface.DDL_limit >= 0.0 && surface.DDL_limit < 1.0))
    engine.input_fault(engine.format_string("The diffuse-layer limit of surface %d must be at "
                                            "least 0 and below 1.",
                                            surface.n_user),
                       false);
}

// A surface that moves with the water needs an electrostatic model with a
// diffuse layer and fixed amounts of sites; the diffusion coefficient of a
// site applies to every site of its plane.
void settle_surface_transport(Kestrim& engine, cxxSurface& surface) {
  if (!surface.transport) return;
  if (surface.type <= cxxSurface::type_no_edl)
    engine.input_fault("Must use default Dzombak and Morel or -cd_music for surface transport.",
                       false);
  if (surface.dl_type == cxxSurface::dl_none)
    engine.input_fault("Must use -donnan or -diffuse_layer for surface transport.", false);
  if (surface.uses_phase_links() || surface.uses_rate_links())
    engine.input_fault("Can`t transport surfaces related to phases or rates (yet).", false);
  for (const cxxSurfaceComp& source : surface.surface_comps) {
    if (source.Dw <= 0.0) continue;
    for (cxxSurfaceComp& other : surface.surface_comps)
      if (other.charge_name == source.charge_name) other.Dw = source.Dw;
  }
}

// The electrostatic models need the area of every plane.
void check_plane_areas(Kestrim& engine, const cxxSurface& surface) {
  if (surface.type != cxxSurface::type_ddl && surface.type != cxxSurface::type_cd_music &&
      surface.type != cxxSurface::type_ccm)
    return;
  for (const cxxSurfaceCharge& charge : surface.surface_charges)
    if (!(charge.specific_area * charge.grams > 0.0))
      engine.input_fault(engine.format_string("Surface area not defined for %s.\n",
                                              charge.name.c_str()),
                         false);
}

// The diffuse-layer calculations that the surface's model allows: none
// without an electrostatic term, and only the Donnan layer of a fixed
// thickness with CD-MUSIC.
void settle_diffuse_layer_model(Kestrim& engine, cxxSurface& surface) {
  if (surface.type == cxxSurface::type_no_edl && surface.dl_type != cxxSurface::dl_none) {
    engine.report_warning("No electrostatic term calculations do not allow calculation of the "
                          "diffuse layer composition.\n");
    surface.dl_type = cxxSurface::dl_none;
  }
  if (surface.type != cxxSurface::type_cd_music) return;
  if (surface.dl_type == cxxSurface::dl_integrated) {
    engine.report_warning("Borkovec and Westall diffuse layer calculation is not allowed with a "
                          "CD_MUSIC surface.\n\tUsing Donnan diffuse layer calculation.");
    surface.dl_type = cxxSurface::dl_donnan;
  }
  if (surface.debye_lengths > 0.0)
    engine.input_fault("Variable DDL thickness is not permitted in CD_MUSIC. Fix DDL thickness\n"
                       "\tfor example (default value): -donnan 1e-8",
                       false);
}

}  // namespace

int Kestrim::read_surface_block() {
  cxxSurface surface(nullptr);
  read_entity_header(surface);
  surface.new_def = true;
  mark_in_use(use.surface, surface.n_user);

  SurfaceBlockLines lines(*this, surface);
  const int result = read_block_lines(
      option_names(surface_block_options), "SURFACE", [&](int option, const char* next_char) {
        if (option >= 0)
          lines.apply_option(surface_block_options[option].action, next_char);
        else if (option != -3)  // an unknown option is reported by read_block_lines
          lines.read_site(read.line_text.c_str());
        return 0;
      });

  merge_repeated_sites(*this, surface);
  check_diffuse_layer_size(*this, surface);
  settle_surface_transport(*this, surface);
  check_plane_areas(*this, surface);
  settle_diffuse_layer_model(*this, surface);

  const int number = surface.n_user;
  entities.surfaces.insert_or_assign(number, surface);
  read.defined_numbers[EK_SURFACE].insert(number);
  return result;
}

}  // namespace kestrim
