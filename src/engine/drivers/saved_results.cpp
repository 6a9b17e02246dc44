// Saving a solved model back into entities: the solution, exchanger,
// surface, gas phase, equilibrium phases and solid solutions of the
// calculation, each stored under a user number in its map and copied over
// the numbers of the save request.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/SS.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Turns the state of a solved model into stored entities. save_calculation_results goes through
// the save requests; each saver builds an entity from the selected one and the values of the
// unknowns, stores it under the first number, and the result is copied over the rest of the range.
// Exchanger, surface, gas phase, equilibrium phases and solid solutions then lose their selection,
// so they must be selected again before another calculation uses them. The savers share the
// scratch lists in work, which have to be emptied before each use. They must run while the solved
// model's values are still in place.
int Kestrim::save_calculation_results(int from_solution) {
  const save_request* save = read.save;
  // Saves kind's entity under the first number of its request and copies
  // it over the rest of the range.
  auto save_range = [this](const save_request& request, int (Kestrim::*saver)(int),
                           auto& map) {
    // A kind that was not requested is left out entirely, so its selection also stays.
    if (request.flag != 1) return;
    (this->*saver)(request.n_user);
    copy_entity_to_range(map, request.n_user, request.n_user_end);
  };
  if (save[SAVE_SOLUTION].flag == 1)
    model.solution_description = "Solution after simulation " + std::to_string(run.simulation) + ".";
  // When a source number is given and that solution exists, it is copied as it stands and the
  // model's own solution is not saved. A number with no solution behind it falls through to the
  // normal saver.
  if (from_solution != 0 && save[SAVE_SOLUTION].flag == 1 &&
      find_numbered(entities.solutions, from_solution) != nullptr) {
    copy_entity_to(entities.solutions, from_solution, save[SAVE_SOLUTION].n_user);
    copy_entity_to_range(entities.solutions, save[SAVE_SOLUTION].n_user,
                         save[SAVE_SOLUTION].n_user_end);
  } else {
    save_range(save[SAVE_SOLUTION], &Kestrim::save_solution, entities.solutions);
  }
  save_range(save[SAVE_PP_ASSEMBLAGE], &Kestrim::save_pp_assemblage, entities.pp_assemblages);
  save_range(save[SAVE_EXCHANGE], &Kestrim::save_exchange, entities.exchangers);
  save_range(save[SAVE_SURFACE], &Kestrim::save_surface, entities.surfaces);
  save_range(save[SAVE_GAS_PHASE], &Kestrim::save_gas_phase, entities.gas_phases);
  save_range(save[SAVE_SS_ASSEMBLAGE], &Kestrim::save_ss_assemblage, entities.ss_assemblages);
  if (save[SAVE_KINETICS].flag == 1 && use.kinetics.in_use) {
    const bool moving = run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT;
    // During advection and transport the kinetics are kept under the cell's own number, otherwise
    // under the working number -2. There is no saver for them: the stored entity is simply copied
    // to each requested number.
    cxxKinetics* kinetics =
        find_numbered(entities.kinetics, moving ? use.kinetics.n_user : -2);
    use.kinetics.entity = kinetics;
    if (kinetics != nullptr) {
      // Kept in a local before the loop, since the loop writes to the map the entity lives in and
      // may write over the entity's own number.
      const int from = kinetics->n_user;
      for (int n = save[SAVE_KINETICS].n_user; n <= save[SAVE_KINETICS].n_user_end; ++n)
        copy_entity_to(entities.kinetics, from, n);
    }
  }
  return 1;
}

// Leaves the description and the selections as save_calculation_results would, but stores nothing.
// The two must be changed together, including the choice of the kinetics number. The solution's
// selection is untouched, because save_solution does not clear it either.
void Kestrim::release_saved_selections() {
  const save_request* save = read.save;
  if (save[SAVE_SOLUTION].flag == 1)
    model.solution_description = "Solution after simulation " + std::to_string(run.simulation) + ".";
  // Each saver lets go of the entity it saved from.
  auto release = [&save](int kind, auto& item) {
    if (save[kind].flag == 1 && item.entity_in_use() != nullptr) item.entity = nullptr;
  };
  release(SAVE_PP_ASSEMBLAGE, use.pp_assemblage);
  release(SAVE_EXCHANGE, use.exchange);
  release(SAVE_SURFACE, use.surface);
  release(SAVE_GAS_PHASE, use.gas_phase);
  release(SAVE_SS_ASSEMBLAGE, use.ss_assemblage);
  if (save[SAVE_KINETICS].flag == 1 && use.kinetics.in_use) {
    const bool moving = run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT;
    use.kinetics.entity = find_numbered(entities.kinetics, moving ? use.kinetics.n_user : -2);
  }
}

