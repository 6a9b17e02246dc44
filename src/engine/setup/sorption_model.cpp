// Exchangers and surfaces in a model: the unknowns of surface sites and of
// the charge planes of electrostatic surfaces, the potential terms of the
// surface species' mass-action equations, and the equations of exchangers
// and sites whose amount follows an equilibrium phase. Also the fugacity
// corrections of the saturation-index targets of gas-forming phases.
//
// Names of the charge unknowns and potential masters come from the surface
// part of a site element (the text before its first "_"): "Hfo_w" gives the
// unknowns "Hfo_CB" (plane 0), "Hfo_CBb" and "Hfo_CBd" (the two further
// planes of a CD-MUSIC surface) with the masters "Hfo_psi", "Hfo_psib" and
// "Hfo_psid".

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/StorageBin.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Builds the sorption side of the equation system around one shared list, model.unknown_list.
// make_surface_unknowns appends site and plane unknowns to it, and the potential methods look up
// those planes to extend the reaction or the element list held in work. The link methods search
// the same list for a sorber and its phase, bring the sorber's amount in line with the phase and
// register Jacobian and step terms, so the phase unknowns must be in place first. The gas
// corrections walk the list on their own and rewrite saturation targets.
constexpr const char* plane_endings[3] = {"_CB", "_CBb", "_CBd"};
// The three arrays run in parallel: index k selects the name ending, the unknown kind and the kind
// of potential master of one plane. Surfaces with a single plane use k = 0 alone, so entry 0 has
// to stay the plane that the electrostatic types have in common.
constexpr int plane_kinds[3] = {UT_PLANE_0, UT_PLANE_B, UT_PLANE_D};
constexpr int psi_kinds[3] = {SK_SURFACE_PSI, SK_SURFACE_PSI_B, SK_SURFACE_PSI_D};

// A name without an underscore comes back whole, because find gives npos and substr then runs to
// the end: "Hfo" stays "Hfo". Sites with the same part share their planes through it.
std::string surface_part(const std::string& element) { return element.substr(0, element.find('_')); }

// The result may point into name itself, so it is valid only while that string lives unchanged.
// The callers pass fields of surface components and use the result within the same statement.
const char* name_or_none(const std::string& name) { return name.empty() ? "None" : name.c_str(); }

// The last unknown of kind whose phase is named name (letter case ignored).
unknown_record* last_phase_unknown(Kestrim& engine, const std::string& name) {
  // The scan has no early exit, so a later match replaces an earlier one. Null means that the
  // phase has no unknown in this model; the link methods then skip the tie without reporting an
  // error.
  unknown_record* found = nullptr;
  for (long long i = 0; i < engine.model.unknown_count; ++i) {
    unknown_record* unknown = engine.model.unknown_list[static_cast<std::size_t>(i)].get();
    if (unknown->kind == UT_PURE_PHASE && unknown->phase_label != nullptr &&
        compare_nocase(unknown->phase_label, name.c_str()) == 0)
      found = unknown;
  }
  return found;
}

// The last unknown of kind whose first master is master.
unknown_record* last_unknown_of(Kestrim& engine, int kind, const master_record* master) {
  // Masters are compared by address, not by name. The link methods report a null result as an
  // input error, unlike a phase that is not found.
  unknown_record* found = nullptr;
  for (long long i = 0; i < engine.model.unknown_count; ++i) {
    unknown_record* unknown = engine.model.unknown_list[static_cast<std::size_t>(i)].get();
    if (unknown->kind == kind && !unknown->masters.empty() && unknown->masters[0] == master)
      found = unknown;
  }
  return found;
}

}  // namespace

