// The unknowns of a model: their records, the capacity of the list, and the
// makers that create them from the solution and the reactants in use, in
// the fixed order the solver relies on: solution balances, ionic strength,
// activity of water, [pH, hydrogen, oxygen], exchangers, surfaces,
// equilibrium phases, gas, solid-solution end members.

#include <cctype>
#include <cmath>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Works on its own copy, so the caller's text keeps its case: token is still compared with "H(1)"
// and "E" exactly as written.
std::string lower_case(std::string text) {
  string_tolower(text);
  return text;
}

}  // namespace

std::unique_ptr<unknown_record> Kestrim::create_unknown() {
  return std::make_unique<unknown_record>();
}

// Returns 1 when a record was destroyed and 0 when the pointer was already empty, so a second call
// on the same slot is harmless.
int Kestrim::delete_unknown(std::unique_ptr<unknown_record>& unknown) {
  if (!unknown) return 0;
  unknown.reset();
  return 1;
}

// Frees the records themselves, so pointers to them held by masters or by the key_* members must
// not be followed afterwards. Count and capacity go to 0 together, which makes next_unknown append
// records until allocate_unknowns has run again.
void Kestrim::clear_unknowns() {
  for (auto& unknown : model.unknown_list) delete_unknown(unknown);
  model.unknown_list.clear();
  model.unknown_count = 0;
  model.unknown_capacity = 0;
  model.gamma_unknown_count = 0;
  model.residual_array.clear();
  model.step_array.clear();
  model.jacobian_array.clear();
  clear_summation_lists();
}

void Kestrim::clear_summation_lists() {
  model.balance_pairs.clear();
  model.balance_triples.clear();
  model.jacobian_constants.clear();
  model.jacobian_pairs.clear();
  model.jacobian_triples.clear();
  model.transfer_triples.clear();
}

// Decides between one gas unknown per component and a single one for the whole phase.
// allocate_unknowns and make_gas_unknowns both ask here, so the estimated capacity matches what is
// made as long as the gas phase and the knobs do not change in between. The volume must be fixed,
// and either pr_in or the forcing knob must be set, before numerical_fixed_volume_on has its say.
bool Kestrim::gas_phase_numerical() const {
  const cxxGasPhase* gas = use.gas_phase.entity;
  return gas != nullptr && gas->type == cxxGasPhase::fixed_volume &&
         (gas->pr_in || knobs.force_numerical_fixed_volume != 0) &&
         numerical_fixed_volume_on() != 0;
}

// Estimates how many records the makers will need and creates them empty, with the count at 0.
// Example: a solution without initial data and with 6 totals, plus 2 equilibrium phases, gives 5 +
// 6 + 2 + 1 = 14 when gammas are not unknowns.
void Kestrim::allocate_unknowns() {
  const cxxSolution* solution = use.solution.entity;
  // Five equals the number of records make_solution_unknowns adds besides the totals in a reaction
  // run: Mu, A(H2O), pH, Hydrogen and Oxygen.
  long long capacity = 5;
  if (solution != nullptr)
    capacity += static_cast<long long>(solution->initial_data ? solution->initial_data->comps.size()
                                                              : solution->totals.size());
  if (const cxxPPassemblage* pp = use.pp_assemblage.entity)
    capacity += static_cast<long long>(pp->pp_assemblage_comps.size());
  // Counts one record per exchanger element of each component. make_exchange_unknowns merges
  // repeats of the same element, so this part may come out larger than what is used. Other
  // elements in the totals are not counted.
  if (const cxxExchange* exchange = use.exchange.entity) {
    for (const cxxExchComp& comp : exchange->exchange_comps)
      for (const auto& [name, moles] : comp.totals) {
        auto found = tables.element_by_name.find(name);
        const master_record* master =
            found != tables.element_by_name.end() ? found->second->master : nullptr;
        // The line after this check dereferences master, so it relies on the report ending the
        // run. make_exchange_unknowns only reports the same condition and goes on.
        if (master == nullptr)
          report_error_and_stop(
              format_string("Master species missing for element %s", name.c_str()));
        if (master->kind == SK_EXCHANGE) ++capacity;
      }
  }
  if (const cxxSurface* surface = use.surface.entity) {
    // Each charge counts four times for the CD-MUSIC type and once otherwise: 2 components with 1
    // charge add 6 or 3.
    const long long charges = static_cast<long long>(surface->surface_charges.size());
    capacity += static_cast<long long>(surface->surface_comps.size()) +
                (surface->type == cxxSurface::type_cd_music ? 4 * charges : charges);
  }
  if (const cxxGasPhase* gas = use.gas_phase.entity)
    capacity += gas_phase_numerical() ? static_cast<long long>(gas->gas_comps.size()) : 1;
  if (cxxSSassemblage* assemblage = use.ss_assemblage.entity)
    for (const cxxSS* solid_solution : assemblage->Vectorize())
      capacity += static_cast<long long>(solid_solution->ss_comps.size());
  capacity += 1;
  // When activity coefficients are solved for as well, each entry of the species table gets room
  // for an unknown of its own.
  if (activity_steps().gammas_are_unknowns)
    capacity += static_cast<long long>(tables.species_table.size());

  model.unknown_list.resize(static_cast<std::size_t>(capacity));
  // Records left from an earlier list are replaced, not reused, so pointers taken before this call
  // are no longer valid. Each row equals the record's position in the list.
  for (long long i = 0; i < capacity; ++i) {
    model.unknown_list[static_cast<std::size_t>(i)] = create_unknown();
    model.unknown_list[static_cast<std::size_t>(i)]->row = i;
  }
  model.unknown_capacity = capacity;
  model.unknown_count = 0;
}

