// The equations of a model. Once the unknowns exist, every species and
// phase whose reaction can be written in the model's master species enters
// the model; its reaction is rewritten in the basis species, and every sum
// the solver needs is recorded as pointers and coefficients: the mass
// balances that give each unknown its calculated value, the Jacobian
// entries, and the transfer terms that carry the steps of phase amounts into
// the balances.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Coefficients this close to 1 are summed without a multiplication.
constexpr double unit_tolerance = 1e-9;

// The test is for plus one: a coefficient of 1.0000000005 passes, while -1.0 does not and has to
// go to the lists that carry a coefficient.
bool is_unit(double coefficient) { return std::fabs(coefficient - 1.0) <= unit_tolerance; }

// Terms after the first of a reaction, up to its end token.
template <class F>
void for_each_further_term(const reaction_record& reaction, F&& visit) {
  // Token 0 is the species or phase that the reaction defines, so the walk starts at 1. A reaction
  // with no term, or with just the first one, gives no visit.
  const std::size_t terms = reaction.term_count();
  for (std::size_t i = 1; i < terms; ++i) visit(reaction.tokens[i]);
}

// The elements of a reaction's terms as valence states, for the system
// totals: each further term counts the element of its species' master.
// Oxygen counted as O(-2) brings its two hydrogen atoms as H(1). The list
// is written over the one the record had, keeping its storage.
void set_model_elements(Kestrim& engine, const reaction_record& reaction,
                        std::vector<element_count>& elements) {
  // The element list in work is shared scratch space. Resetting it here discards what a caller had
  // gathered there, and the new contents stay behind for whoever reads the list next, as
  // record_species_list_entries does.
  engine.work.element_count_used = 0;
  for_each_further_term(reaction, [&](const reaction_token& token) {
    // A token may carry a name without a species pointer, in which case the species is looked up
    // by name. The secondary master is preferred because its element names the valence state.
    const species_record* species =
        token.species != nullptr ? token.species : engine.find_species(token.name);
    const master_record* master =
        species == nullptr ? nullptr
                           : (species->secondary_master != nullptr ? species->secondary_master
                                                                   : species->primary_master);
    // A missing master and a name that yields no elements are both input errors. The message takes
    // the element name if there is one, then the token name, then an empty text. The walk goes on,
    // so several bad terms can be reported before assemble_model stops on the error count.
    if (master == nullptr || engine.count_name_elements(master->element->name, token.coef, true) == 0) {
      const char* name = master != nullptr ? master->element->name : "";
      engine.report_input_error(engine.format_string("Error parsing %s.", *name != '\0' ? name
                                                                          : token.name != nullptr
                                                                              ? token.name
                                                                              : ""));
    }
  });
  // The count is taken before the hydrogen entries are appended, so the loop below covers the
  // terms of the reaction and not its own additions.
  const std::size_t terms = engine.work.element_count_used;
  const element_record* hydrogen = engine.tables.hydrogen_one_element != nullptr
                                 ? engine.tables.hydrogen_one_element
                                 : engine.find_or_add_element("H(1)");
  // An O(-2) entry with coefficient 3 appends H(1) with coefficient 6. The merge that follows
  // joins this with H(1) that came from the terms themselves.
  for (std::size_t e = 0; e < terms; ++e)
    if (std::strcmp(engine.work.element_counts[e].element->name, "O(-2)") == 0)
      engine.elt_count_append(hydrogen, 2.0 * engine.work.element_counts[e].coef);
  engine.elt_count_merge();
  // The result is copied out of the shared list, since the next species or phase overwrites it.
  // The blank entry added at the end marks where the elements stop.
  const auto first = engine.work.element_counts.begin();
  elements.assign(first, first + static_cast<std::ptrdiff_t>(engine.work.element_count_used));
  elements.push_back({});
}

// The residual of a saturation index: log K, the target when there is one,
// and minus the log activities of the basis species of the phase.
void add_saturation_index_terms(Kestrim& engine, unknown_record& unknown, const phase_record& phase,
                                const double* target) {
  // The sum is log K + target - sum(coef * log activity), which reaches zero at the wanted
  // saturation. With log K -8.5, target 0 and two terms of coefficient 1 at log activity -4, it is
  // -8.5 + 8 = -0.5. Addresses are recorded, not values, so the sum follows the activities from
  // iteration to iteration.
  engine.add_mass_balance_term(&engine.values_of(phase).log_k_now, &unknown.residual_sum, 1.0);
  // A null target leaves the term out. Solid solutions use this, as their end members add the
  // logarithms of fraction and activity coefficient instead.
  if (target != nullptr) engine.add_mass_balance_term(target, &unknown.residual_sum, 1.0);
  for_each_further_term(engine.values_of(phase).model_reaction, [&](const reaction_token& token) {
    engine.add_mass_balance_term(&engine.values_of(token.species).log_activity,
                                 &unknown.residual_sum, -token.coef);
  });
}