// Returns 1 when there is no surface or the passes are through, and 0 when the phase or reactant
// of a site is gone and the surface has been related again. Input errors do not change the return
// value, and unknowns added before a return of 0 stay in the list.
int Kestrim::make_surface_unknowns() {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr) return 1;
  const bool one_plane =
      surface->type == cxxSurface::type_ddl || surface->type == cxxSurface::type_ccm;
  const bool three_planes = surface->type == cxxSurface::type_cd_music;
  for (const cxxSurfaceComp& comp : surface->surface_comps) {
    for (const auto& [name, moles] : comp.totals) {
      element_record* element = find_or_add_element(name.c_str());
      const master_record* master = element->master;
      if (master == nullptr) {
        report_warning(
            format_string("Master species not in database for %s, skipping element.", name.c_str()));
        continue;
      }
      // The totals of a component hold the other elements of its formula too. Only an element
      // whose master is a surface master gets a site unknown.
      if (master->kind != SK_SURFACE) continue;
      // A nonzero model_state means that this master already has its place in the model. A second
      // component with the same site element is therefore an input error and not a second unknown
      // for one master.
      if (values_of(master).model_state != 0) {
        report_input_error(
            format_string("Analytical data entered twice for %s.", master->species->name));
        continue;
      }
      values_of(master).model_state = 1;
      unknown_record* site = next_unknown(UT_SURFACE_SITE, name.c_str());
      site->site_label = string_intern(comp.formula);
      site->masters.push_back(master);
      // The link runs both ways: masters leads from the unknown to its master, and this field
      // leads back. link_sites_to_phase needs the way back to find the balance row of an element.
      values_of(master).unknown = site;
      site->total = moles;
      if (model.key_surface == nullptr) model.key_surface = site;
      ++model.unknown_count;
      if (!one_plane && !three_planes) continue;

      const std::string part = surface_part(name);
      cxxSurfaceCharge* plane = surface->lookup_charge(comp.charge_name);
      const int planes = three_planes ? 3 : 1;
      // Each plane is created once per surface part. In a one-plane surface, "Hfo_s" followed by
      // "Hfo_w" gives the list Hfo_s, Hfo_CB, Hfo_w: the second site finds the plane and only
      // stores a pointer to it. Both link methods for surfaces count on a new plane 0 coming
      // directly after the site that created it.
      for (int k = 0; k < planes; ++k) {
        std::string label = part;
        unknown_record* existing = find_charge_unknown(label, psi_kinds[k]);
        if (existing != nullptr) {
          site->plane_unknowns[k] = existing;
          continue;
        }
        const master_record* psi = surface_get_psi_master(part.c_str(), psi_kinds[k]);
        if (psi == nullptr) {
          report_input_error(format_string(
              "Master species not in database for %s, skipping element.", (part + "_psi").c_str()));
          break;
        }
        values_of(psi).model_state = 1;
        if (plane == nullptr) {
          report_input_error(format_string("Charge structure not defined for surface, %s",
                                           surface->description.c_str()));
          break;
        }
        unknown_record* charge = next_unknown(plane_kinds[k], (part + plane_endings[k]).c_str());
        charge->masters.push_back(psi);
        values_of(psi).unknown = charge;
        charge->charge_label = string_intern(plane->name);
        charge->plane_grams = plane->grams;
        charge->layer_water = plane->mass_water;
        charge->total = 0.0;
        // The plane keeps the label of the site that created it. The consistency check at the end
        // of this method uses the label to find the component with which the other sites of the
        // plane are compared.
        charge->site_label = site->site_label;
        site->plane_unknowns[k] = charge;
        ++model.unknown_count;
      }
      // The slot is filled whether the plane is new or was found, so plane 0 collects the later
      // sites that share it as well as its creator.
      if (three_planes && site->plane_unknowns[0] != nullptr)
        site->plane_unknowns[0]->plane_sites.push_back(site);
    }
  }

  // Sites tied to reactants that are gone: the surface is completed again as
  // if it had just been defined.
  const int number = use.surface.n_user;
  // The relation methods visit only numbers in defined_numbers and skip surfaces whose new_def is
  // false. Both are set here because the call would otherwise pass over this surface. The 0
  // becomes the return value of make_surface_unknowns.
  auto redefine = [this, number](int (Kestrim::*relation_tidy)()) {
    read.defined_numbers[EK_SURFACE].insert(number);
    if (cxxSurface* stored = find_numbered(entities.surfaces, number)) stored->new_def = true;
    (this->*relation_tidy)();
    return 0;
  };
  if (surface->uses_phase_links()) {
    const cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, surface->n_user);
    for (const cxxSurfaceComp& comp : surface->surface_comps) {
      if (comp.phase_name.empty()) continue;
      // One lost phase is enough: the first component without its phase, or a missing assemblage,
      // has the whole surface related again and ends the method.
      if (assemblage == nullptr || assemblage->pp_assemblage_comps.find(comp.phase_name) ==
                                       assemblage->pp_assemblage_comps.end())
        return redefine(&Kestrim::relate_surface_to_minerals);
    }
  }
  if (surface->uses_rate_links()) {
    cxxKinetics* kinetics = find_numbered(entities.kinetics, surface->n_user);
    for (const cxxSurfaceComp& comp : surface->surface_comps) {
      if (comp.rate_name.empty()) continue;
      if (kinetics == nullptr || kinetics->lookup_comp(comp.rate_name) == nullptr)
        return redefine(&Kestrim::relate_surface_to_kinetics);
    }
  }

  // The sites of one charge structure move with one phase or one reactant.
  auto comp_of = [surface](const unknown_record& site) {
    return site.site_label != nullptr ? surface->lookup_comp(site.site_label) : nullptr;
  };
  // The component that created a plane 0 is the reference, and each site pointing to that plane is
  // compared with it. An empty name counts as a value of its own: if Hfo_s is tied to a phase and
  // Hfo_w is not, the mismatch is reported with "None" for Hfo_w.
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& charge = *model.unknown_list[static_cast<std::size_t>(i)];
    if (charge.kind != UT_PLANE_0) continue;
    const cxxSurfaceComp* first = charge.site_label != nullptr
                                      ? surface->lookup_comp(charge.site_label)
                                      : nullptr;
    if (first == nullptr) continue;
    for (long long j = 0; j < model.unknown_count; ++j) {
      const unknown_record& site = *model.unknown_list[static_cast<std::size_t>(j)];
      if (site.kind != UT_SURFACE_SITE || site.plane_unknowns[0] != &charge) continue;
      const cxxSurfaceComp* comp = comp_of(site);
      if (comp == nullptr) continue;
      if (compare_nocase(comp->phase_name.c_str(), first->phase_name.c_str()) != 0) {
        report_input_error(format_string(
            "All surface sites for a single component must be related to the same phase.\n\tSite: "
            "%s is related to %s, Site: %s is related to %s",
            comp->master_element.c_str(), name_or_none(comp->phase_name),
            first->master_element.c_str(), name_or_none(first->phase_name)));
      }
      if (compare_nocase(comp->rate_name.c_str(), first->rate_name.c_str()) != 0) {
        report_input_error(format_string(
            "All surface sites for a single component must be related to the same kinetic "
            "reaction.\n\tSite: %s is related to %s, Site: %s is related to %s",
            comp->master_element.c_str(), name_or_none(comp->rate_name),
            first->master_element.c_str(), name_or_none(first->rate_name)));
      }
    }
  }
  return 1;
}