// Hands out the record at position unknown_count, reset and labelled, but does not advance the
// count. The caller must increment it once the record is filled; otherwise the next call returns
// the same record and wipes it.
unknown_record* Kestrim::next_unknown(int kind, const char* label) {
  // The capacity is an estimate made before the unknowns are known: a model
  // that needs more gets more records rather than writing past the list.
  if (model.unknown_count >= model.unknown_capacity) {
    // The list holds owning pointers, so growing it moves those pointers and not the records:
    // unknowns already stored in masters and keys stay valid. The new row is the old capacity,
    // which keeps row equal to position.
    model.unknown_list.push_back(create_unknown());
    model.unknown_list.back()->row = model.unknown_capacity++;
  }
  unknown_record* unknown = model.unknown_list[static_cast<std::size_t>(model.unknown_count)].get();
  // A record used before (the log-gamma unknowns of a rebuilt model) starts
  // empty again.
  const long long row = unknown->row;
  *unknown = unknown_record();
  unknown->row = row;
  unknown->kind = kind;
  unknown->label = label != nullptr ? string_intern(label) : nullptr;
  return unknown;
}

// Sizes the arrays from the capacity, not from the count. next_unknown may still raise the
// capacity and does not touch these arrays, so this belongs after the last unknown is made. With a
// capacity of 14 the Jacobian gets 14 * 15 = 210 zeros, one column more than it has rows.
void Kestrim::size_model_arrays() {
  const auto capacity = static_cast<std::size_t>(model.unknown_capacity);
  model.jacobian_array.assign(capacity * (capacity + 1), 0.0);
  model.step_array.assign(capacity, 0.0);
  model.residual_array.assign(capacity, 0.0);
}

// Enters the masters of one total into the model. The first gets model_state 1 and the later ones
// 2, with their reactions rewritten in terms of the first where it is a secondary master. Water
// and masters already in the model are reported and left unmarked, while the remaining masters are
// still handled.
void Kestrim::mark_balance_masters(const std::vector<const master_record*>& masters,
                                  const char* couple_name) {
  // The masters keep this pointer after the call, so it is the interned text that is stored and
  // not the caller's buffer.
  const char* couple = string_intern(couple_name);
  for (std::size_t i = 0; i < masters.size(); ++i) {
    const master_record* master = masters[i];
    const species_record* species = master->species;
    if (species == tables.water_species) {
      report_input_error(
          "Cannot enter concentration data for O(-2),\n\tdissolved oxygen is O(0),\n\tfor mass "
          "of water, use -water identifier.");
      continue;
    }
    // A nonzero state means an earlier total already took this master. The hydrogen ion and the
    // electron are exempt, so they may be marked again.
    if (values_of(master).model_state != 0 && species != tables.hydrogen_ion_species &&
        species != tables.electron_species) {
      report_input_error(format_string("Analytical data entered twice for %s.", species->name));
      continue;
    }
    if (i == 0) {
      values_of(master).model_state = 1;
      if (species->primary_master == nullptr)
        values_of(master).model_reaction = species->secondary_reaction();
    } else {
      values_of(master).model_state = 2;
      // combine_redox_couple leaves its result in the scratch reaction, so the copy has to follow
      // at once, and only when it returned 1.
      if (masters[0]->species->primary_master == nullptr &&
          combine_redox_couple(master, masters[0]) == 1)
        scratch_rxn_copy(values_of(master).model_reaction);
    }
    values_of(master).redox_couple = couple;
  }
}

