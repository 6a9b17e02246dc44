// The tidy of exchangers and surfaces defined by a read: the elements of
// plain exchangers are checked, every new surface finds the surface master
// of each site, turns site densities into moles, adds the formal charge of
// CD-MUSIC sites to their plane and sorts its sites; exchangers and sites
// tied to an equilibrium phase or a kinetic reactant of the same number take
// their amount from that reactant and are checked against its
// stoichiometry.
//
// Only the entities of the read just done (the exchange and surface sets of
// the defined numbers) are visited. Every fault is counted as an input
// error; the tidy ends the run after all its steps when any was found.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/Components.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/StorageBin.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Prepares the sorbers of a read in steps that build on each other. tidy_surface_sites fixes the
// master element, moles and order of the sites and belongs before the relate methods, which set
// the totals of tied sorbers to proportion times the amount of the phase or reactant and store
// that amount in the plane. The stoichiometry checks add source and sorber with opposite signs in
// the shared work.element_counts, so each must start that list afresh. This lookup serves the tidy
// and relate steps: it gives the first or last element with a master of the wanted kind, or null.
element_record* Kestrim::sorption_master_element(const cxxNameCoef& totals, int kind,
                                                 bool first_only) {
  element_record* found = nullptr;
  for (const auto& [name, moles] : totals) {
    element_record* element = find_or_add_element(name.c_str());
    if (element->master == nullptr) {
      report_input_error(
          format_string("Master species not in database for %s, skipping element.", name.c_str()));
      continue;
    }
    if (element->master->kind != kind) continue;
    found = element;
    if (first_only) break;
  }
  return found;
}

void Kestrim::check_exchange_elements() {
  for (int n : read.defined_numbers[EK_EXCHANGE]) {
    const DefinitionScope definition(*this, "EXCHANGE", n);
    cxxExchange* exchange = find_numbered(entities.exchangers, n);
    if (exchange == nullptr) continue;
    for (const cxxExchComp& comp : exchange->exchange_comps) {
      // Components tied to a phase or a reactant are left to the relate methods, which look up
      // their elements themselves.
      if (!comp.phase_name.empty() || !comp.rate_name.empty()) continue;
      for (const auto& [name, moles] : comp.totals) {
        // find_or_add_element creates a record for an unknown name, so it is the missing master,
        // not a null element, that shows that the database lacks it.
        if (find_or_add_element(name.c_str())->master != nullptr) continue;
        report_input_error(format_string("Master species not in database for %s, skipping element.",
                                         name.c_str()));
        // One report per component is enough; the other components of the exchanger are still
        // checked.
        break;
      }
    }
  }
}