// Relies on the order of the unknowns. last_related holds the component of the latest site passed,
// so a plane 0 takes the phase of the site before it. A site without a phase resets it to null,
// which keeps the phase of one surface from reaching the plane of the next.
void Kestrim::link_surface_phases() {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr || !surface->uses_phase_links()) return;
  const cxxSurfaceComp* last_related = nullptr;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind == UT_SURFACE_SITE) {
      const cxxSurfaceComp* comp =
          unknown.site_label != nullptr ? surface->lookup_comp(unknown.site_label) : nullptr;
      last_related = comp != nullptr && !comp->phase_name.empty() ? comp : nullptr;
      if (last_related == nullptr) continue;
      unknown_record* phase = last_phase_unknown(*this, comp->phase_name);
      if (phase == nullptr) continue;
      unknown.related_phase_unknown = phase;
      // With 0.05 mol of the phase and a proportion of 0.2 the site total becomes 0.01 mol.
      unknown.total = phase->total * comp->phase_proportion;
    } else if (unknown.kind == UT_PLANE_0 && last_related != nullptr) {
      unknown_record* phase = last_phase_unknown(*this, last_related->phase_name);
      if (phase == nullptr) continue;
      unknown.related_phase_unknown = phase;
      // The plane's grams are the moles of its phase.
      unknown.plane_grams = phase->total;
    }
  }
}

// ---------------------------------------------------------------------------
// Potential terms of surface species.

int Kestrim::surface_term_element(std::string& element, const char* species_name) {
  // Token 0 is the species being defined, so the search starts at 1. When several surface species
  // take part, the last one with a primary master gives the element. A result of 0 comes after the
  // tokens have been listed in the error output.
  const ScratchReaction& scratch = work.scratch_reaction;
  element.clear();
  for (std::size_t i = 1; i < scratch.count; ++i) {
    const species_record* species = scratch.tokens[i].species;
    if (species != nullptr && species->kind == SK_SURFACE && species->primary_master != nullptr)
      element = species->primary_master->element->name;
  }
  if (scratch.count >= 2 && !element.empty()) return 1;
  report_input_error(format_string("Did not find a surface species in equation defining %s",
                                   species_name != nullptr ? species_name : ""));
  report_error("One of the following must be defined with SURFACE_SPECIES:");
  for (std::size_t i = 1; i < scratch.count; ++i)
    report_error(format_string("     %s", scratch.tokens[i].name != nullptr
                                               ? scratch.tokens[i].name
                                               : scratch.tokens[i].species != nullptr
                                                     ? scratch.tokens[i].species->name
                                                     : ""));
  return 0;
}