// Returns a cached list of masters, without those of exchange, surface and surface potential
// species and without hydrogen ion and water, which a solution holds in its own fields. Sorting by
// element name lets save_solution fill its maps in key order.
const std::vector<const master_record*>& Kestrim::aqueous_masters() {
  std::vector<const master_record*>& masters = tables.aqueous_masters;
  // A changed table size is the sign that masters were added or removed and the list is rebuilt. A
  // change that keeps the size the same does not trigger this.
  if (masters.empty() || tables.aqueous_masters_size != tables.master_table.size()) {
    masters.clear();
    for (const auto& master : tables.master_table) {
      const species_record* species = master->species;
      if (species != nullptr && species->kind != SK_EXCHANGE && species->kind != SK_SURFACE &&
          species->kind != SK_SURFACE_PSI && species != tables.hydrogen_ion_species &&
          species != tables.water_species)
        masters.push_back(master.get());
    }
    std::sort(masters.begin(), masters.end(), [](const master_record* a, const master_record* b) {
      return std::strcmp(a->element->name, b->element->name) < 0;
    });
    tables.aqueous_masters_size = tables.master_table.size();
  }
  return masters;
}

// Builds solution n from the step and model values and puts it in the map at the very end. On the
// way it also changes the model: isotope masters get totals, and very small totals become zero.
int Kestrim::save_solution(int n) {
  cxxSolution solution(io);
  // The maps of the solution this one replaces lend their entries: saved
  // again from the same model (every equilibrium of a kinetic step saves
  // its working solution), they are set to the same names.
  if (cxxSolution* replaced = find_numbered(entities.solutions, n)) {
    solution.totals = std::move(replaced->totals);
    solution.activities = std::move(replaced->activities);
    solution.gammas = std::move(replaced->gammas);
  }
  solution.n_user = solution.n_user_end = n;
  solution.new_def = false;
  solution.description = model.solution_description;
  solution.tc = model.temperature_c;
  solution.pressure = model.pressure_atm;
  solution.potential = step.potential;
  solution.ph = step.ph;
  solution.pe = step.pe;
  solution.mu = model.ionic_strength;
  solution.ah2o = model.water_activity;
  solution.total_h = step.total_hydrogen;
  solution.total_o = step.total_oxygen;
  solution.cb = step.charge_balance;
  solution.mass_water = step.mass_water;
  solution.total_alkalinity = results.total_alkalinity;
  // Before any model exists there are no species to weigh: the density of
  // the step stands.
  const double density = calc_density();
  solution.density = density > 0.0 ? density : step.density;
  // The volume is computed from the density, so without a usable density it is set to 1.0 and not
  // derived.
  solution.soln_vol = density > 0.0 ? basic_solution_volume(density) : 1.0;

  // An initial solution with isotope values: each isotope's moles become the
  // total of its master, the major isotope's those of the element.
  if (drivers.initial_isotopes_on != 0)
    for (const auto& isotope : isotopes.master_isotopes) {
      const double isotope_moles = values_of(*isotope).moles;
      // Isotopes without a positive amount, or without an element to belong to, leave the masters
      // as they are.
      if (!(isotope_moles > 0.0) || isotope->isotope_element == nullptr) continue;
      const master_record* primary = isotope->isotope_element->primary_master;
      if (primary == nullptr || primary->species == nullptr) continue;
      if (isotope->is_minor == 1) {
        const master_record* master = find_master_sorted(isotope->isotope_name);
        if (master == nullptr) continue;
        values_of(master).total = isotope_moles;
        if (master->species != nullptr)
          values_of(master->species).log_activity =
              values_of(primary).total > 0.0
                  ? std::log10(isotope_moles / values_of(primary).total) +
                        values_of(primary->species).log_activity
                  : values_of(primary->species).log_activity;
      } else if (primary->species != tables.hydrogen_ion_species &&
                 primary->species != tables.water_species) {
        // A secondary master, where the species has one, carries the total; otherwise the primary
        // does. This must happen before the totals are listed below.
        const master_record* master = primary->species->secondary_master != nullptr
                                    ? primary->species->secondary_master
                                    : primary->species->primary_master;
        if (master != nullptr) values_of(master).total = isotope_moles;
      }
    }

  // Log activities of the masters in the model, then totals; the masters
  // come in the order of their (distinct) element names, the order the maps
  // take.
  cxxNameCoef::entry_list& list = work.name_values;
  const std::vector<const master_record*>& masters = aqueous_masters();
  list.clear();
  for (const master_record* master : masters)
    if (values_of(*master).model_state != 0)
      list.emplace_back(master->element->name, values_of(master->species).log_activity);
  solution.activities.set_entries(list);
  list.clear();
  for (const master_record* master : masters) {
    // A reference, so that a total at or below the minimum becomes zero in the model itself as
    // well as being left out of the saved solution.
    double& total = values_of(*master).total;
    if (total <= knobs.minimum_total) {
      total = 0.0;
      continue;
    }
    list.emplace_back(master->element->name, total);
  }
  solution.totals.set_entries(list);
  list.clear();
  // Saved only when the gammas are unknowns of the solve; otherwise the list stays empty and the
  // solution gets no gammas. Zero values are left out.
  if (activity_steps().gammas_are_unknowns)
    for (const species_record* species : model.model_species)
      if (values_of(species).log_gamma != 0.0)
        list.emplace_back(species->name, values_of(species).log_gamma);
  // The model's species are not in name order as the masters are, so the list is sorted before it
  // is handed over.
  cxxNameCoef::sort_entries(list, false);
  solution.gammas.set_entries(list);

  // Isotopes carry the totals of the masters they are isotopes of.
  solution.isotopes = drivers.current_isotopes;
  // Moles of water from its mass. For 1 kg and a water_gfw of 0.018 that is about 55.6, so a
  // hydrogen isotope gets about 111.1 as its total, two per water, and an oxygen isotope 55.6.
  const double water_moles = tables.water_gfw > 0.0 ? solution.mass_water / tables.water_gfw : 0.0;
  for (auto& [name, isotope] : solution.isotopes) {
    const master_record* master = find_master_sorted(isotope.elt_name.c_str());
    if (master == nullptr) {
      report_warning(format_string(
          "Ignoring failed attempt to interpret %s as an isotope of element %s.",
          name.c_str(), isotope.elt_name.c_str()));
      continue;
    }
    if (master->species == tables.hydrogen_ion_species)
      isotope.total = 2.0 * water_moles;
    else if (master->species == tables.water_species)
      isotope.total = water_moles;
    else
      isotope.total = values_of(master).total;
  }

  // The savers of the other kinds replace an entry in the same way; whatever number n held before
  // is gone after this line.
  entities.solutions.insert_or_assign(n, std::move(solution));
  return 1;
}