void Kestrim::tidy_surface_sites() {
  for (int n : read.defined_numbers[EK_SURFACE]) {
    const DefinitionScope definition(*this, "SURFACE", n);
    cxxSurface* surface = find_numbered(entities.surfaces, n);
    // The flag lets each surface through once. The steps below are not repeatable: a second pass
    // would multiply the moles by the plane's area again and add the formal charge to
    // charge_balance a second time.
    if (surface == nullptr || surface->tidied) continue;
    surface->tidied = true;
    if (surface->type == cxxSurface::type_ccm && surface->dl_type != cxxSurface::dl_none) {
      report_input_error(
          "Cannot use -diffuse_layer or -donnan calculation with Constant Capacity Model.");
      continue;
    }
    for (cxxSurfaceComp& site : surface->surface_comps) {
      element_record* master = sorption_master_element(site.totals, SK_SURFACE, true);
      // The site keeps an empty master_element here, which the loop after this one turns into an
      // input error naming its formula.
      if (master == nullptr) continue;
      site.master_element = master->name;
      cxxSurfaceCharge* plane = surface->lookup_charge(site.charge_name);
      // Densities are converted only for a new surface, whose moles still hold sites per nm2.
      // Sites tied to a phase are left out because relate_surface_to_minerals sets their totals
      // from the moles of the phase.
      if (surface->sites_units == cxxSurface::units_density && surface->new_def &&
          site.phase_name.empty()) {
        if (plane == nullptr) {
          report_input_error(format_string("Surface type is incompatible with site units for %s.",
                                           site.formula.c_str()));
        } else {
          // Sites per nm2 of the plane's area to moles.
          site.moles *= 1e18 * plane->specific_area * plane->grams / avogadro_per_mol;
          // The totals must follow the converted moles. One site per nm2 on 1 g with 600 m2/g
          // gives 1e18 * 600 / 6.022e23, or about 9.96e-4 mol.
          site.totals = formula_totals(site.formula, site.moles);
        }
      }
      // This has to come after the conversion, since the charge is reckoned in moles: 2e-3 mol
      // with a formula_z of -0.5 adds -1e-3 to the plane.
      if (surface->type == cxxSurface::type_cd_music && plane != nullptr)
        plane->charge_balance += site.moles * site.formula_z;
    }
    for (const cxxSurfaceComp& site : surface->surface_comps)
      if (site.master_element.empty())
        report_input_error(format_string("No surface master species for surface component %s, ",
                                         site.formula.c_str()));
    // One site per formula, in byte order of the formulas; of two sites of
    // one formula the later one stands.
    std::vector<cxxSurfaceComp> sorted;
    for (const cxxSurfaceComp& site : surface->surface_comps) {
      // The search is linear and compares formulas exactly, including letter case. A repeated
      // formula overwrites the entry already kept, so sorted never holds a formula twice.
      auto same = std::find_if(sorted.begin(), sorted.end(), [&](const cxxSurfaceComp& s) {
        return s.formula == site.formula;
      });
      if (same == sorted.end()) {
        sorted.push_back(site);
        continue;
      }
      report_warning(format_string("Surface %d defines site %s twice; the later definition is "
                                   "used.",
                                   n, site.formula.c_str()));
      *same = site;
    }
    // As the formulas are distinct by now, comparing them alone fixes the order completely,
    // whatever the order of input.
    std::sort(sorted.begin(), sorted.end(), [](const cxxSurfaceComp& a, const cxxSurfaceComp& b) {
      return a.formula < b.formula;
    });
    // The component list is replaced as a whole, so pointers or references to its former elements
    // must not be used after this.
    surface->surface_comps = std::move(sorted);
  }
}

// Expects a component whose phase_name has already been matched to the assemblage. It only reports
// and changes nothing in the component, but it overwrites the element list in work.
void Kestrim::check_exchange_phase_stoichiometry(const cxxExchComp& comp, int n) {
  const phase_record* phase = find_phase(comp.phase_name);
  if (phase == nullptr) {
    report_input_error(
        format_string("Mineral, %s, related to exchanger, %s, not found in "
                      "Equilibrium_Phases %d",
                      comp.phase_name.c_str(), comp.formula.c_str(), n));
    return;
  }
  // The exchanger goes in with negative coefficients and the phase with positive ones, so after
  // the merge a negative entry is what the phase cannot supply. Three atoms in the formula times a
  // proportion of 0.5 against one atom in the phase leave 1 - 1.5 = -0.5.
  formula_totals(comp.formula, -comp.phase_proportion);
  elt_count_add(phase->elements, 1.0);
  elt_count_merge();
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    const master_record* master = entry.element->master;
    // The exchange element exists only in the exchanger and would always come out negative, so it
    // is exempt.
    if (master != nullptr && master->kind == SK_EXCHANGE) continue;
    if (entry.coef >= 0.0) continue;
    report_input_error(
        format_string("Stoichiometry of exchanger, %s * %g mol sites/mol phase,\n\tmust "
                      "be a subset of the related phase %s, %s.",
                      comp.formula.c_str(), comp.phase_proportion, phase->name,
                      phase->formula != nullptr ? phase->formula : ""));
    // Only the first element in short supply is reported.
    return;
  }
}

