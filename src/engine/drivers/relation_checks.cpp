// Exchangers and surface sites tied to a kinetic reactant or an equilibrium
// phase follow the amount of that reactant whenever it changes outside a
// calculation: after a read of reactant blocks and after ranges of entities
// were copied from cell to cell. A site with a composition is scaled, so that
// what it holds (the calcium and sodium of an exchanger, say) keeps its
// proportions; one without is rebuilt from its formula.
//
// Unlike the tidy of a read, the checks visit every exchanger and surface of
// the engine. Faults are counted as input errors.

#include <string>

#include "engine/classes/Exchange.h"
#include "engine/classes/StorageBin.h"
#include "engine/classes/Surface.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The moles of the element of a master of kind in totals (the last such
// element) and whether there is one.
struct SiteElement {
  // Tells a missing element apart from one present with zero moles: check_kinetic_surface reports
  // the first as a fault but rebuilds the site from its formula for the second.
  bool found = false;
  double moles = 0.0;
  std::string name;
};

// With first set, the scan stops at the first match in the order of totals; otherwise later
// matches overwrite earlier ones. The result is a copy, so its moles stay the old amount after the
// caller changes the totals.
SiteElement site_element_of(Kestrim& engine, const cxxNameCoef& totals, int kind, bool first) {
  SiteElement result;
  for (const auto& [name, moles] : totals) {
    const element_record* element = engine.find_or_add_element(name.c_str());
    // An element can have no master, for instance when its name was not known before, so the null
    // test must come before kind is read.
    if (element->master == nullptr || element->master->kind != kind) continue;
    result = {true, moles, name};
    if (first) break;
  }
  return result;
}

// The coefficient of the element of kind in a formula (1 mole of it).
double formula_site_coef(Kestrim& engine, const std::string& formula, int kind) {
  const cxxNameCoef parsed = engine.formula_totals(formula, 1.0);
  const SiteElement element = site_element_of(engine, parsed, kind, false);
  // A formula without an element of this kind gives 0, which also makes the scale factor in
  // give_exchange_sites 0.
  return element.found ? element.moles : 0.0;
}

// An exchanger takes amount a of sites: scaled when it has sites, else
// rebuilt from its formula.
void give_exchange_sites(Kestrim& engine, cxxExchComp& comp, const SiteElement& sites, double a) {
  // The test on moles keeps zero out of the division below; an exchanger with no sites left goes
  // to the formula instead.
  if (sites.found && sites.moles > 0.0) {
    const double c = formula_site_coef(engine, comp.formula, SK_EXCHANGE);
    // The target is c * a moles of sites, since one formula unit can carry several. With c = 2, a
    // = 0.03 and 0.02 moles present, the factor is 2 * 0.03 / 0.02 = 3, which brings the sites to
    // 0.06.
    comp.scale(c * a / sites.moles);
  } else {
    comp.totals = engine.formula_totals(comp.formula, a);
  }
}

}  // namespace

// The reactant is looked up in the kinetics that has the exchanger's own number. A component that
// fails either lookup keeps its old amounts, and the loop goes on so that later faults are
// reported too.
void Kestrim::check_kinetic_exchange() {
  for (auto& [n, exchange] : entities.exchangers) {
    const DefinitionScope definition(*this, "EXCHANGE", n);
    // Negative numbers are working copies: react_cell_step, for one, gives -2 or -(n + 2) as the
    // save number of transport and advection steps.
    if (exchange.n_user < 0) continue;
    for (cxxExchComp& comp : exchange.exchange_comps) {
      if (comp.rate_name.empty()) continue;
      const SiteElement sites = site_element_of(*this, comp.totals, SK_EXCHANGE, false);
      cxxKinetics* kinetics = find_numbered(entities.kinetics, exchange.n_user);
      if (kinetics == nullptr) {
        report_input_error(
            format_string("Kinetics %d must be defined to use exchange related to "
                          "kinetic reaction, %s",
                          exchange.n_user, comp.formula.c_str()));
        continue;
      }
      const cxxKineticsComp* reactant = kinetics->lookup_comp(comp.rate_name);
      if (reactant == nullptr) {
        report_input_error(format_string(
            "Kinetic reaction, %s, related to exchanger, %s, not found in KINETICS %d",
            comp.rate_name.c_str(), comp.formula.c_str(), exchange.n_user));
        continue;
      }
      // The name is stored as the reactant itself spells it.
      comp.rate_name = reactant->rate_name;
      // The proportion is sites per unit of reactant: 0.1 with m = 0.2 gives a = 0.02. An
      // exhausted reactant gives a = 0.
      give_exchange_sites(*this, comp, sites, comp.phase_proportion * reactant->m);
    }
  }
}

// Same path as check_kinetic_exchange, but the amount comes from the moles of a phase in the
// assemblage of the same number.
void Kestrim::check_mineral_exchange() {
  for (auto& [n, exchange] : entities.exchangers) {
    const DefinitionScope definition(*this, "EXCHANGE", n);
    if (exchange.n_user < 0) continue;
    for (cxxExchComp& comp : exchange.exchange_comps) {
      if (comp.phase_name.empty()) continue;
      const SiteElement sites = site_element_of(*this, comp.totals, SK_EXCHANGE, false);
      cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, exchange.n_user);
      if (assemblage == nullptr) {
        report_input_error(
            format_string("Equilibrium_phases %d must be defined to use exchange "
                          "related to mineral phase, %s",
                          exchange.n_user, comp.formula.c_str()));
        continue;
      }
      const cxxPPassemblageComp* phase = assemblage->lookup_comp(comp.phase_name);
      if (phase == nullptr) {
        report_input_error(format_string(
            "Mineral, %s, related to exchanger, %s, not found in Equilibrium_Phases %d",
            comp.phase_name.c_str(), comp.formula.c_str(), exchange.n_user));
        continue;
      }
      comp.phase_name = phase->name;
      const double a = comp.phase_proportion * phase->moles;
      // This is the negation of the scaling test in give_exchange_sites, so the two must change
      // together. Only a composition newly made from the formula goes to the stoichiometry check;
      // a scaled one keeps its proportions.
      const bool rebuilt = !(sites.found && sites.moles > 0.0);
      give_exchange_sites(*this, comp, sites, a);
      if (rebuilt) check_exchange_phase_stoichiometry(comp, exchange.n_user);
    }
  }
}