// Starts the list over at 0, so it has to run before the other makers, which append. The key_*
// members for alkalinity, carbon, pH, pe and charge must be null on entry: claim takes a key that
// is already set for a duplicate in the input.
int Kestrim::make_solution_unknowns() {
  cxxSolution& solution = *use.solution.entity;
  const cxxISolution* input = solution.initial_data.get();
  model.unknown_count = 0;
  // Composition entries of isotope masters give the values of their
  // isotopes (in the isotopes' units), from which the initial-solution
  // calculation makes the isotopes' moles.
  if (input != nullptr && run.run_state == RS_INITIAL_SOLUTION && drivers.initial_isotopes_on == 0)
    for (const auto& [name, comp] : input->comps) {
      const master_record* master = find_master_sorted(name.c_str());
      if (master == nullptr || master->isotope == 0) continue;
      if (const isotope_definition* isotope = find_master_isotope(name.c_str()))
        values_of(*isotope).input_ratio = comp.concentration;
    }

  for (const auto& [name, total] : solution.totals) {
    const cxxISolutionComp* comp = nullptr;
    if (input != nullptr) {
      auto found = input->comps.find(name);
      if (found != input->comps.end()) comp = &found->second;
    }
    std::string token;
    auto cursor = name.cbegin();
    // Splits the name of the total: the first word selects the master, and the cursor stops behind
    // it so that the rest can be passed to masters_of_total below.
    extract_token(token, cursor, name.cend());
    const master_record* master = find_master_sorted(token.c_str());
    // A negative alkalinity (an acid water) is a total like any other.
    const bool acid_alkalinity = total < 0.0 && lower_case(token).find("alk") != std::string::npos;
    // H(1) and E pass with a total of 0 because convert_units stores 0 for them, yet they still
    // need an unknown for pH and pe. Other entries without a positive amount, apart from a
    // negative alkalinity, get no unknown and no message.
    if (total <= 0.0 && token != "H(1)" && token != "E" && !acid_alkalinity) continue;
    if (master == nullptr) {
      report_warning(
          format_string("Master species not in database for %s, skipping element.", name.c_str()));
      continue;
    }
    if (master->kind != SK_AQUEOUS) {
      report_warning(format_string(
          "Only aqueous concentrations are allowed in solution data, ignoring %s.", name.c_str()));
      continue;
    }

    unknown_record* unknown = next_unknown(UT_MASS_BALANCE, name.c_str());
    const std::string rest(cursor, name.cend());
    unknown->masters = masters_of_total(rest.c_str(), master);
    // Without a composition entry, or with an empty redox field, the total falls back to the
    // couple "pe".
    mark_balance_masters(unknown->masters, comp != nullptr && !comp->redox.empty()
                                               ? comp->redox.c_str()
                                               : "pe");
    for (const master_record* balance_master : unknown->masters)
      values_of(balance_master).unknown = unknown;
    unknown->total = total;

    // Special roles by the name of the total.
    const std::string role = lower_case(token);
    // A second claim is reported but still takes the key, so the later unknown holds it from then
    // on.
    auto claim = [this, unknown](unknown_record*& key, const char* message) {
      if (key != nullptr) {
        report_input_error(message);
      }
      key = unknown;
    };
    // The roles are settled before the equation of the line is read, because the charge-balance
    // case below compares the unknown with key_ph.
    if (role.find("alk") != std::string::npos) {
      unknown->kind = UT_ALKALINITY;
      claim(model.key_alkalinity, "Alkalinity entered more than once.");
    } else if (role == "c" || role == "c(4)") {
      claim(model.key_carbon, "Carbon entered more than once.");
    } else if (role == "h(1)") {
      claim(model.key_ph, "pH entered more than once.");
    } else if (role == "e") {
      claim(model.key_pe, "pe entered more than once.");
    }

    // An equation given on the line: charge balance or a phase boundary.
    if (comp != nullptr && !comp->phase_name.empty()) {
      if (lower_case(comp->phase_name).find("charge") != std::string::npos) {
        unknown->kind = UT_CHARGE_BALANCE;
        claim(model.key_charge, "Charge balance specified for more than one species.");
        // Only pH balancing the charge takes the solution's charge imbalance as its total. Another
        // element used for charge balance, such as Cl, changes kind but keeps its own total.
        if (unknown == model.key_ph) unknown->total = solution.cb;
      } else {
        // Several totals may be set by phases, and each keeps its own phase and target index;
        // key_phase_boundary stays on the first. A phase name that is not found leaves
        // target_phase null and counts as an input error.
        unknown->kind = UT_PHASE_BOUNDARY;
        int index = -1;
        unknown->target_phase = find_phase_sorted(comp->phase_name.c_str(), index, 0);
        unknown->si_target = comp->saturation_index;
        if (model.key_phase_boundary == nullptr) model.key_phase_boundary = unknown;
        if (unknown->target_phase == nullptr) {
          report_input_error(format_string(
              "Expected a mineral name, %s: no phase of that name sets %s of SOLUTION %d.",
              comp->phase_name.c_str(), name.c_str(), solution.n_user));
        }
      }
    }
    // Counted only now, when the record is complete. The continue statements above come before
    // next_unknown, so a skipped total leaves no gap in the list.
    ++model.unknown_count;
  }

  // Alkalinity: carbon follows from it, or, when carbon is given as well,
  // pH is adjusted to reach it.
  if (unknown_record* alkalinity = model.key_alkalinity) {
    // Alkalinity alone: the secondary master behind the alkalinity species enters the model and
    // shares the alkalinity unknown, so carbon gets no unknown of its own.
    if (model.key_carbon == nullptr) {
      const master_record* carbon = alkalinity->masters.empty()
                                  ? nullptr
                                  : alkalinity->masters[0]->species->secondary_master;
      if (carbon == nullptr) {
        report_input_error(
            "Error in definition of Alkalinity in SOLUTION_MASTER_SPECIES and "
            "SOLUTION_SPECIES.\n\tAlkalinity master species should be same as master species "
            "for C(4).");
      } else {
        values_of(carbon).model_state = 1;
        values_of(carbon).unknown = alkalinity;
      }
    } else if (model.key_ph != nullptr) {
      report_input_error(
          "pH adjustment is needed for alkalinity but charge balance or a phase boundary was "
          "also specified.");
    } else {
      // Alkalinity and carbon both given, with pH still free: the alkalinity unknown also becomes
      // the pH unknown. Its first master is replaced by H(1) and it is relabelled, but it keeps
      // its kind and its total, so key_ph and key_alkalinity point to the same record.
      write_output("\npH will be adjusted to obtain desired alkalinity.\n\n");
      model.key_ph = alkalinity;
      const master_record* hydrogen = find_master_sorted("H(1)");
      if (hydrogen != nullptr) {
        values_of(hydrogen).model_state = 1;
        values_of(hydrogen).unknown = alkalinity;
        if (alkalinity->masters.empty())
          alkalinity->masters.push_back(hydrogen);
        else
          alkalinity->masters[0] = hydrogen;
      }
      alkalinity->label = string_intern("H(1)");
    }
  }

  unknown_record* mu = next_unknown(UT_IONIC_STRENGTH, "Mu");
  model.key_ionic_strength = mu;
  ++model.unknown_count;

  unknown_record* water_activity = next_unknown(UT_WATER_ACTIVITY, "A(H2O)");
  if (const master_record* oxygen = find_master_sorted("O")) {
    water_activity->masters.push_back(oxygen);
    values_of(oxygen).unknown = water_activity;
  }
  model.key_water_activity = water_activity;
  ++model.unknown_count;

  if (run.run_state >= RS_REACTION) {
    // pH by charge balance, hydrogen with pe, and oxygen (mass of water),
    // each on the primary master of its special species.
    auto key_unknown = [this](int kind, const char* label, double total,
                              const species_record* species, bool owns_master) {
      unknown_record* unknown = next_unknown(kind, label);
      unknown->total = total;
      if (const master_record* master = species->primary_master) {
        unknown->masters.push_back(master);
        if (owns_master) values_of(master).unknown = unknown;
      }
      ++model.unknown_count;
      return unknown;
    };
    // pH and charge balance share one record here, replacing whatever the loop over the totals put
    // in these two keys.
    model.key_ph = model.key_charge =
        key_unknown(UT_CHARGE_BALANCE, "pH", solution.cb, tables.hydrogen_ion_species, true);
    // The total is the hydrogen left after the oxygen has taken two each, as in water. With 111.1
    // mol H and 55.5 mol O it is 0.1; with 111.0 mol H and 55.6 mol O it is -0.2, so a negative
    // value is legitimate.
    model.key_hydrogen = model.key_pe =
        key_unknown(UT_HYDROGEN, "Hydrogen", solution.total_h - 2.0 * solution.total_o,
                    tables.electron_species, true);
    // Water's master stays with the activity of water.
    model.key_oxygen =
        key_unknown(UT_OXYGEN, "Oxygen", solution.total_o, tables.water_species, false);
  }

  // Checked after the reaction unknowns because they make key_ph and key_charge the same record;
  // an alkalinity unknown in such a run is therefore reported as well.
  if (model.key_ph != nullptr && model.key_ph == model.key_charge &&
      model.key_alkalinity != nullptr) {
    report_input_error("pH adustment cannot attain charge balance when alkalinity is fixed.");
  }
  // The kind can differ from UT_ALKALINITY only because an equation on the alkalinity line
  // overwrote it in the loop above.
  if (model.key_alkalinity != nullptr && (model.key_alkalinity->kind == UT_CHARGE_BALANCE ||
                                          model.key_alkalinity->kind == UT_PHASE_BOUNDARY)) {
    report_input_error(
        "Alkalinity cannot be used with charge balance or solution phase boundary constraints.");
  }
  return 1;
}