void Kestrim::relate_exchange_to_minerals() {
  for (int n : read.defined_numbers[EK_EXCHANGE]) {
    const DefinitionScope definition(*this, "EXCHANGE", n);
    cxxExchange* exchange = find_numbered(entities.exchangers, n);
    // Only a newly defined exchanger takes its amount from the phase; one that is not new keeps
    // the totals it has. Negative numbers are passed over.
    if (exchange == nullptr || !exchange->new_def || exchange->n_user < 0) continue;
    for (cxxExchComp& comp : exchange->exchange_comps) {
      if (comp.phase_name.empty()) continue;
      // With first_only false the whole list of totals is searched, so each element without a
      // master is reported and not just those ahead of the first exchange element.
      if (sorption_master_element(comp.totals, SK_EXCHANGE, false) == nullptr) {
        report_input_error(
            format_string("Exchange formula does not contain an exchange master species, %s",
                          comp.formula.c_str()));
        continue;
      }
      // The tie works by equal number: exchanger n looks for its phase in assemblage n and in no
      // other.
      cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, n);
      if (assemblage == nullptr) {
        report_input_error(
            format_string("Equilibrium_phases %d must be defined to use exchange "
                          "related to mineral phase, %s",
                          n, comp.formula.c_str()));
        continue;
      }
      const cxxPPassemblageComp* phase = assemblage->lookup_comp(comp.phase_name);
      if (phase == nullptr) {
        report_input_error(format_string(
            "Mineral, %s, related to exchanger, %s, not found in Equilibrium_Phases %d",
            comp.phase_name.c_str(), comp.formula.c_str(), n));
        continue;
      }
      // The component takes over the spelling used in the assemblage, and the stoichiometry check
      // then looks up the phase under that name.
      comp.phase_name = phase->name;
      // The former totals are replaced, not scaled. A proportion of 0.1 and 2 mol of the phase
      // give 0.2 mol of the exchanger formula.
      comp.totals = formula_totals(comp.formula, comp.phase_proportion * phase->moles);
      check_exchange_phase_stoichiometry(comp, n);
    }
  }
}

// The counterpart of relate_exchange_to_minerals for kinetic reactants. A component that fails one
// of the lookups is reported and keeps its totals, and the loop goes on, so a single run shows the
// faults of the other components too.
void Kestrim::relate_exchange_to_kinetics() {
  for (int n : read.defined_numbers[EK_EXCHANGE]) {
    const DefinitionScope definition(*this, "EXCHANGE", n);
    cxxExchange* exchange = find_numbered(entities.exchangers, n);
    if (exchange == nullptr || !exchange->new_def || exchange->n_user < 0) continue;
    for (cxxExchComp& comp : exchange->exchange_comps) {
      if (comp.rate_name.empty()) continue;
      if (sorption_master_element(comp.totals, SK_EXCHANGE, false) == nullptr) {
        report_input_error(
            format_string("Exchange formula does not contain an exchange master species, %s",
                          comp.formula.c_str()));
        continue;
      }
      cxxKinetics* kinetics = find_numbered(entities.kinetics, n);
      if (kinetics == nullptr) {
        report_input_error(
            format_string("Kinetics %d must be defined to use exchange related to "
                          "kinetic reaction, %s",
                          n, comp.formula.c_str()));
        continue;
      }
      const cxxKineticsComp* reactant = kinetics->lookup_comp(comp.rate_name);
      if (reactant == nullptr) {
        report_input_error(format_string(
            "Kinetic reaction, %s, related to exchanger, %s, not found in KINETICS %d",
            comp.rate_name.c_str(), comp.formula.c_str(), n));
        continue;
      }
      comp.rate_name = reactant->rate_name;
      // phase_proportion serves for reactants as well as phases. With 0.5 mol of reactant left in
      // m and a proportion of 0.1 the exchanger gets 0.05 mol.
      comp.totals = formula_totals(comp.formula, comp.phase_proportion * reactant->m);
    }
  }
}