namespace {

// Assigns `from` to `to` without the member `left_out`, which the caller
// makes anew: `to` gets an empty one and `from` keeps its own, also when
// the assignment throws.
template <class T, class M>
void assign_without(T& to, T& from, M T::*left_out) {
  // The member is swapped out before the copy, so its contents are not copied at all. The
  // destructor of the local struct swaps it back when the function is left, on either path.
  M kept{};
  std::swap(kept, from.*left_out);
  struct put_back {
    M& a;
    M& b;
    ~put_back() { std::swap(a, b); }
  } restore{from.*left_out, kept};
  to = from;
}

// Assigns `from` to `to` without the member `kept`, which `to` keeps as it
// was (with its storage) and `from` keeps too.
template <class T, class M>
void assign_keeping(T& to, T& from, M T::*kept) {
  // Moved aside first, because the assignment would otherwise overwrite it with the empty member
  // that assign_without copies.
  M mine = std::move(to.*kept);
  assign_without(to, from, kept);
  to.*kept = std::move(mine);
}

}  // namespace

// The text depends on the simulation number alone, so it is formatted once per simulation and
// reused by each later save in it.
const std::string& Kestrim::saved_exchange_description() {
  if (drivers.exchange_description_simulation != run.simulation ||
      drivers.exchange_description.empty()) {
    drivers.exchange_description =
        format_string("Exchange assemblage after simulation %d.", run.simulation);
    drivers.exchange_description_simulation = run.simulation;
  }
  return drivers.exchange_description;
}