// Makes one unknown per exchanger element, not per component. The totals of a component can list
// other elements too, and these are passed over.
void Kestrim::make_exchange_unknowns() {
  cxxExchange* exchange = use.exchange.entity;
  if (exchange == nullptr) return;
  for (const cxxExchComp& comp : exchange->exchange_comps) {
    for (const auto& [name, moles] : comp.totals) {
      auto found = tables.element_by_name.find(name);
      const master_record* master =
          found != tables.element_by_name.end() ? found->second->master : nullptr;
      if (master == nullptr) {
        report_input_error(format_string("Master species not in database for %s, skipping element.",
                                         name.c_str()));
        continue;
      }
      if (master->kind != SK_EXCHANGE) continue;
      master_calculation& values = values_of(master);
      // An element met again adds to the unknown it already has: components with 0.1 and 0.2 mol
      // of the same exchanger element give one unknown with a total of 0.3. This relies on the
      // master's state and unknown being cleared before the model is built, or moles would go to
      // an old record.
      if (values.model_state != 0 && values.unknown != nullptr) {
        values.unknown->total += moles;
        continue;
      }
      values.model_state = 1;
      unknown_record* unknown = next_unknown(UT_EXCHANGER, name.c_str());
      unknown->masters.push_back(master);
      values.unknown = unknown;
      unknown->total = moles;
      ++model.unknown_count;
    }
  }
}