// Appends one potential token to the reaction in work.scratch_reaction. No surface in use, or no
// surface species in the reaction, is an input error and gives false; a plane that cannot be found
// ends the run, since the equation could not be written without it.
bool Kestrim::add_potential_term() {
  ScratchReaction& scratch = work.scratch_reaction;
  const char* name = scratch.count > 0 && scratch.tokens[0].species != nullptr
                         ? scratch.tokens[0].species->name
                         : "";
  if (use.surface.entity == nullptr) {
    report_input_error(format_string("SURFACE not defined for surface species %s", name));
    return false;
  }
  // Adds up the charge brought by aqueous species, the hydrogen ion and the electron; surface
  // species are left out. A token of charge 2 and one of charge -1, both with coefficient 1, give
  // a sum of 1 and a potential coefficient of -2.
  double sum = 0.0;
  for (std::size_t i = 1; i < scratch.count; ++i) {
    const species_record* species = scratch.tokens[i].species;
    if (species != nullptr && (species->kind == SK_AQUEOUS || species->kind == SK_HYDROGEN_ION ||
                               species->kind == SK_ELECTRON))
      sum += species->charge * scratch.tokens[i].coef;
  }
  std::string element;
  if (surface_term_element(element, name) == 0) return false;
  unknown_record* plane = find_charge_unknown(element, SK_SURFACE_PSI);
  if (plane == nullptr || plane->masters.empty())
    report_error_and_stop(
        format_string("No potential unknown found for surface species %s.", name));
  scratch_token& term = scratch_rxn_append();
  // Clears the slot before three of its fields are set, so nothing it held earlier stays in the
  // reaction.
  term = scratch_token{};
  term.species = plane->masters[0]->species;
  term.name = term.species->name;
  term.coef = -2.0 * sum;
  return true;
}

bool Kestrim::add_plane_potential_terms(int species_index) {
  ScratchReaction& scratch = work.scratch_reaction;
  const species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  if (use.surface.entity == nullptr) {
    report_input_error(format_string("SURFACE not defined for surface species %s", species.name));
    return false;
  }
  std::string element;
  if (surface_term_element(element, species.name) == 0) return false;
  // Adds one token per plane, in the order 0, b, d. The coefficients come ready made from
  // scratch.plane_charges, which must already belong to this species when the method is called.
  for (int k = 0; k < 3; ++k) {
    std::string label = element;
    unknown_record* plane = find_charge_unknown(label, psi_kinds[k]);
    if (plane == nullptr || plane->masters.empty())
      report_error_and_stop(
          format_string("No potential unknown found for surface species %s.", species.name));
    scratch_token& term = scratch_rxn_append();
    term = scratch_token{};
    term.species = plane->masters[0]->species;
    term.name = term.species->name;
    term.coef = scratch.plane_charges[k];
  }
  return true;
}

unknown_record* Kestrim::surface_species_plane(const char* species_name, int plane) {
  // Reads the elements in work.element_counts, so the caller must have parsed the species into
  // that list. The first element with a surface primary master decides. The plane argument is a
  // potential kind such as SK_SURFACE_PSI, not an index from 0 to 2.
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    const master_record* primary = entry.element->primary_master;
    if (primary == nullptr || primary->species == nullptr ||
        primary->species->kind != SK_SURFACE)
      continue;
    std::string label = entry.element->name;
    unknown_record* unknown = find_charge_unknown(label, plane);
    if (unknown == nullptr)
      report_error_and_stop(
          format_string("No potential unknown found for surface species %s.", species_name));
    return unknown;
  }
  report_error_and_stop("No surface master species found for surface species.");
  return nullptr;
}

bool Kestrim::add_potential_element(const char* species_name) {
  unknown_record* plane = surface_species_plane(species_name, SK_SURFACE_PSI);
  // The name is copied into a string that outlives the parse, because cursor points into its text.
  // The coefficient 1.0 counts the potential element once.
  const std::string psi = plane->masters[0]->element->name;
  const char* cursor = psi.c_str();
  get_secondary_in_species(cursor, 1.0);
  return true;
}