void Kestrim::check_surface_phase_stoichiometry(const cxxSurface& surface,
                                                const cxxSurfaceComp& related,
                                                const phase_record& phase) {
  const int n = surface.n_user;
  // The shared list is emptied first because it may still hold the result of an earlier
  // calculation. The elements of the phase are copied out so that the second half can start from
  // them again.
  work.element_count_used = 0;
  elt_count_add(phase.elements, 1.0);
  const std::vector<element_count> phase_part = elt_count_copy();
  for (const cxxSurfaceComp& site : surface.surface_comps) {
    // Sites tied to other phases do not matter here. For those tied to this phase, master_element
    // is read even if relate_surface_to_minerals has not reached them yet, so it relies on
    // tidy_surface_sites having filled it in.
    if (compare_nocase(site.phase_name.c_str(), related.phase_name.c_str()) != 0) continue;
    if (surface.type != cxxSurface::type_cd_music) {
      const element_record* element = find_or_add_element(site.master_element.c_str());
      const master_record* master = element->master;
      if (master == nullptr) {
        report_input_error(
            format_string("Unknown element definition in SURFACE \n\t for surface "
                          "related to equilibrium_phase: SURFACE %d.",
                          n));
        return;
      }
      if (master->species == nullptr || master->species->name == nullptr) {
        report_input_error(
            format_string("Unknown master species definition in SURFACE \n\t for "
                          "surface related to equilibrium_phase: SURFACE %d.",
                          n));
        return;
      }
      // A charged master species brings charge into the surface along with the phase. Without the
      // Donnan option this draws a warning, and the calculation goes on.
      if (master->species->charge != 0.0 && surface.dl_type != cxxSurface::dl_donnan)
        report_warning(format_string(
            "Use the -donnan option when coupling surface %s to an equilibrium_phase, \n\t and "
            "note to give the equilibrium_phase the surface charge.",
            master->species->name));
    }
  }
  // The elements of the phase less those of the sites it carries.
  work.element_count_used = 0;
  elt_count_add(phase_part, 1.0);
  // The sites tied to the phase are subtracted together, because each may fit alone while their
  // sum does not: two sites that each need 0.6 of an element the phase has once leave 1 - 1.2 =
  // -0.2.
  for (const cxxSurfaceComp& site : surface.surface_comps) {
    if (compare_nocase(site.phase_name.c_str(), related.phase_name.c_str()) != 0) continue;
    const char* cursor = site.formula.c_str();
    work.paren_depth = 0;
    get_elts_in_species(cursor, -site.phase_proportion);
  }
  // Merging brings the entries of one element together. Before it, the negative entries of the
  // sites would stand apart from the positive ones of the phase and each of them would look like a
  // shortage.
  elt_count_merge();
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_count& entry = work.element_counts[i];
    if (entry.coef >= 0.0) continue;
    const master_record* primary = entry.element->primary_master;
    if (primary == nullptr) {
      report_error(format_string("Primary master species missing for %s", entry.element->name));
      return;
    }
    if (primary->species == nullptr) {
      report_error(format_string("Species missing for %s", entry.element->name));
      return;
    }
    // The site element itself has no source in the phase, so its negative sum is expected.
    if (primary->species->kind == SK_SURFACE) continue;
    // The message names the master species of the site; when the element has none, the formula of
    // the site stands in. A shortage is only a warning for surfaces, whereas the check of
    // exchangers makes it an input error.
    const element_record* site_element = find_or_add_element(related.master_element.c_str());
    const char* site_species = site_element->master != nullptr && site_element->master->species
                                   ? site_element->master->species->name
                                   : related.formula.c_str();
    report_warning(format_string(
        "Element %s in sum of surface sites,\n\t including %s * %g mol sites/mol phase,\n\t "
        "exceeds stoichiometry in the related phase %s, %s.",
        entry.element->name, site_species, related.phase_proportion, phase.name,
        phase.formula != nullptr ? phase.formula : ""));
    report_warning("The mismatch in stoichiometry may cause mass-balance errors or unwanted "
                   "redox reactions.");
    return;
  }
}