// One unknown per equilibrium phase, in the order of the component map, each with its own target
// index and amount. A phase that is not found leaves target_phase null without a message here.
void Kestrim::make_phase_unknowns() {
  cxxPPassemblage* assemblage = use.pp_assemblage.entity;
  if (assemblage == nullptr) return;
  for (auto& [name, comp] : assemblage->pp_assemblage_comps) {
    unknown_record* unknown = next_unknown(UT_PURE_PHASE, name.c_str());
    int index = -1;
    unknown->target_phase = find_phase_sorted(name.c_str(), index, 0);
    unknown->phase_label = unknown->label;
    // Points into the assemblage in use, so that assemblage and its component must outlive the
    // unknown.
    unknown->pp_component = &comp;
    unknown->total = comp.moles;
    unknown->si_target = comp.si;
    unknown->step_change = comp.delta;
    unknown->dissolve_only = comp.dissolve_only ? 1 : 0;
    if (model.key_pure_phase == nullptr) model.key_pure_phase = unknown;
    ++model.unknown_count;
  }
}

// One unknown per end member, solid solution by solid solution, so the members of one solution
// stand next to each other. The key is reset first and then set to the first member made, or stays
// null when there is none.
void Kestrim::make_solid_solution_unknowns() {
  model.key_solid_solution = nullptr;
  cxxSSassemblage* assemblage = use.ss_assemblage.entity;
  if (assemblage == nullptr) return;
  for (cxxSS* solid_solution : assemblage->Vectorize()) {
    for (std::size_t j = 0; j < solid_solution->ss_comps.size(); ++j) {
      cxxSScomp& comp = solid_solution->ss_comps[j];
      unknown_record* unknown = next_unknown(UT_END_MEMBER, comp.name.c_str());
      int index = -1;
      const phase_record* phase = find_phase_sorted(comp.name.c_str(), index, 0);
      unknown->target_phase = phase;
      unknown->end_member_label = unknown->label;
      // An end member without moles starts from a trace, so that its
      // logarithm and mole fraction exist.
      if (comp.moles <= 0.0) comp.moles = knobs.minimum_total_low;
      // Read after the trace amount has been written into the component, so the assemblage itself,
      // initial_moles and the unknown agree on the same starting moles.
      unknown->total = comp.moles;
      comp.initial_moles = comp.moles;
      unknown->log_total = std::log(unknown->total);
      unknown->ss_label = string_intern(solid_solution->name);
      unknown->solid_solution = solid_solution;
      // Holds the address of an element of ss_comps; adding or removing components while the
      // unknowns are alive would leave it dangling.
      unknown->end_member = &comp;
      unknown->end_member_index = static_cast<long long>(j);
      if (phase != nullptr) {
        // Hands the component's logarithms and derivative terms over to the calculation values of
        // its phase. Without a matching phase there is nowhere to put them and the unknown keeps a
        // null target_phase.
        phase_calculation& values = values_of(phase);
        values.log10_lambda = comp.log10_lambda;
        values.log10_fraction_x = comp.log10_fraction_x;
        values.dn = comp.dn;
        values.dnc = comp.dnc;
        values.dnb = comp.dnb;
      }
      if (model.key_solid_solution == nullptr) model.key_solid_solution = unknown;
      ++model.unknown_count;
    }
  }
}