// Stores the exchanger in use under n, with one component for each exchanger unknown that has a
// match in it. Does nothing and returns 1 when no exchanger is in use.
int Kestrim::save_exchange(int n) {
  cxxExchange* used = use.exchange.entity_in_use();
  if (used == nullptr) return 1;
  // The exchanger that number n holds is written over, its components and
  // their totals keeping their storage (saved again from the same model,
  // they get the same names), unless it is the one in use; otherwise the
  // exchanger is copied without its components, which are made anew below.
  cxxExchange* target = find_numbered(entities.exchangers, n);
  // Writing over the entity in use would destroy the components that are still being read below,
  // so in that case a separate copy is made and stored at the end.
  const bool in_place = target != nullptr && target != used;
  cxxExchange made(io);
  cxxExchange& exchange = in_place ? *target : made;
  std::vector<cxxExchComp> comps;
  // Taken out before the assignment so that the old components and their storage can be filled
  // again one by one.
  if (in_place) comps = std::move(exchange.exchange_comps);
  assign_without(exchange, *used, &cxxExchange::exchange_comps);
  exchange.n_user = exchange.n_user_end = n;
  exchange.new_def = false;
  exchange.description = saved_exchange_description();
  exchange.solution_equilibria = false;
  exchange.n_solution = -999;
  exchange.exchange_comps.clear();

  std::size_t made_comps = 0;
  cxxNameCoef::entry_list& list = work.name_values;
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_EXCHANGER || unknown.masters.empty()) continue;
    // The first master stands for the unknown; its element name ties the unknown to a component.
    const master_record* master = unknown.masters.front();
    // The exchanger of the unknown is the one whose totals hold its element.
    auto source = std::find_if(used->exchange_comps.begin(), used->exchange_comps.end(),
                               [&](const cxxExchComp& comp) {
                                 return comp.totals.find(master->element->name) !=
                                        comp.totals.end();
                               });
    if (source == used->exchange_comps.end()) continue;
    if (made_comps == comps.size()) comps.emplace_back(io);
    cxxExchComp& comp = comps[made_comps++];
    // Takes everything from the source except the totals. The source keeps its own, which the
    // search for the next unknown still needs.
    assign_keeping(comp, *source, &cxxExchComp::totals);
    comp.la = values_of(master->species).log_activity;
    double charge = 0.0;
    // sum_site_species appends to the shared counts, so they must start empty or elements of the
    // previous component would be added to this one.
    work.element_count_used = 0;
    sum_site_species(master->species, charge);
    // A component tied to a phase may have no sites left. The tiny amount keeps its element in the
    // totals; without it the next save could not find the component by its element and would drop
    // it.
    if (!comp.phase_name.empty() && work.element_count_used == 0)
      elt_count_add(master->species->elements, 1e-20);
    elt_count_merge();
    list.clear();
    for (std::size_t e = 0; e < work.element_count_used; ++e)
      list.emplace_back(work.element_counts[e].element->name, work.element_counts[e].coef);
    cxxNameCoef::sort_entries(list, true);
    comp.totals.set_entries(list);
    comp.charge_balance = charge;
  }
  // Drops the old components that were not refilled, when the replaced exchanger had more of them
  // than this one.
  comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(made_comps), comps.end());
  exchange.exchange_comps = std::move(comps);
  // In the other case the exchanger in the map has already been changed directly.
  if (!in_place) entities.exchangers.insert_or_assign(n, std::move(made));
  use.exchange.entity = nullptr;
  return 1;
}