void Kestrim::check_kinetic_surface() {
  for (auto& [n, surface] : entities.surfaces) {
    const DefinitionScope definition(*this, "SURFACE", n);
    if (surface.n_user < 0) continue;
    for (cxxSurfaceComp& site : surface.surface_comps) {
      if (site.rate_name.empty()) continue;
      // Cleared first, so that a site without a surface element does not keep a name from an
      // earlier pass.
      site.master_element.clear();
      const SiteElement sites = site_element_of(*this, site.totals, SK_SURFACE, true);
      if (!sites.found) {
        report_input_error(format_string(
            "Surface formula does not contain a surface master species, %s", site.formula.c_str()));
        continue;
      }
      // Set before the kinetics lookups, so the name stays even when one of them fails.
      site.master_element = sites.name;
      cxxKinetics* kinetics = find_numbered(entities.kinetics, surface.n_user);
      if (kinetics == nullptr) {
        report_input_error(
            format_string("Kinetics %d must be defined to use surface related to "
                          "kinetic reaction, %s",
                          surface.n_user, site.formula.c_str()));
        continue;
      }
      const cxxKineticsComp* reactant = kinetics->lookup_comp(site.rate_name);
      if (reactant == nullptr) {
        report_input_error(
            format_string("Kinetic reaction, %s, related to surface, %s, not found in Kinetics %d",
                          site.rate_name.c_str(), site.formula.c_str(), surface.n_user));
        continue;
      }
      site.rate_name = reactant->rate_name;
      cxxSurfaceCharge* plane = surface.lookup_charge(site.charge_name);
      // Only a surface of type_no_edl may lack a charge plane, so plane can still be null below
      // and is tested before use.
      if (plane == nullptr && surface.type != cxxSurface::type_no_edl) {
        report_input_error(format_string("Data structure for surface charge not found for %s ",
                                         site.formula.c_str()));
        continue;
      }
      const double a = site.phase_proportion * reactant->m;
      // With a = 0.002 and 0.001 moles present the factor is 2. Zero moles cannot be a divisor, so
      // that site is rebuilt.
      if (sites.moles > 0.0)
        site.scale(a / sites.moles);
      else
        site.totals = formula_totals(site.formula, a);
      if (plane != nullptr) {
        // The plane takes the reactant's m directly and its charge balance restarts at zero,
        // whether the site was scaled or rebuilt.
        plane->grams = reactant->m;
        plane->charge_balance = 0.0;
      }
    }
  }
}

void Kestrim::check_mineral_surface() {
  for (auto& [n, surface] : entities.surfaces) {
    const DefinitionScope definition(*this, "SURFACE", n);
    if (surface.n_user < 0) continue;
    for (cxxSurfaceComp& site : surface.surface_comps) {
      if (site.phase_name.empty()) continue;
      cxxSurfaceCharge* plane = surface.lookup_charge(site.charge_name);
      if (plane == nullptr && surface.type != cxxSurface::type_no_edl) {
        report_input_error(format_string("Data structure for surface charge not found for %s ",
                                         site.formula.c_str()));
        continue;
      }
      // Here a missing surface element is no fault: found stays false and the site is rebuilt from
      // its formula.
      const SiteElement sites = site_element_of(*this, site.totals, SK_SURFACE, true);
      cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, surface.n_user);
      if (assemblage == nullptr) {
        report_input_error(
            format_string("Equilibrium_phases %d must be defined to use surface related "
                          "to mineral phase, %s",
                          surface.n_user, site.formula.c_str()));
        continue;
      }
      const cxxPPassemblageComp* comp = assemblage->lookup_comp(site.phase_name);
      if (comp == nullptr) {
        report_input_error(
            format_string("Mineral, %s, related to surface, %s, not found in Equilibrium_Phases %d",
                          site.phase_name.c_str(), site.formula.c_str(), surface.n_user));
        continue;
      }
      // The phase must be known to the database as well as present in the assemblage, and the site
      // takes its name from the database record.
      const phase_record* phase = find_phase(comp->name);
      if (phase == nullptr) {
        report_input_error(
            format_string("Mineral, %s, related to surface, %s, not found in database.",
                          comp->name.c_str(), site.formula.c_str()));
        continue;
      }
      site.phase_name = phase->name;
      const double moles = comp->moles;
      const double a = site.phase_proportion * moles;
      // A missing plane counts as 0, so grams > 0 below also proves that plane is not null.
      const double grams = plane != nullptr ? plane->grams : 0.0;
      if (sites.found && sites.moles > 0.0)
        site.scale(a / sites.moles);
      else
        site.totals = formula_totals(site.formula, a);
      if (grams > 0.0) {
        // An existing plane is scaled as a whole: 0.5 before and 0.25 moles now give a factor of
        // 0.5.
        plane->scale(moles / grams);
      } else if (plane != nullptr) {
        // A plane at zero has nothing to scale, so it starts from the phase's moles with no
        // charge.
        plane->grams = moles;
        plane->charge_balance = 0.0;
      }
    }
  }
}

}  // namespace kestrim