int Kestrim::make_gas_unknowns() {
  const cxxGasPhase* gas = use.gas_phase.entity;
  if (gas == nullptr) return 1;
  // The numerical case makes one unknown per component instead of the single total below.
  if (gas_phase_numerical()) return setup_gas_phase_pr();
  unknown_record* unknown = next_unknown(UT_GAS_TOTAL, "gas moles");
  double total = 0.0;
  for (const cxxGasComp& comp : gas->gas_comps) total += comp.moles;
  // A gas phase without moles starts from the minimum total, because the logarithm needs a
  // positive number. Components with 0.2 and 0.3 mol give a total of 0.5 and a natural logarithm
  // of about -0.693.
  if (total <= 0.0) total = knobs.minimum_total;
  unknown->total = total;
  unknown->log_total = std::log(total);
  model.key_gas = unknown;
  ++model.unknown_count;
  return 1;
}

// One gas-moles unknown per component, in component order, each starting
// from the component's moles; the first is the key gas unknown.
int Kestrim::setup_gas_phase_pr() {
  cxxGasPhase* gas = use.gas_phase.entity;
  model.key_gas = nullptr;
  if (gas == nullptr) return 1;
  gas->total_moles = 0.0;
  for (const cxxGasComp& comp : gas->gas_comps) {
    const phase_record* phase = find_phase(comp.phase_name);
    // A component whose phase is unknown still gets its record, labelled with the name from the
    // input, so unknowns and components stay one to one.
    unknown_record* unknown =
        next_unknown(UT_GAS_TOTAL, phase != nullptr ? phase->name : comp.phase_name.c_str());
    unknown->target_phase = phase;
    unknown->total = comp.moles > 0.0 ? comp.moles : knobs.minimum_total;
    unknown->log_total = std::log(unknown->total);
    // Sums the starting values of the unknowns, not the raw moles, so a component without moles
    // contributes the minimum total and total_moles matches the records.
    gas->total_moles += unknown->total;
    if (phase != nullptr) values_of(phase).moles = unknown->total;
    if (model.key_gas == nullptr) model.key_gas = unknown;
    ++model.unknown_count;
  }
  return 1;
}

}  // namespace kestrim