// Also called through a member pointer by make_surface_unknowns when the phase of a site has gone,
// so the signature must stay as it is. It returns 1 even after input errors, which are reported
// separately.
int Kestrim::relate_surface_to_minerals() {
  for (int n : read.defined_numbers[EK_SURFACE]) {
    const DefinitionScope definition(*this, "SURFACE", n);
    cxxSurface* surface = find_numbered(entities.surfaces, n);
    if (surface == nullptr || !surface->new_def || surface->n_user < 0) continue;
    for (cxxSurfaceComp& site : surface->surface_comps) {
      if (site.phase_name.empty()) continue;
      cxxSurfaceCharge* plane = surface->lookup_charge(site.charge_name);
      element_record* master = sorption_master_element(site.totals, SK_SURFACE, true);
      if (master == nullptr) {
        report_input_error(format_string(
            "Surface formula does not contain a surface master species, %s", site.formula.c_str()));
        continue;
      }
      site.master_element = master->name;
      cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, n);
      if (assemblage == nullptr) {
        report_input_error(
            format_string("Equilibrium_phases %d must be defined to use surface related "
                          "to mineral phase, %s",
                          n, site.formula.c_str()));
        continue;
      }
      // Two lookups are needed: the assemblage gives the moles of the phase, the database its
      // elements for the stoichiometry check.
      const cxxPPassemblageComp* comp = assemblage->lookup_comp(site.phase_name);
      if (comp == nullptr) {
        report_input_error(
            format_string("Mineral, %s, related to surface, %s, not found in Equilibrium_Phases %d",
                          site.phase_name.c_str(), site.formula.c_str(), n));
        continue;
      }
      const phase_record* phase = find_phase(comp->name);
      if (phase == nullptr) {
        report_input_error(
            format_string("Mineral, %s, related to surface, %s, not found in database.",
                          comp->name.c_str(), site.formula.c_str()));
        continue;
      }
      // The database spelling replaces that of the input before the name is used again.
      site.phase_name = phase->name;
      site.totals = formula_totals(site.formula, site.phase_proportion * comp->moles);
      // For a tied surface the plane holds the moles of its phase in grams, so anything scaled by
      // it is per mole of phase. link_surface_phases keeps to the same convention when the model
      // is built.
      if (plane != nullptr) plane->grams = comp->moles;
      check_surface_phase_stoichiometry(*surface, site, *phase);
    }
  }
  return 1;
}

// Works like relate_surface_to_minerals, with the moles m of the reactant in place of those of the
// phase. The stoichiometry is checked once per surface after the loop, since that check goes
// through all reactants itself.
int Kestrim::relate_surface_to_kinetics() {
  for (int n : read.defined_numbers[EK_SURFACE]) {
    const DefinitionScope definition(*this, "SURFACE", n);
    cxxSurface* surface = find_numbered(entities.surfaces, n);
    if (surface == nullptr || !surface->new_def || surface->n_user < 0) continue;
    cxxKinetics* kinetics = find_numbered(entities.kinetics, n);
    for (cxxSurfaceComp& site : surface->surface_comps) {
      if (site.rate_name.empty()) continue;
      // The old name is cleared first, so a site whose master is not found is left without one and
      // does not keep an outdated element.
      site.master_element.clear();
      element_record* master = sorption_master_element(site.totals, SK_SURFACE, true);
      if (master == nullptr) {
        report_input_error(format_string(
            "Surface formula does not contain a surface master species, %s", site.formula.c_str()));
        continue;
      }
      site.master_element = master->name;
      if (kinetics == nullptr) {
        report_input_error(
            format_string("Kinetics %d must be defined to use surface related to "
                          "kinetic reaction, %s",
                          n, site.formula.c_str()));
        continue;
      }
      const cxxKineticsComp* reactant = kinetics->lookup_comp(site.rate_name);
      if (reactant == nullptr) {
        report_input_error(
            format_string("Kinetic reaction, %s, related to surface, %s, not found in Kinetics %d",
                          site.rate_name.c_str(), site.formula.c_str(), n));
        continue;
      }
      site.rate_name = reactant->rate_name;
      site.totals = formula_totals(site.formula, site.phase_proportion * reactant->m);
      if (cxxSurfaceCharge* plane = surface->lookup_charge(site.charge_name))
        plane->grams = reactant->m;
    }
    // A surface without ties to reactants needs no stoichiometry check, and for it a missing
    // KINETICS definition is no error.
    if (!surface->uses_rate_links()) continue;
    if (kinetics == nullptr) {
      report_input_error("Error in SURFACE related to KINETICS. ");
      continue;
    }
    check_surface_rate_stoichiometry(*surface, *kinetics);
  }
  return 1;
}