void Kestrim::sum_site_species(const species_record* master_species, double& charge) {
  for (const species_list_entry& entry : work.species_sum_list) {
    if (entry.master_species != master_species || entry.species == nullptr) continue;
    const species_record& species = *entry.species;
    for (const element_count& count : species.elements)
      if (count.element != nullptr)
        elt_count_append(count.element, count.coef * values_of(species).moles);
    charge += values_of(species).moles * species.charge;
  }
}

// Works on a full copy of the surface in use, so components and planes without a matching unknown
// keep their earlier values. The unknowns update sites and planes first; the diffuse layer species
// follow, since they need the planes' water and excess factors.
int Kestrim::save_surface(int n) {
  cxxSurface* used = use.surface.entity_in_use();
  if (used == nullptr) return 1;
  cxxSurface surface(*used);
  surface.n_user = surface.n_user_end = n;
  surface.new_def = false;
  surface.dl_type = step.dl_type;
  surface.solution_equilibria = false;
  surface.n_solution = -999;
  // A surface without an electrical double layer has no planes to save.
  if (surface.type == cxxSurface::type_no_edl) surface.surface_charges.clear();

  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.masters.empty()) continue;
    const master_record* master = unknown.masters.front();
    if (unknown.kind == UT_SURFACE_SITE) {
      cxxSurfaceComp* comp =
          unknown.site_label != nullptr ? surface.lookup_comp(unknown.site_label) : nullptr;
      if (comp == nullptr) continue;
      comp->la = values_of(master->species).log_activity;
      // The copied amount is cleared; the amounts now stand in the totals.
      comp->moles = 0.0;
      double charge = 0.0;
      work.element_count_used = 0;
      sum_site_species(master->species, charge);
      elt_count_merge();
      comp->totals = elt_count_to_name_coef();
      comp->charge_balance = charge;
    } else if (unknown.kind == UT_PLANE_0) {
      cxxSurfaceCharge* plane =
          unknown.charge_label != nullptr ? surface.lookup_charge(unknown.charge_label) : nullptr;
      if (plane == nullptr) continue;
      if (surface.type == cxxSurface::type_cd_music) {
        // The charge densities of the three planes, and of the diffuse layer if there is one, add
        // up to the net density. Times area per gram and grams it is a charge, and division by the
        // Faraday constant gives moles of charge: 0.1 * 600 * 1 / 96485 is about 6.2e-4.
        double sigma = plane->sigma0 + plane->sigma1 + plane->sigma2;
        if (step.dl_type != 0) sigma += plane->sigmaddl;
        plane->charge_balance = sigma * plane->specific_area * plane->grams / faraday_c_per_mol;
      } else if (surface.type == cxxSurface::type_ddl || surface.type == cxxSurface::type_ccm) {
        plane->charge_balance = unknown.residual_sum;
      } else {
        // Other surface types skip the potential and the diffuse layer totals below as well.
        continue;
      }
      plane->la_psi = values_of(master->species).log_activity;
      if (step.dl_type != 0) {
        save_surface_charge_dl(*plane);
        // Reads the shared element counts, so it must directly follow the call that fills them.
        plane->diffuse_layer_totals = elt_count_to_name_coef();
      }
    }
  }

  // Species of the diffuse layer of each plane, from the excess factors of
  // their charges.
  if (step.dl_type != 0) {
    const double bulk_water = model.water_mass_aq;
    for (cxxSurfaceCharge& plane : surface.surface_charges) {
      const double w = plane.mass_water;
      // The water of the layer is the divisor below, and a plane without any keeps the species it
      // had.
      if (w <= 0.0) continue;
      plane.diffuse_layer_species.clear();
      for (const species_record* species : model.model_species) {
        if (species->kind > SK_WATER) continue;
        const double m = std::pow(10.0, values_of(species).log_molality);
        // The factor is looked up by charge, so species of equal charge share it. A charge missing
        // from the map gets a new default entry.
        double g = plane.g_map[species->charge].g;
        if (species->erm_ddl != 1.0 && bulk_water > 0.0) {
          const double ratio = w / bulk_water;
          // Rewrites g so that the concentration below is multiplied by erm_ddl. With w = 0.01,
          // bulk_water = 1, g = 0.03 and erm_ddl = 0.5: ratio is 0.01, g becomes 0.01 * (0.5 * 4 -
          // 1) = 0.01, and the result is m * 0.02 / 0.01 = 2m, half of the 4m that the unchanged g
          // gives.
          g = ratio * (species->erm_ddl * (g / ratio + 1.0) - 1.0);
        }
        plane.diffuse_layer_species[species->index] = m * (w + bulk_water * g) / w;
      }
      // Set after the loop so that it replaces any value the loop stored for water. It is moles
      // per kilogram, about 55.6 for a water_gfw of 0.018.
      if (tables.water_species != nullptr && tables.water_gfw > 0.0)
        plane.diffuse_layer_species[tables.water_species->index] = 1.0 / tables.water_gfw;
    }
  }
  entities.surfaces.insert_or_assign(n, std::move(surface));
  use.surface.entity = nullptr;
  return 1;
}