// The dependence of a phase's row on the basis species of its reaction.
void add_basis_columns(Kestrim& engine, const unknown_record& unknown, const phase_record& phase) {
  // The row is linear in the log activities, so its entries are constants. They are +coef where
  // the residual holds -coef: the matrix stores the negative of the residual's derivative. Terms
  // whose master has no unknown have no column and are passed over.
  for_each_further_term(engine.values_of(phase).model_reaction, [&](const reaction_token& token) {
    const master_record* master = engine.term_master(token.species);
    const unknown_record* basis = master != nullptr ? engine.values_of(master).unknown : nullptr;
    if (basis != nullptr) engine.add_constant_jacobian_term(unknown.row, basis->row, token.coef);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Terms of the summation lists.

double* Kestrim::jacobian_element(long long row, long long column) {
  // Rows are unknown_count + 1 wide, one column more than there are unknowns. With 3 unknowns, row
  // 2 and column 1 give index 2 * 4 + 1 = 9. A pointer taken here is good only while unknown_count
  // and the array's storage stay as they are, so unknowns must be complete before Jacobian terms
  // are recorded.
  return &model.jacobian_array[static_cast<std::size_t>(row * (model.unknown_count + 1) + column)];
}

// Nothing is summed here. The addresses are kept for a later pass over the lists, so source and
// target must both outlive the model and must not move.
void Kestrim::add_mass_balance_term(const double* source, double* target, double coefficient) {
  if (is_unit(coefficient))
    model.balance_pairs.push_back({source, target});
  else
    model.balance_triples.push_back({source, target, coefficient});
}

// This uses the same split as the mass balances: unit coefficients go to the pairs, others to the
// triples. The element pointer usually comes from jacobian_element and shares its limits.
void Kestrim::add_jacobian_term(const double* source, double* element, double coefficient) {
  if (is_unit(coefficient)) {
    // The debug line prints the index of the new entry in its own list, so jacob1 and jacob2
    // number their entries separately.
    model.jacobian_pairs.push_back({source, element});
    if (knobs.debug_prep != 0)
      write_output(format_string("\tjacob1 %d\n", static_cast<int>(model.jacobian_pairs.size() - 1)));
  } else {
    model.jacobian_triples.push_back({source, element, coefficient});
    if (knobs.debug_prep != 0)
      write_output(
          format_string("\tjacob2 %d\n", static_cast<int>(model.jacobian_triples.size() - 1)));
  }
}

// These entries have no source to read, because the derivative does not change with the state of
// the solution. The sign is the caller's business.
void Kestrim::add_constant_jacobian_term(long long row, long long column, double value) {
  model.jacobian_constants.push_back({jacobian_element(row, column), value});
}

// Transfer terms have a single list, so a coefficient of 1 is stored like any other.
void Kestrim::add_transfer_term(const double* step, double* target, double coefficient) {
  model.transfer_triples.push_back({step, target, coefficient});
}

// Entries queued here describe the species at hand and are read twice: assemble_model turns them
// into mass-balance sums, and add_species_jacobian into matrix terms. The derivative source may be
// null, and the ionic-strength column is then left out. Coefficients within 1e-9 of zero are
// dropped.
void Kestrim::add_species_balance_entry(unknown_record* unknown, const double* source,
                                       double coefficient, const double* derivative_source) {
  // A role the model does not have (no charge balance in an initial
  // solution, say) receives nothing.
  if (unknown == nullptr || std::fabs(coefficient) <= unit_tolerance) return;
  model.species_balance_entries.push_back({unknown, source, coefficient, derivative_source});
}

// ---------------------------------------------------------------------------
// Masters and unknowns of elements and terms.

const master_record* Kestrim::term_master(const species_record* species) const {
  // The secondary master is taken when its model_state is 1; otherwise the primary one is returned
  // whatever its state, and may be null. Callers therefore still have to check that the master has
  // an unknown.
  if (species == nullptr) return nullptr;
  if (species->secondary_master != nullptr && values_of(species->secondary_master).model_state == 1)
    return species->secondary_master;
  return species->primary_master;
}

// An element whose own master is primary is redirected to the secondary master of the same species
// when there is one, so that the balance is looked up on the valence state. A null element or an
// element without a master gives null.
const master_record* Kestrim::balance_master_of(const element_record* element) {
  const master_record* master = element != nullptr ? element->master : nullptr;
  if (master != nullptr && master->is_primary != 0 && master->species->secondary_master != nullptr)
    return master->species->secondary_master;
  return master;
}

// Hydrogen and oxygen are balanced in the key unknowns rather than in an unknown of their master.
// The test is on the master's species, so two masters that share H+ lead to the same balance. The
// result is null when the model has no such unknown.
unknown_record* Kestrim::element_balance_unknown(const master_record* master) {
  if (master == nullptr) return nullptr;
  if (master->species == tables.hydrogen_ion_species) return model.key_hydrogen;
  if (master->species == tables.water_species) return model.key_oxygen;
  return values_of(master).unknown;
}

// ---------------------------------------------------------------------------
// The model.

void Kestrim::assemble_model() {
  // These three species are dereferenced or compared without further checks later on, for instance
  // when the electrons of a phase are counted, so the build cannot go on without them.
  if (tables.hydrogen_ion_species == nullptr || tables.electron_species == nullptr ||
      tables.water_species == nullptr) {
    report_input_error("Data base is missing H+, H2O, or e- species.");
    report_error_and_stop("Stopping due to input errors.");
  }
  // Results of the previous build are dropped first. The summation lists hold raw addresses and
  // grow by appending, so old entries left in them would be summed again next to the new ones.
  clear_sum_species_cache();
  model.model_species.clear();
  clear_summation_lists();
  work.species_list.clear();
  work.species_sum_list.clear();

  // The formula weight is in grams per mole and the factor 0.001 makes it kilograms: about 18.016
  // becomes 0.018016. Its inverse, about 55.5, is the number of moles in a kilogram of water.
  double water_weight = 0.0;
  formula_gfw_cached("H2O", water_weight);
  tables.water_gfw = water_weight * 0.001;
  const ActivityModelSteps& steps = activity_steps();
  // When the activity coefficients are themselves unknowns, log_gamma keeps its value, no species
  // Jacobian is recorded in the loop below, and the extra unknowns are added after it.
  const bool specific_ion_model = steps.gammas_are_unknowns;
  ScratchReaction& scratch = work.scratch_reaction;

  for (std::size_t index = 0; index < tables.species_table.size(); ++index) {
    const species_record& species = *tables.species_table[index];
    if (species.kind != SK_AQUEOUS && species.kind != SK_HYDROGEN_ION &&
        species.kind != SK_WATER && species.kind != SK_EXCHANGE && species.kind != SK_SURFACE)
      continue;
    const int i = static_cast<int>(index);
    species_calculation& values = values_of(species);
    // The flag is cleared before the test, and the shared scratch reaction is emptied before this
    // species' reaction is put into it. A species that fails the test keeps in_model at 0, which
    // the gas equations check later.
    values.in_model = 0;
    scratch.count = 0;
    scratch_rxn_add(species.secondary_reaction(), 1.0, 0);
    values.in_model = terms_in_model();
    if (values.in_model == 0) continue;

    // A model species with this activity form replaces the weight computed above by the rounded
    // 0.018, and the layer-water term after the loop then uses that value.
    if (species.activity_form == 9) tables.water_gfw = 0.018;
    if (!specific_ion_model) values.log_gamma = 0.0;
    double weight = 0.0;
    values.formula_weight = formula_gfw_cached(species.name, weight) ? weight : 0.0;
    model.model_species.push_back(&species);

    // The order matters: the reaction is first reduced to basis species, then the surface
    // potentials are added, and the finished scratch reaction is copied to the species. Terms
    // added after the copy would be missing from the Jacobian, which reads model_reaction.
    reduce_to_model_species(1);
    // Surface species carry the potentials of their planes.
    const int surface_type = use.surface.entity != nullptr ? use.surface.entity->type : 0;
    const bool one_plane = surface_type == cxxSurface::type_ddl || surface_type == cxxSurface::type_ccm;
    const bool three_planes = surface_type == cxxSurface::type_cd_music;
    if (species.kind == SK_SURFACE) {
      if (use.surface.entity == nullptr || one_plane)
        add_potential_term();
      else if (three_planes)
        add_plane_potential_terms(i);
    }
    // The model reaction keeps the charges it puts on the surface planes.
    scratch_rxn_copy(values.model_reaction);
    // The scratch reaction still equals the stored one at this point; the element step below may
    // overwrite it.
    if (knobs.debug_mass_action != 0) {
      write_output(format_string("\n%s\n\tMass-action equation\n", species.name));
      scratch_rxn_print();
    }

    // Element composition: the mole-balance formula, or the valence states
    // of the reaction's terms.
    work.element_count_used = 0;
    // A formula given for the mole balance takes precedence over the composition that follows from
    // the reaction.
    if (has_elements(species.balance_elements)) {
      elt_count_add(species.balance_elements, 1.0);
    } else {
      // The scratch reaction now holds the reduced form with potentials, so it is loaded again
      // with the secondary reaction, whose terms still name the valence states.
      scratch.count = 0;
      scratch_rxn_add(species.secondary_reaction(), 1.0, 0);
      derive_species_elements();
    }
    // The potentials added to the reaction get their counterparts in the element list, and this
    // has to happen before the balance entries are made.
    if (species.kind == SK_SURFACE) {
      if (one_plane)
        add_potential_element(species.name);
      else if (three_planes)
        add_plane_potential_elements(i);
    }
    if (knobs.debug_prep != 0) {
      write_output(format_string("\n%s, Element composition:\n", species.name));
      for (std::size_t e = 0; e < work.element_count_used; ++e)
        write_output(format_string("\t\t%-20s\t%10.2f\n", work.element_counts[e].element->name,
                                   work.element_counts[e].coef));
    }

    // The three functions differ in which unknowns a species contributes to. Their outcome is read
    // from model.species_balance_entries, by the loop below and again by add_species_jacobian.
    if (species.kind == SK_EXCHANGE)
      exchange_balance_entries(i);
    else if (species.kind == SK_SURFACE)
      surface_balance_entries(i);
    else
      aqueous_balance_entries(i);
    if (knobs.debug_prep != 0) write_output("\n\tMass balance summations.\n");
    // An entry adds coef times its source to the calculated sum of its unknown. A species with two
    // atoms of an element thus counts its moles twice in that balance.
    for (const species_balance_entry& entry : model.species_balance_entries) {
      add_mass_balance_term(entry.source, &entry.unknown->residual_sum, entry.coef);
      if (knobs.debug_prep != 0)
        write_output(format_string("\t\t%-24s%10.3f\n", entry.unknown->label, entry.coef));
    }
    // Leaving these terms out when the activity coefficients are unknowns also means that no
    // pointer into the matrix exists yet when more unknowns are appended after the loop.
    if (!specific_ion_model) add_species_jacobian(i);

    // The species list takes the elements left in the element list: the
    // mole-balance formula, or the valence states of the species' own
    // reaction.
    if (has_elements(species.balance_elements))
      values_of(species).total_elements = species.balance_elements;
    else
      set_species_model_elements(i);
    record_species_list_entries(i);
  }

  // The water of the diffuse layers is part of the oxygen balance of a
  // reaction calculation.
  if (step.dl_type != 0) {
    if (steps.warns_of_diffuse_layer)
      report_warning("-diffuse_layer option not tested for SIT model");
    // Dividing the layer's water in kilograms by kilograms per mole gives moles: 0.001 kg is about
    // 0.0555 mol, with one oxygen per water molecule. Before the reaction stage the layer water is
    // not added to the balance.
    if (run.run_state >= RS_REACTION && model.key_oxygen != nullptr)
      for (long long u = 0; u < model.unknown_count; ++u) {
        unknown_record& plane = *model.unknown_list[static_cast<std::size_t>(u)];
        if (plane.kind == UT_PLANE_0)
          add_mass_balance_term(&plane.layer_water, &model.key_oxygen->residual_sum,
                                1.0 / tables.water_gfw);
      }
  }

  // Pitzer and SIT: one log-gamma unknown per aqueous model species, after
  // all other unknowns. A rebuilt model replaces those of the last build.
  if (specific_ion_model) {
    // With 12 unknowns of which 5 are log gammas from the last build, the count drops to 7 and the
    // new ones take the places from 7 on. Without the subtraction they would pile up with every
    // rebuild.
    model.unknown_count -= model.gamma_unknown_count;
    model.gamma_unknown_count = 0;
    // Asking for new unknowns can enlarge their storage. The capacity is kept for comparison, so
    // that the solver's arrays are resized to match before the phase equations below take pointers
    // into the matrix and the step array.
    const long long capacity = model.unknown_capacity;
    for (const species_record* species : model.model_species) {
      // Exchange and surface species get no log-gamma unknown, although they are in model_species.
      if (species->kind == SK_EXCHANGE || species->kind == SK_SURFACE) continue;
      unknown_record* unknown = next_unknown(UT_LOG_GAMMA, species->name);
      unknown->gamma_species = species;
      ++model.unknown_count;
      ++model.gamma_unknown_count;
    }
    // Nothing points into the solver's arrays yet in this case.
    if (model.unknown_capacity != capacity) size_model_arrays();
  }

  // Phases whose reactions can be written in the model.
  model.model_phases.clear();
  for (std::size_t index = 0; index < tables.phase_table.size(); ++index) {
    const phase_record& phase = *tables.phase_table[index];
    // The reaction is turned round for the membership test and the reduction, and turned back
    // before it is stored. The two reversals belong together: dropping one would store the
    // reaction in the opposite direction.
    scratch.count = 0;
    scratch_rxn_add_named(phase.secondary_reaction, 1.0, 0);
    scratch_rxn_reverse();
    values_of(phase).in_model = terms_in_model();
    if (values_of(phase).in_model == 0) continue;
    model.model_phases.push_back(&phase);
    // Free electrons in the reaction are dealt with through the default redox couple: its reaction
    // is added, scaled by the electron coefficient, so a coefficient of 2 adds it twice. This
    // comes before the reduction, which then rewrites the couple's species as well.
    const double electrons = scratch_coef_of(tables.electron_species->name, 1);
    if (!equal_within(electrons, 0.0, 1e-9))
      scratch_rxn_add(redox_couple_reaction(model.default_redox_couple.c_str()), electrons, 1);
    reduce_to_model_species(1);
    scratch_rxn_reverse();
    scratch_rxn_copy(values_of(phase).model_reaction);
    set_phase_model_elements(static_cast<int>(index));
  }

  // The builders below read in_model and model_reaction of the phases, so they follow the phase
  // loop. They also store matrix addresses, so no unknown may be added from here on.
  make_phase_boundary_equations();
  make_pure_phase_equations();
  link_exchange_to_phases();
  link_surface_to_phases();
  make_gas_equations();
  make_solid_solution_equations();
  // The copy keeps the order in which species were recorded, because the next call sorts
  // species_list in place.
  work.species_sum_list = work.species_list;
  sort_species_list();
  remember_model();
  forget_log_k();  // a new model: every log K is computed for it
  // The equation builders report errors and carry on, so one pass can show several of them. The
  // stop here is what keeps a faulty model from being solved.
  if (get_input_error_count() > 0) report_error_and_stop("Stopping due to input errors.");
}

// ---------------------------------------------------------------------------
// Jacobian terms of a species.

void Kestrim::add_species_jacobian(int species_index) {
  if (knobs.debug_prep != 0) write_output("\n\tJacobian summations.\n");
  for (const species_balance_entry& entry : model.species_balance_entries) {
    // A phase-boundary row holds a saturation index and not a mass balance. Its columns come from
    // make_phase_boundary_equations.
    if (entry.unknown->kind == UT_PHASE_BOUNDARY) continue;
    if (knobs.debug_prep != 0)
      write_output(format_string("\n\tMass balance eq:  %-13s\t%f\trow\tcol\n",
                                 entry.unknown->label, entry.coef));
    add_species_jacobian_terms(species_index, entry.source, entry.unknown->row, entry.coef,
                               entry.derivative_source);
  }
  const species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  // Water and sorbed species are left out; the layer terms are for aqueous species and H+.
  if ((species.kind == SK_AQUEOUS || species.kind == SK_HYDROGEN_ION) && step.dl_type != 0)
    add_layer_jacobian_terms(species);
}

// The amount of a species held in the diffuse layers depends on the potential of a plane, on the
// mass of water and, when the surface is tied to a phase, on the amount of that phase. A balance
// of an element collects these derivatives over all the layers, while the row of a plane takes
// those of a single layer.
void Kestrim::add_layer_jacobian_terms(const species_record& species) {
  const bool debug = knobs.debug_prep != 0;
  auto term = [&](const char* label, const double* source, long long row, long long column,
                  double coef) {
    if (debug)
      write_output(format_string("\t\t%-24s%10.3f\t%d\t%d", label, coef, static_cast<int>(row),
                                 static_cast<int>(column)));
    add_jacobian_term(source, jacobian_element(row, column), coef);
  };
  // The related phase of a plane: that of the site before it.
  auto phase_of_plane = [this](const unknown_record& plane) -> const unknown_record* {
    // Row 0 has no unknown before it, so the check keeps the index from going to -1. The result is
    // also null when the site is not tied to a phase, and callers then add no phase column.
    if (plane.row == 0) return nullptr;
    const unknown_record& site = *model.unknown_list[static_cast<std::size_t>(plane.row - 1)];
    return site.kind == UT_SURFACE_SITE ? site.related_phase_unknown : nullptr;
  };
  const unknown_record* oxygen = model.key_oxygen;
  for (const species_balance_entry& entry : model.species_balance_entries) {
    const unknown_record& balance = *entry.unknown;
    const long long row = balance.row;
    if (balance.kind == UT_MASS_BALANCE || balance.kind == UT_HYDROGEN ||
        balance.kind == UT_OXYGEN) {
      // Before the reaction stage the element balances get no layer derivatives; the rows of the
      // planes get theirs at every stage.
      if (run.run_state < RS_REACTION) continue;
      if (oxygen != nullptr)
        term("sum[dn(i,s)/dlnwater]", &values_of(species).layer_water_moles, row, oxygen->row,
             entry.coef);
      // The inner loop visits the unknowns again because an element's balance depends on the
      // potential of every surface plane of this kind, not on one alone.
      for (long long i = 0; i < model.unknown_count; ++i) {
        const unknown_record& plane_unknown = *model.unknown_list[static_cast<std::size_t>(i)];
        if (plane_unknown.kind != UT_PLANE_0) continue;
        const cxxSurfaceCharge* plane = plane_of(plane_unknown);
        if (plane == nullptr) continue;
        const species_dl_entry& layer = layer_entry(species, plane_position(*plane));
        term("dg/dlny", &layer.dx_moles, row, plane_unknown.row, entry.coef);
        if (const unknown_record* phase = phase_of_plane(plane_unknown))
          term("dphase", &layer.related_area_term, row, phase->row, entry.coef);
      }
    } else if (balance.kind == UT_PLANE_0 || balance.kind == UT_PLANE_D) {
      // The plane whose layer the entry counts (for the third plane of a
      // CD-MUSIC surface, its first plane two places before).
      const unknown_record& plane_unknown =
          balance.kind == UT_PLANE_D ? *model.unknown_list[static_cast<std::size_t>(row - 2)]
                                     : balance;
      // For a UT_PLANE_D row 9 the unknown used is number 7, so the derivative goes to row 9 and
      // column 7. For a UT_PLANE_0 row the two are equal and the term lands on the diagonal.
      const cxxSurfaceCharge* plane = plane_of(plane_unknown);
      if (plane == nullptr) continue;
      const species_dl_entry& layer = layer_entry(species, plane_position(*plane));
      term("dg/dlny", &layer.dx_moles, row, plane_unknown.row, entry.coef);
      if (const unknown_record* phase = phase_of_plane(plane_unknown))
        term("dphase", &layer.related_area_term, row, phase->row, entry.coef);
      if (oxygen != nullptr)
        term("dn(i,s)/dlnwater", &layer.dh2o_moles, row, oxygen->row, entry.coef);
    }
  }
}

// A species contributes up to three groups of columns to a balance row: ionic strength, the mass
// of water, and the basis species of its model reaction. The source is read when the lists are
// summed, so one recorded set serves all iterations.
void Kestrim::add_species_jacobian_terms(int species_index, const double* source, long long row,
                                        double coefficient, const double* derivative_source) {
  if (std::fabs(coefficient) <= unit_tolerance) return;
  const species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  // Water is recognised by its address in the species table, not by its kind or name.
  const bool water = &species == tables.water_species;
  auto term = [&](const char* label, const double* from, const unknown_record& column,
                  double value) {
    if (knobs.debug_prep != 0)
      write_output(format_string("\t\t%-24s%10.3f\t%d\t%d", label, value, static_cast<int>(row),
                                 static_cast<int>(column.row)));
    add_jacobian_term(from, jacobian_element(row, column.row), value);
  };
  // The sign is negative because, at a given activity, the amount of a species falls as its
  // activity coefficient rises. Surface species and water take no such term.
  if (species.kind != SK_SURFACE && !water && derivative_source != nullptr &&
      model.key_ionic_strength != nullptr)
    term("Activity coefficient", derivative_source, *model.key_ionic_strength, -coefficient);
  // At a fixed molality the moles of a dissolved species are proportional to the mass of water, so
  // the derivative with respect to ln(water) is the moles themselves. Exchange and surface species
  // do not scale with the water and are excluded.
  if (model.key_oxygen != nullptr && species.kind != SK_EXCHANGE && species.kind != SK_SURFACE)
    term(model.key_oxygen->label, source, *model.key_oxygen, coefficient);
  if (water) return;
  // By the mass-action law d(moles)/d(ln a) is the token's coefficient times the moles. A balance
  // coefficient of 2 and a token coefficient of -1 thus record -2 times the source. Tokens without
  // an unknown add no column.
  for_each_further_term(values_of(species).model_reaction, [&](const reaction_token& token) {
    const master_record* master = term_master(token.species);
    const unknown_record* basis = master != nullptr ? values_of(master).unknown : nullptr;
    if (basis != nullptr) term(basis->label, source, *basis, coefficient * token.coef);
  });
}

// ---------------------------------------------------------------------------
// Equations of phases.

void Kestrim::add_phase_element_terms(const char* formula, unknown_record& unknown,
                                     const char* phase_name) {
  // The formula is parsed into the shared element list, which loses its earlier contents. The
  // local string keeps the text alive while the cursor moves through it, and a null formula is
  // read as an empty one.
  work.element_count_used = 0;
  const std::string text = formula != nullptr ? formula : "";
  const char* cursor = text.c_str();
  get_elts_in_species(cursor, 1.0);
  elt_count_fix_hydrogen(0.0);
  // The address of the phase's step is stored in the transfer terms, so step_array must already
  // have its final size here.
  const double* step = &model.step_array[static_cast<std::size_t>(unknown.row)];
  // The terms of one element whose balance the phase's step moves.
  auto move_balance = [&](unknown_record& balance, double coef) {
    // Both terms describe one transfer. With coefficient 2 and a step of 0.01, the balance's
    // step_change gains 0.02, while the matrix takes -2 in the phase's column. Changing one sign
    // without the other would make the solver's steps disagree with the amounts moved.
    add_constant_jacobian_term(balance.row, unknown.row, -coef);
    add_transfer_term(step, &balance.step_change, coef);
  };
  for (std::size_t e = 0; e < work.element_count_used; ++e) {
    const element_record* element = work.element_counts[e].element;
    const double coef = work.element_counts[e].coef;
    // Hydrogen and oxygen go straight to their key unknowns. When one of these is absent, the
    // element falls through to the search by master below.
    if (std::strcmp(element->name, "H") == 0 && model.key_hydrogen != nullptr) {
      move_balance(*model.key_hydrogen, coef);
      continue;
    }
    if (std::strcmp(element->name, "O") == 0 && model.key_oxygen != nullptr) {
      move_balance(*model.key_oxygen, coef);
      continue;
    }
    // A primary master that is not in the model gives way to the secondary master of its species,
    // if there is one, before its state is judged.
    const master_record* master = element->primary_master;
    if (master != nullptr && values_of(master).model_state == 0 &&
        master->species->secondary_master != nullptr)
      master = master->species->secondary_master;
    if (master == nullptr)
      report_error_and_stop(format_string("Element undefined, %s.", element->name));
    // An element that is absent from the model gets a log activity so low that ten to that power
    // is zero in a double. The flag records that the build changed values as well as lists. The
    // warning is held back in advection and transport runs.
    if (values_of(master).model_state == 0) {
      if (run.run_state != RS_ADVECTION && run.run_state != RS_TRANSPORT)
        report_warning(format_string("Element in phase, %s, is not in model.", phase_name));
      values_of(master->species).log_activity = -999.9;
      model.build_wrote_values = true;
    } else if (values_of(master).model_state == 1) {
      if (unknown_record* balance = values_of(master).unknown) move_balance(*balance, coef);
    } else {
      // In the remaining states the master has no balance read from itself. It is looked for among
      // the masters listed by the mass-balance unknowns, and the first one that holds it takes the
      // term, so the element is not counted twice.
      for (long long i = 0; i < model.unknown_count; ++i) {
        unknown_record& balance = *model.unknown_list[static_cast<std::size_t>(i)];
        if (balance.kind != UT_MASS_BALANCE) continue;
        bool holds = false;
        for (const master_record* held : balance.masters) holds = holds || held == master;
        if (!holds) continue;
        move_balance(balance, coef);
        break;
      }
    }
  }
}

void Kestrim::make_pure_phase_equations() {
  if (model.key_pure_phase == nullptr) return;
  // Both passes below go through the same filter, so a phase that has no model reaction is left
  // without terms in its sum as well as in its row.
  auto each_phase_unknown = [this](auto&& visit) {
    for (long long i = 0; i < model.unknown_count; ++i) {
      unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
      if (unknown.kind == UT_PURE_PHASE && unknown.target_phase != nullptr &&
          !values_of(unknown.target_phase).model_reaction.empty())
        visit(unknown, *unknown.target_phase);
    }
  };
  each_phase_unknown([this](unknown_record& unknown, const phase_record& phase) {
    add_saturation_index_terms(*this, unknown, phase, &unknown.si_target);
  });
  each_phase_unknown([this](unknown_record& unknown, const phase_record& phase) {
    add_basis_columns(*this, unknown, phase);
    // An alternative formula changes what the phase's step adds to the solution. The saturation
    // index is still that of the phase itself.
    const cxxPPassemblageComp* comp = unknown.pp_component;
    const char* formula = comp != nullptr && !comp->add_formula.empty()
                              ? comp->add_formula.c_str()
                              : phase.formula;
    add_phase_element_terms(formula, unknown, phase.name);
  });
}

// Returns 0 when the engine holds an input error, including one reported before this call, and 1
// otherwise. Missing elements end the first loop at the first such mineral, and no columns are
// recorded for any of them then.
int Kestrim::make_phase_boundary_equations() {
  if (model.key_phase_boundary == nullptr) return 1;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    const phase_record* phase = unknown.target_phase;
    if (unknown.kind != UT_PHASE_BOUNDARY || phase == nullptr) continue;
    if (values_of(phase).in_model == 0) {
      report_input_error(format_string(
          "Solution does not contain all elements for phase-boundary mineral, %s.", phase->name));
      break;
    }
    add_saturation_index_terms(*this, unknown, *phase, &unknown.si_target);
  }
  if (get_input_error_count() > 0) return 0;
  // There are columns for the saturation index but no transfer terms: this function moves no phase
  // amount into the balances.
  for (long long i = 0; i < model.unknown_count; ++i) {
    const unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    if (unknown.kind == UT_PHASE_BOUNDARY && unknown.target_phase != nullptr)
      add_basis_columns(*this, unknown, *unknown.target_phase);
  }
  return 1;
}

void Kestrim::make_solid_solution_equations() {
  if (model.key_solid_solution == nullptr) return;
  for (long long i = 0; i < model.unknown_count; ++i) {
    unknown_record& unknown = *model.unknown_list[static_cast<std::size_t>(i)];
    const phase_record* phase = unknown.target_phase;
    if (unknown.kind != UT_END_MEMBER || phase == nullptr ||
        values_of(phase).model_reaction.empty())
      continue;
    // The sum becomes log K + log10(fraction) + log10(lambda) - sum(coef * log activity), which is
    // zero when the solution is in equilibrium with the end member at its present share of the
    // solid.
    add_saturation_index_terms(*this, unknown, *phase, nullptr);
    phase_calculation& end_member = values_of(phase);
    add_mass_balance_term(&end_member.log10_fraction_x, &unknown.residual_sum, 1.0);
    add_mass_balance_term(&end_member.log10_lambda, &unknown.residual_sum, 1.0);
    add_basis_columns(*this, unknown, *phase);

    // The end members of one solid solution are consecutive unknowns.
    const cxxSS& solid_solution = *unknown.solid_solution;
    // An end member with index 2 at row 12 gives 10 as the column of the first component. This
    // relies on the components standing in the unknown list in the same order as in ss_comps.
    const long long first = unknown.row - unknown.end_member_index;
    double* row_start = jacobian_element(unknown.row, 0);
    // With a nonzero a0 or a1 the terms cover two columns, those of the first two components. The
    // ideal case has a column for every component.
    if (solid_solution.a0 != 0.0 || solid_solution.a1 != 0.0) {
      add_jacobian_term(&end_member.dnc, row_start + first, -1.0);
      add_jacobian_term(&end_member.dnb, row_start + first + 1, -1.0);
    } else {
      // For three ideal components and end member 1, the columns take dn, dnb and dn in turn: dnb
      // on its own column and dn on the others.
      for (long long j = 0; j < static_cast<long long>(solid_solution.ss_comps.size()); ++j)
        add_jacobian_term(j == unknown.end_member_index ? &end_member.dnb : &end_member.dn,
                          row_start + first + j, -1.0);
    }
    add_phase_element_terms(phase->formula, unknown, phase->name);
  }
}

// There are two formulations. The numerical one gives each gas its own unknown and is left to
// gas_phase_equations; the one below uses a single unknown for the whole gas phase, with a
// pressure row when the pressure is fixed.
int Kestrim::make_gas_equations() {
  if (model.key_gas == nullptr) return 1;
  if (gas_phase_numerical()) return gas_phase_equations();
  // The gas entity is dereferenced unchecked, so a model that has a gas unknown here must also
  // have a gas phase in use.
  const cxxGasPhase& gas = *use.gas_phase.entity;
  const bool fixed_pressure = gas.type == cxxGasPhase::fixed_pressure;
  unknown_record& gas_unknown = *model.key_gas;
  // The master of a term of a gas's reaction in the model.
  auto gas_term_master = [this](const species_record* species) -> const master_record* {
    // Unlike term_master, this accepts a primary master only in state 1. Failing that, it searches
    // by the species' name and gives the species found a vanishing activity, so that a gas whose
    // element is absent cannot build up.
    if (species->secondary_master != nullptr &&
        values_of(species->secondary_master).model_state == 1)
      return species->secondary_master;
    if (species->primary_master != nullptr && values_of(species->primary_master).model_state == 1)
      return species->primary_master;
    const master_record* master = find_primary_master(species->name);
    if (master != nullptr) {
      values_of(master->species).log_activity = -999.0;
      model.build_wrote_values = true;
    }
    return master;
  };

  for (const cxxGasComp& comp : gas.gas_comps) {
    const phase_record* phase = find_phase(comp.phase_name);
    if (phase == nullptr || values_of(phase).model_reaction.empty()) continue;
    // The composition is copied because both loops below need it and the shared list may be reused
    // in between. The copy ends at an entry with a null element, where the loops stop.
    work.element_count_used = 0;
    elt_count_add(phase->elements, 1.0);
    elt_count_fix_hydrogen(0.0);
    const std::vector<element_count> elements = elt_count_copy();

    if (knobs.debug_prep != 0)
      write_output(format_string("\n\tMass balance summations. %s.\n", phase->name));
    for (const element_count& entry : elements) {
      if (entry.element == nullptr) break;
      unknown_record* balance = element_balance_unknown(balance_master_of(entry.element));
      if (balance != nullptr)
        add_mass_balance_term(&values_of(phase).moles, &balance->residual_sum, entry.coef);
    }
    // At fixed pressure the calculated value of the gas unknown is the sum of the partial
    // pressures of the components.
    if (fixed_pressure)
      add_mass_balance_term(&values_of(phase).partial_pressure, &gas_unknown.residual_sum, 1.0);

    if (knobs.debug_prep != 0)
      write_output(format_string("\n\tJacobian summations %s.\n\n", phase->name));
    for (const element_count& entry : elements) {
      if (entry.element == nullptr) break;
      unknown_record* balance = element_balance_unknown(balance_master_of(entry.element));
      if (balance == nullptr) continue;
      // The moles of a gas follow the mass-action law, so the derivative is moles times the
      // token's coefficient, times the atoms of the element in the gas. Two atoms and a token
      // coefficient of 1 record 2 * moles.
      for_each_further_term(values_of(phase).model_reaction, [&](const reaction_token& token) {
        const master_record* master = gas_term_master(token.species);
        if (master == nullptr || values_of(master).unknown == nullptr) return;
        if (values_of(master).model_state == 0) {
          report_input_error(format_string("Element, %s, in phase, %s, is not in model.",
                                           master->element->name, phase->name));
        }
        add_jacobian_term(&values_of(phase).moles,
                          jacobian_element(balance->row, values_of(master).unknown->row),
                          entry.coef * token.coef);
      });
      // The moles of a component are its mole fraction times the total gas moles, so the
      // derivative with respect to the total is the mole fraction, scaled by the element's
      // coefficient.
      if (fixed_pressure)
        add_jacobian_term(&values_of(phase).mole_fraction,
                          jacobian_element(balance->row, gas_unknown.row), entry.coef);
    }

    if (!fixed_pressure) continue;
    if (knobs.debug_prep != 0)
      write_output(format_string("\n\tPartial pressure eqn %s.\n\n", phase->name));
    // These terms fill the row of the gas unknown itself: the partial pressure changes with the
    // logarithm of a basis activity by the token's coefficient times the pressure.
    for_each_further_term(values_of(phase).model_reaction, [&](const reaction_token& token) {
      const species_record* species = token.species;
      // The electron is exempt from the membership test; other species outside the model give a
      // warning and no term.
      if (species != tables.electron_species && values_of(species).in_model == 0) {
        report_warning(format_string("Element in species, %s, in phase, %s, is not in model.",
                                     species->name, phase->name));
        return;
      }
      const master_record* master = gas_term_master(species);
      if (master == nullptr) {
        report_input_error(format_string("Master species for %s, in phase, %s, is not in model.",
                                         species->name, phase->name));
        return;
      }
      if (values_of(master).model_state == 0)
        report_warning(format_string("Element, %s, in phase, %s, is not in model.",
                                     master->element->name, phase->name));
      if (values_of(master).unknown != nullptr)
        add_jacobian_term(&values_of(phase).partial_pressure,
                          jacobian_element(gas_unknown.row, values_of(master).unknown->row),
                          token.coef);
    });
  }
  return 1;
}

// One gas-moles unknown per component of a fixed-volume gas phase: each
// component's moles enter the mass balances of its elements.
int Kestrim::gas_phase_equations() {
  const cxxGasPhase* gas = use.gas_phase.entity;
  if (model.key_gas == nullptr || gas == nullptr) return 1;
  const bool debug = knobs.debug_prep != 0;
  for (std::size_t c = 0; c < gas->gas_comps.size(); ++c) {
    // The gas unknowns follow one another from key_gas in the order of gas_comps: with key_gas at
    // row 8, the third component is at row 10. The check on unknown_count ends the loop before it
    // leaves the list.
    const auto row = static_cast<std::size_t>(model.key_gas->row) + c;
    if (row >= static_cast<std::size_t>(model.unknown_count)) break;
    unknown_record& gas_unknown = *model.unknown_list[row];
    const phase_record* phase = gas_unknown.target_phase;
    if (phase == nullptr || values_of(phase).model_reaction.empty()) continue;
    work.element_count_used = 0;
    elt_count_add(phase->elements, 1.0);
    elt_count_fix_hydrogen(0.0);
    const std::vector<element_count> elements = elt_count_copy();

    if (debug) write_output(format_string("\n\tMass balance summations %s.\n", phase->name));
    for (const element_count& entry : elements) {
      if (entry.element == nullptr) break;
      unknown_record* balance = element_balance_unknown(balance_master_of(entry.element));
      if (balance == nullptr) continue;
      // The source is the component's own unknown, which holds its moles, where the single-unknown
      // form reads the moles kept with the phase.
      add_mass_balance_term(&gas_unknown.total, &balance->residual_sum, entry.coef);
      if (debug) write_output(format_string("\t\t%-24s%10.3f\n", balance->label, entry.coef));
    }

    if (debug) write_output(format_string("\n\tJacobian summations %s.\n\n", phase->name));
    for (const element_count& entry : elements) {
      if (entry.element == nullptr) break;
      unknown_record* balance = element_balance_unknown(balance_master_of(entry.element));
      if (balance == nullptr) continue;
      if (debug) write_output(format_string("\n\t%s.\n", balance->label));
      for_each_further_term(values_of(phase).model_reaction, [&](const reaction_token& token) {
        const species_record* species = token.species;
        const master_record* master = nullptr;
        // The choice of master is the one made in make_gas_equations, except that a term for which
        // no primary master can be found is an input error here and adds nothing.
        if (species->secondary_master != nullptr &&
            values_of(species->secondary_master).model_state == 1)
          master = species->secondary_master;
        else if (species->primary_master != nullptr &&
                 values_of(species->primary_master).model_state == 1)
          master = species->primary_master;
        else {
          master = find_primary_master(species->name);
          if (master == nullptr) {
            report_input_error(
                format_string("Master species for %s, in phase, %s, is not in model.",
                              species->name, phase->name));
            return;
          }
          values_of(master->species).log_activity = -999.0;
          model.build_wrote_values = true;
        }
        if (debug) write_output(format_string("\t\t%s\n", master->species->name));
        if (values_of(master).unknown == nullptr) return;
        if (values_of(master).model_state == 0) {
          report_input_error(format_string("Element, %s, in phase, %s, is not in model.",
                                           master->element->name, phase->name));
        }
        // Row and column are those of the element balance and the basis species; the value is
        // again moles times the product of the two coefficients. The gas unknown's own column is
        // not filled here.
        add_jacobian_term(&gas_unknown.total,
                          jacobian_element(balance->row, values_of(master).unknown->row),
                          entry.coef * token.coef);
        if (debug)
          write_output(format_string("\t\t%-24s%10.3f\t%lld\t%lld", master->species->name,
                                     entry.coef * token.coef, balance->row,
                                     values_of(master).unknown->row));
      });
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Element lists and the species list.

void Kestrim::set_species_model_elements(int species_index) {
  // Besides filling total_elements, this leaves the valence states in the shared element list,
  // which assemble_model then hands on to record_species_list_entries.
  const species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  set_model_elements(*this, species.secondary_reaction(), values_of(species).total_elements);
}

void Kestrim::set_phase_model_elements(int phase_index) {
  const phase_record& phase = *tables.phase_table[static_cast<std::size_t>(phase_index)];
  set_model_elements(*this, phase.secondary_reaction, values_of(phase).total_elements);
}

// Takes its elements from the shared list and not from the species, so nothing may reset that list
// between its filling and this call. The entries pair a master species with the species that
// contains it, and a species with several elements can appear under several masters.
int Kestrim::record_species_list_entries(int species_index) {
  species_record& species = *tables.species_table[static_cast<std::size_t>(species_index)];
  auto basic = [this](const species_record* term) {
    return term == tables.hydrogen_ion_species || term == tables.water_species ||
           term == tables.electron_species;
  };
  bool beyond_basics = false;
  for_each_further_term(species.secondary_reaction(), [&](const reaction_token& token) {
    beyond_basics = beyond_basics || !basic(token.species);
  });
  // A species built from H+, water and electrons alone, such as OH-, belongs to no other element.
  // It is listed once under H+ with coefficient 0.
  if (!beyond_basics) {
    work.species_list.push_back({tables.hydrogen_ion_species, &species, 0.0});
    return 1;
  }
  if (species.kind == SK_SURFACE_PSI) return 1;
  const bool sorbed = species.kind == SK_EXCHANGE || species.kind == SK_SURFACE;
  // The master species of an exchanger stands for no amount; that of a
  // surface site is its free sites, which the site holds like its other
  // species.
  if (species.kind == SK_EXCHANGE && species.primary_master != nullptr) return 1;
  for (std::size_t e = 0; e < work.element_count_used; ++e) {
    const element_count& entry = work.element_counts[e];
    // The element's own master is used for the kind test below; the redirected one is needed later
    // for aqueous species. Entries whose coefficient came out as exactly zero are skipped.
    const master_record* master = entry.element->master;
    if (master == nullptr || entry.coef == 0.0) continue;
    // The kind of the master's species tells sites from other elements: calcium on an exchanger
    // fails the test, while the exchanger's own element passes and gives the entry.
    if (sorbed) {
      // Exchange and surface species are listed under their sites.
      if (master->species->kind != species.kind) continue;
      work.species_list.push_back(
          {master->species, &species, entry.coef * master->coef_in_species});
      continue;
    }
    const master_record* listed = balance_master_of(entry.element);
    // The species of the master's reaction that stands for the element.
    const species_record* master_species = nullptr;
    // The first term other than H+, water and the electron represents the element. Where the
    // master's reaction has no such term, as for a master whose further terms are just H+ or
    // water, the element gives no entry.
    for_each_further_term(listed->species->secondary_reaction(), [&](const reaction_token& token) {
      if (master_species == nullptr && !basic(token.species)) master_species = token.species;
    });
    if (master_species == nullptr) continue;
    work.species_list.push_back({master_species, &species, entry.coef * listed->coef_in_species});
  }
  return 1;
}

}  // namespace kestrim