void Kestrim::check_surface_rate_stoichiometry(const cxxSurface& surface,
                                               const cxxKinetics& kinetics) {
  for (const cxxKineticsComp& reactant : kinetics.kinetics_comps) {
    // The reactant's formula: a phase's elements, or a formula times its
    // coefficient.
    work.element_count_used = 0;
    // A name that matches a phase in the database stands for that phase; any other name is parsed
    // as a chemical formula.
    for (const auto& [name, coef] : reactant.namecoef) {
      if (const phase_record* phase = find_phase(name)) {
        elt_count_add(phase->elements, 1.0);
      } else {
        const char* cursor = name.c_str();
        work.paren_depth = 0;
        get_elts_in_species(cursor, coef);
      }
    }
    // The copy is taken before the sites are subtracted. The comparison below needs the reactant's
    // own amounts next to the remainder.
    const std::vector<element_count> formula = elt_count_copy();
    const cxxSurfaceComp* last = nullptr;
    for (const cxxSurfaceComp& site : surface.surface_comps) {
      if (compare_nocase(site.rate_name.c_str(), reactant.rate_name.c_str()) != 0) continue;
      const char* cursor = site.formula.c_str();
      work.paren_depth = 0;
      get_elts_in_species(cursor, -site.phase_proportion);
      // Remembers a site for the messages; when several are tied to the reactant, the last one is
      // named. If last stays null, no site depends on this reactant and it is skipped.
      last = &site;
    }
    if (last == nullptr) continue;
    elt_count_merge();
    const std::vector<element_count> sum = elt_count_copy();
    for (const element_count& entry : sum) {
      if (entry.element == nullptr) break;
      const master_record* primary = entry.element->primary_master;
      // An element that cannot be resolved is reported and passed over, so the elements after it
      // are still checked.
      if (entry.element->master == nullptr) {
        report_input_error(format_string("Cannot identify elements in kinetics component %s.",
                                         reactant.rate_name.c_str()));
        continue;
      }
      if (primary == nullptr) {
        report_input_error(
            format_string("Cannot identify primary element in kinetics component %s.",
                          reactant.rate_name.c_str()));
        continue;
      }
      if (primary->species == nullptr) {
        report_input_error(format_string(
            "Cannot identify primary species for an element in kinetics component %s.",
            reactant.rate_name.c_str()));
        continue;
      }
      const int kind = primary->species->kind;
      // Only elements whose primary species is aqueous, the hydrogen ion or water can be supplied
      // by the reactant. Others, such as the site element, are left out of the comparison.
      if (kind != SK_AQUEOUS && kind != SK_HYDROGEN_ION && kind != SK_WATER) continue;
      // The remainder is formula minus sites, so in_formula - entry.coef is the amount the sites
      // take. With 1 in the formula and 1.5 in the sites the remainder is -0.5 and the difference
      // 1.5, which exceeds 1 and is an error. Absolute values are compared, so the sign of a
      // coefficient in the reactant does not matter by itself.
      double in_formula = 0.0;
      bool present = false;
      for (const element_count& part : formula) {
        if (part.element == nullptr) break;
        if (part.element == entry.element) {
          in_formula = part.coef;
          present = true;
        }
      }
      // An element of the remainder that is not in the formula can have come only from the sites,
      // so the reactant offers none of it.
      if (!present) {
        report_input_error(format_string(
            "Stoichiometry of surface, %s * %g mol sites/mol reactant,\n\tmust be a subset of the "
            "formula defined for the related reactant %s.\n\tElement %s is not present in "
            "reactant formula.",
            last->formula.c_str(), last->phase_proportion, last->rate_name.c_str(),
            entry.element->name));
      } else if (std::fabs(in_formula) < std::fabs(in_formula - entry.coef)) {
        report_input_error(format_string(
            "Stoichiometry of surface, %s * %g mol sites/mol reactant,\n\tmust be a subset of the "
            "formula defined for the related reactant %s.\n\tCoefficient of element %s in surface "
            "exceeds amount present in reactant formula.",
            last->formula.c_str(), last->phase_proportion, last->rate_name.c_str(),
            entry.element->name));
      }
    }
  }
}

}  // namespace kestrim