bool Kestrim::add_plane_potential_elements(int species_index) {
  const species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  unknown_record* planes[3] = {};
  // The three planes are looked up before the first name is parsed, so nothing that parsing does
  // to the element list can affect a lookup.
  for (int k = 0; k < 3; ++k) planes[k] = surface_species_plane(species.name, psi_kinds[k]);
  for (int k = 0; k < 3; ++k) {
    const std::string psi = planes[k]->masters[0]->element->name;
    const char* cursor = psi.c_str();
    // The weights come from the stored model reaction of the species, whereas
    // add_plane_potential_terms takes them from the scratch reaction. The stored values must
    // therefore be set before this call.
    get_secondary_in_species(cursor, values_of(species).model_reaction.plane_charges[k]);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Exchangers and sites tied to equilibrium phases.

void Kestrim::link_sites_to_phase(const std::string& formula, double formula_z, double proportion,
                                  unknown_record& sites, unknown_record& phase, bool surface) {
  // The transfer terms below take the address of the phase's step, not its present value, so
  // step_array has to reach phase.row before this method runs.
  const double* phase_step = &model.step_array[static_cast<std::size_t>(phase.row)];
  // Each tie is entered twice with opposite signs, here and for the elements below. With a
  // proportion of 0.2 and a formula_z of -1 the Jacobian term is -0.2 and the transfer factor 0.2.
  if (model.key_charge != nullptr) {
    add_constant_jacobian_term(model.key_charge->row, phase.row, proportion * formula_z);
    add_transfer_term(phase_step, &model.key_charge->step_change, -formula_z * proportion);
  }
  formula_totals(formula, 1.0);
  elt_count_fix_hydrogen(0.0);
  const std::vector<element_count> elements = elt_count_copy();
  for (const element_count& entry : elements) {
    if (entry.element == nullptr) break;
    const master_record* master = entry.element->primary_master;
    // A primary master that is not active in the model gives way to the secondary master of its
    // species, if there is one, so that the term reaches the balance that is in use.
    if (master != nullptr && values_of(master).model_state == 0 && master->species != nullptr &&
        master->species->secondary_master != nullptr)
      master = master->species->secondary_master;
    if (master == nullptr)
      report_error_and_stop(format_string(surface
                                              ? "Did not find unknown for %s, surface related to "
                                                "mineral %s"
                                              : "Did not find unknown for %s, exchange related to "
                                                "mineral %s",
                                          entry.element->name, phase.phase_label));
    const double coef = entry.coef * proportion;
    // This entry is the site element itself, so its amount can be checked. With 0.05 mol of the
    // phase, a coefficient of 1 and a proportion of 0.2, 0.01 mol is expected. A deviation of more
    // than five convergence tolerances resets the total with a warning; a smaller one is left as
    // rounding.
    if (master->species != nullptr &&
        master->species->kind == (surface ? SK_SURFACE : SK_EXCHANGE)) {
      const double expected = phase.total * coef;
      if (std::fabs(sites.total - expected) > 5.0 * knobs.convergence_tolerance) {
        report_warning(format_string(
            surface ? "Resetting number of sites in surface %s (=%e) to be consistent with moles "
                      "of phase %s (=%e).\n%s"
                    : "Resetting number of sites in exchanger %s (=%e) to be consistent with "
                      "moles of phase %s (=%e).\n%s",
            master->species->name, sites.total, phase.phase_label, phase.total,
            "\tHas equilibrium_phase assemblage been redefined?\n"));
        sites.total = expected;
      }
    }
    // Hydrogen and oxygen are balanced by the two key unknowns of the model, other elements by the
    // unknown of their master. An element without a balance unknown has no row to change and is
    // skipped.
    unknown_record* balance = master->species == tables.hydrogen_ion_species ? model.key_hydrogen
                              : master->species == tables.water_species      ? model.key_oxygen
                                                                        : values_of(master).unknown;
    if (balance == nullptr) continue;
    add_constant_jacobian_term(balance->row, phase.row, coef);
    add_transfer_term(phase_step, &balance->step_change, -coef);
  }
}

void Kestrim::link_exchange_to_phases() {
  if (use.exchange.entity == nullptr) return;
  // The stored exchanger of this number comes before the entity in use, which serves only when
  // none is stored.
  cxxExchange* exchange = find_numbered(entities.exchangers, use.exchange.n_user);
  if (exchange == nullptr) exchange = use.exchange.entity;
  if (!exchange->uses_phase_links()) return;
  for (const cxxExchComp& comp : exchange->exchange_comps) {
    if (comp.phase_name.empty()) continue;
    const master_record* master = nullptr;
    for (const auto& [name, moles] : comp.totals) {
      const element_record* element = find_or_add_element(name.c_str());
      if (element->master != nullptr && element->master->kind == SK_EXCHANGE)
        master = element->master;
    }
    if (master == nullptr) {
      report_input_error(
          format_string("Did not find master exchange species for %s", comp.formula.c_str()));
      continue;
    }
    unknown_record* sites = last_unknown_of(*this, UT_EXCHANGER, master);
    if (sites == nullptr) {
      report_input_error(format_string("Did not find unknown for master exchange species %s",
                                       master->species->name));
      continue;
    }
    unknown_record* phase = last_phase_unknown(*this, comp.phase_name);
    if (phase == nullptr) continue;
    link_sites_to_phase(comp.formula, comp.formula_z, comp.phase_proportion, *sites, *phase, false);
  }
}

void Kestrim::link_surface_to_phases() {
  cxxSurface* surface = use.surface.entity;
  if (surface == nullptr || !surface->uses_phase_links()) return;
  for (const cxxSurfaceComp& comp : surface->surface_comps) {
    if (comp.phase_name.empty()) continue;
    const master_record* master = find_or_add_element(comp.master_element.c_str())->master;
    unknown_record* sites = last_unknown_of(*this, UT_SURFACE_SITE, master);
    if (sites == nullptr) {
      report_input_error(format_string("Did not find unknown for master surface species %s",
                                       comp.master_element.c_str()));
      continue;
    }
    unknown_record* phase = last_phase_unknown(*this, comp.phase_name);
    if (phase == nullptr) continue;
    // Growth of the phase also changes the size of the plane. Only the site that created a plane 0
    // has it in the next row, so of several sites sharing a plane one registers this term and the
    // step is not counted twice. The factor has no proportion, as plane_grams holds the moles of
    // the phase.
    if (sites->row + 1 < model.unknown_count) {
      unknown_record& next = *model.unknown_list[static_cast<std::size_t>(sites->row + 1)];
      if (next.kind == UT_PLANE_0)
        add_transfer_term(&model.step_array[static_cast<std::size_t>(phase->row)],
                          &next.plane_grams, -1.0);
    }
    link_sites_to_phase(comp.formula, comp.formula_z, comp.phase_proportion, *sites, *phase, true);
  }
}

// ---------------------------------------------------------------------------
// Gas-forming phases: the saturation index of a gas is its fugacity, and
// its target is corrected for the gas's fugacity coefficient at the
// pressure the target stands for (at most 10^3.5 atm).

void Kestrim::correct_gas_target(unknown_record& unknown, double si) {
  // A phase counts as a gas only when its critical temperature and pressure are both positive. The
  // target of any other phase stays untouched.
  const phase_record* phase = unknown.target_phase;
  if (phase == nullptr || !(phase->t_c > 0.0 && phase->p_c > 0.0)) return;
  // The cap also holds for the stored target, not just for the pressure. An index of 1 gives 10
  // atm and, with a log10_phi of -0.02, a target of 0.98; an index of 5 is treated as 3.5.
  const double target = std::min(si, 3.5);
  const double p = std::pow(10.0, target);
  const double tk = use.solution.entity != nullptr
                        ? use.solution.entity->tc + zero_celsius_kelvin
                        : model.temperature_k;
  const phase_calculation& values = values_of(phase);
  // The coefficient is computed again unless the stored one was made for exactly this pressure and
  // temperature.
  if (values.pr_used == 0 || values.pr_p != p || values.pr_alpha_tk != tk) {
    std::vector<const phase_record*> gases = {phase};
    peng_robinson_gas(gases, p, tk, 0.0);
  }
  unknown.si_target = target + values.log10_phi;
}

void Kestrim::correct_phase_si() {
  if (use.pp_assemblage.entity == nullptr) return;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PURE_PHASE) continue;
    // The index of the component is preferred because correct_gas_target does not write to it.
    // Repeated calls then start from the same value and do not add one correction to another.
    const double si = unknown.pp_component != nullptr ? unknown.pp_component->si : unknown.si_target;
    correct_gas_target(unknown, si);
  }
}

void Kestrim::correct_boundary_si() {
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    // Here si_target is both input and result, so it must hold the uncorrected target on entry.
    if (unknown.kind == UT_PHASE_BOUNDARY) correct_gas_target(unknown, unknown.si_target);
  }
}

}  // namespace kestrim