// Copies the gas phase in use and refreshes each component from the values of its phase. A
// component whose phase is not found keeps its copied amounts.
int Kestrim::save_gas_phase(int n) {
  cxxGasPhase* used = use.gas_phase.entity_in_use();
  if (used == nullptr) return 1;
  cxxGasPhase gas_phase(*used);
  gas_phase.n_user = gas_phase.n_user_end = n;
  gas_phase.description = format_string("Gas phase after simulation %d.", run.simulation);
  gas_phase.new_def = false;
  gas_phase.solution_equilibria = false;
  gas_phase.n_solution = -99;
  for (cxxGasComp& comp : gas_phase.gas_comps) {
    const phase_record* phase = find_phase(comp.phase_name);
    if (phase == nullptr) continue;
    comp.moles = values_of(phase).moles;
    comp.p = values_of(phase).partial_pressure;
    // Below a molar volume of 0.01 the fugacity coefficient is taken as 1, which makes the
    // fugacity equal to the pressure. Otherwise a pressure of 2 with a coefficient of 0.9 gives
    // 1.8.
    comp.phi = gas_phase.v_m >= 0.01 ? values_of(phase).pr_phi : 1.0;
    comp.f = comp.p * comp.phi;
  }
  entities.gas_phases.insert_or_assign(n, std::move(gas_phase));
  use.gas_phase.entity = nullptr;
  return 1;
}

// Components are matched by the label of their pure phase unknown; one without such an unknown
// keeps the moles it was copied with.
int Kestrim::save_pp_assemblage(int n) {
  cxxPPassemblage* used = use.pp_assemblage.entity_in_use();
  if (used == nullptr) return 1;
  cxxPPassemblage assemblage(*used);
  assemblage.n_user = assemblage.n_user_end = n;
  assemblage.description =
      format_string("Pure-phase assemblage after simulation %d.", run.simulation);
  assemblage.new_def = false;
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind != UT_PURE_PHASE || unknown.phase_label == nullptr) continue;
    cxxPPassemblageComp* comp = assemblage.lookup_comp(unknown.phase_label);
    if (comp == nullptr) continue;
    // What the unknown holds at the end of the solve is the amount of the phase that remains. The
    // pending change is cleared, because this amount already includes it.
    comp->moles = unknown.total;
    comp->delta = 0.0;
  }
  entities.pp_assemblages.insert_or_assign(n, std::move(assemblage));
  use.pp_assemblage.entity = nullptr;
  return 1;
}

// Starts from an empty assemblage and takes over just the map of solid solutions, so other members
// get their defaults instead of the values of the one in use.
int Kestrim::save_ss_assemblage(int n) {
  cxxSSassemblage* used = use.ss_assemblage.entity_in_use();
  if (used == nullptr) return 1;
  cxxSSassemblage assemblage(io);
  assemblage.n_user = assemblage.n_user_end = n;
  assemblage.description =
      format_string("Solid solution assemblage after simulation %d", run.simulation);
  assemblage.new_def = false;
  assemblage.ss_map = used->ss_map;
  for (auto& [name, solid_solution] : assemblage.ss_map)
    for (cxxSScomp& comp : solid_solution.ss_comps) comp.initial_moles = comp.moles;
  entities.ss_assemblages.insert_or_assign(n, std::move(assemblage));
  use.ss_assemblage.entity = nullptr;
  return 1;
}

}  // namespace kestrim
