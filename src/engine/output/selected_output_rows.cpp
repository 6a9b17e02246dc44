// The rows of selected output: after each result, one row per active
// SELECTED_OUTPUT definition, its values in the order of the heading line.
// Each value goes to the hub with its heading and printf format, so that the
// definition's file gets the formatted text and an engine instance its
// table cell.

#include <cmath>
#include <cstring>
#include <new>

#include "engine/base/text_utils.h"
#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The printf formats of a definition's columns, normal or high precision.
struct column_formats {
  // The formats all end in a tab, which separates the columns of a row. High precision widens a
  // column from 12 to 20 characters, so every writer of a row has to build its formats from the
  // same definition.
  const char* integer;
  const char* text;
  const char* general;  // dist_x and time
  const char* value;    // pH, pe, alkalinity, mu, water, charge, percent error
  const char* temperature;
  const char* list;     // the reaction and every list column but si_
  // Normal precision has four fixed decimals, so the marker of a phase outside the model appears
  // as -999.9990.
  const char* si;

  // The members only point at string literals, so a set of formats owns nothing and can be built
  // afresh for each row and in each column writer.
  explicit column_formats(bool high_precision)
      : integer(high_precision ? "%20d\t" : "%12d\t"),
        text(high_precision ? "%20s\t" : "%12s\t"),
        general(high_precision ? "%20g\t" : "%12g\t"),
        value(high_precision ? "%20.12e\t" : "%12g\t"),
        temperature(high_precision ? "%20.12e\t" : "%12.3f\t"),
        list(high_precision ? "%20.12e\t" : "%12.4e\t"),
        si(high_precision ? "%20.12e\t" : "%12.4f\t") {}
};

// Names of the run states as the "state" column writes them.
constexpr const char* state_names[] = {"init",  "i_soln",  "i_exch", "i_surf", "i_gas",
                                       "react", "inverse", "advect", "transp"};

// The value written for a listed species or phase that is not in the model.
constexpr double not_in_model = -999.999;

}  // namespace

// ---------------------------------------------------------------------------
// Writers to the hub.

void Kestrim::punch_value(const char* heading, const char* format, double value) {
  // Without a hub the value is dropped silently. With one, a failed allocation is caught here and
  // handed to report_out_of_memory, so std::bad_alloc does not pass through the column writers.
  if (io == nullptr) return;
  try {
    io->punch_double(heading, format, value);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
}

void Kestrim::punch_int_value(const char* heading, const char* format, int value) {
  if (io == nullptr) return;
  try {
    io->punch_int(heading, format, value);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
}

void Kestrim::punch_text_value(const char* heading, const char* format, const char* value) {
  if (io == nullptr) return;
  try {
    io->punch_string(heading, format, value);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
}

void Kestrim::punch_newline(const char* text) {
  if (io != nullptr) io->write_punch(text);
}

void Kestrim::close_punch_row() {
  if (io != nullptr) io->end_punch_row();
}

// ---------------------------------------------------------------------------
// Values shared with the printed blocks.

cxxKinetics* Kestrim::result_kinetics() {
  // While cells are moving, the kinetics are looked up under the number in use.kinetics, otherwise
  // under -2. The lookup uses find, so a missing number gives null and adds no entry. The pointer
  // returned refers into the entities map, which keeps ownership.
  const bool moving = run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT;
  auto found = entities.kinetics.find(moving ? use.kinetics.n_user : -2);
  return found == entities.kinetics.end() ? nullptr : &found->second;
}

// Time reached at the end of the current reaction step. With equal increments the first entry is
// the total time: 100 in 4 steps gives 75 at step 3, and 100 from step 4 on. Otherwise the entries
// are step lengths that are added up, the last one repeating: lengths 10 and 20 give 10 + 20 + 20
// = 50 at step 3.
double Kestrim::incremented_time(const cxxKinetics& kinetics) const {
  const int k = run.reaction_step;
  // This return also protects the index below, where size() - 1 would wrap around for an empty
  // list.
  if (kinetics.steps.empty()) return 0.0;
  if (kinetics.equal_increments) {
    const double total = kinetics.steps.front();
    if (kinetics.count <= 0 || k > kinetics.count) return total;
    return total * k / kinetics.count;
  }
  double time = 0.0;
  for (int i = 0; i < k; ++i)
    time += kinetics.steps[std::min<std::size_t>(i, kinetics.steps.size() - 1)];
  return time;
}

// Total of an element over its valence states. A master that is not primary, or whose species has
// no secondary master, already holds its own total. For the others the totals of the states are
// added, and the primary master's own total is left out of the sum.
double Kestrim::master_total_over_valences(const master_record& master) const {
  if (master.is_primary == 0 || master.species == nullptr ||
      master.species->secondary_master == nullptr)
    return values_of(master).total;
  // The valence states of the element follow its primary master in the
  // sorted master table.
  const auto& table = tables.master_table;
  std::size_t i = 0;
  // The stored index is used only if that slot really holds this record; otherwise the table is
  // searched by address. If the record is not found, i ends at the table size, the loop below does
  // not run and the sum is 0.
  if (master.index >= 0 && static_cast<std::size_t>(master.index) < table.size() &&
      table[master.index].get() == &master)
    i = static_cast<std::size_t>(master.index);
  else
    while (i < table.size() && table[i].get() != &master) ++i;
  double sum = 0.0;
  for (std::size_t j = i + 1; j < table.size(); ++j) {
    const master_record& state = *table[j];
    // The first record of another element ends the sum, which relies on the states standing
    // directly behind their primary master.
    if (state.element == nullptr || state.element->primary_master != &master) break;
    sum += values_of(state).total;
  }
  return sum;
}

// ---------------------------------------------------------------------------
// The row writer.

int Kestrim::write_selected_output_rows() {
  // The kinetics pointer is refreshed before the early return, so it is up to date even when no
  // row is written. write_identifier_columns and write_kinetic_columns read it from use.kinetics.
  if (run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT || use.kinetics.in_use)
    use.kinetics.entity = result_kinetics();
  if (selected_output_map.empty() || print.selected_output == 0) return 1;

  for (auto& [number, definition] : selected_output_map) {
    current_selected_output = &definition;
    if (print.selected_output == 0 || !definition.active) continue;
    io->set_punch_stream(definition.punch_stream.get());
    auto punch = user_punch_map.find(number);
    // A definition is paired with the user punch of the same number, and null means that it has
    // none. Both current pointers refer into the maps and hold only for this pass of the loop.
    current_user_punch = punch != user_punch_map.end() ? &punch->second : nullptr;

    const column_formats formats(definition.high_precision.on);
    write_identifier_columns(definition);
    write_total_columns(definition);
    for (const auto& entry : definition.molalities) {
      const species_record* species = entry.record;
      // The in_model flag is tested before the results are read. A species that is unknown or
      // outside the model gets molality 0 here, whereas its activity column below gets -999.999,
      // since 0 would be a valid logarithm.
      const bool in_model = species != nullptr && values_of(species).in_model != 0;
      punch_value(("m_" + entry.name + "(mol/kgw)").c_str(), formats.list,
                  in_model ? values_of(species).moles / results.mass_water_aq : 0.0);
    }
    for (const auto& entry : definition.activities) {
      const species_record* species = entry.record;
      double value = not_in_model;
      if (species != nullptr && values_of(species).in_model != 0) value = calc_la(species->name);
      punch_value(("la_" + entry.name).c_str(), formats.list, value);
    }
    write_phase_columns(definition);
    for (const auto& entry : definition.saturation_indices) {
      const phase_record* phase = entry.record;
      double value = not_in_model;
      // Saturation index as log ion-activity product minus log K: a sum of -9.0 with a log K of
      // -8.5 gives -0.5, an undersaturated phase.
      if (phase != nullptr && values_of(phase).in_model != 0)
        value = reaction_la_sum(values_of(phase).model_reaction) - values_of(phase).log_k_now;
      punch_value(("si_" + entry.name).c_str(), formats.si, value);
    }
    write_gas_columns(definition);
    write_kinetic_columns(definition);
    write_solid_solution_columns(definition);
    write_ratio_columns();
    write_value_columns();

    // The count of user-punched values starts again for each row, and has to be reset before the
    // program runs.
    punch_value_index = 0;
    if (current_user_punch != nullptr && definition.user_punch.on) run_user_punch_program();

    // The line end is left out if row_end_pending has been cleared. The flag is set again right
    // after, so clearing it affects one row only.
    if (definition.new_line.on && row_end_pending) punch_newline("\n");
    row_end_pending = true;
    close_punch_row();
    flush_punch();
  }

  // The pointers and the hub's stream are reset so that nothing keeps referring to the last
  // definition once the rows are done.
  current_selected_output = nullptr;
  current_user_punch = nullptr;
  io->set_punch_stream(nullptr);
  return 1;
}

void Kestrim::write_identifier_columns(const SelectedOutput& definition) {
  const column_formats formats(definition.high_precision.on);
  const auto& on = definition.columns;
  const int state = run.run_state;
  const bool transport_state = state == RS_TRANSPORT;
  const bool advection_state = state == RS_ADVECTION;

  if (on[PC_SIMULATION].on)
    punch_int_value("sim", formats.integer,
                    transport_state ? run.transport_simulation : run.simulation);
  if (on[PC_STATE].on) {
    // The state is itself the index into state_names, so the order of the names must follow the
    // RS_ values. A state outside the range gives an empty text, which keeps the column in place.
    const char* name = state >= RS_START && state <= RS_TRANSPORT ? state_names[state] : "";
    punch_text_value("state", formats.text, name);
  }
  if (on[PC_SOLUTION].on) {
    // The default, the number of the solution in use, remains for advection and for a reaction or
    // inverse run without a mix. Transport gives the cell, the states before reaction the solution
    // being calculated, and a mix its own number.
    int n = use.solution.n_user;
    if (transport_state)
      n = run.current_cell;
    else if (state < RS_REACTION)
      n = solution_in_use_number();
    else if ((state == RS_REACTION || state == RS_INVERSE) && use.mix.in_use)
      n = use.mix.n_user;
    punch_int_value("soln", formats.integer, n);
  }
  if (on[PC_DISTANCE].on) {
    // The value -99 stands where the run has no distance. Advection writes the number of the
    // solution in use, and transport the centre of the current cell, after checking the cell
    // number against the list.
    double distance = -99.0;
    if (advection_state) {
      distance = use.solution.n_user;
    } else if (transport_state) {
      const std::size_t cell = static_cast<std::size_t>(run.current_cell);
      if (run.current_cell >= 0 && cell < transport.transport_cells.size())
        distance = transport.transport_cells[cell].centre_distance;
    }
    punch_value("dist_x", formats.general, distance);
  }
  if (on[PC_TIME].on) {
    // A reaction gives the incremented time if reactions are incremental and kinetics are in use,
    // otherwise the reaction time. Transport, and advection with a time step, give the simulation
    // time plus the time elapsed in the step. Advection without a time step gives its step number,
    // and the other states -99.
    double time = -99.0;
    if (state == RS_REACTION) {
      const cxxKinetics* kinetics = use.kinetics.entity_in_use();
      time = read.incremental_reactions != 0 && kinetics != nullptr ? incremented_time(*kinetics)
                                                                    : run.reaction_time;
    } else if (transport_state || (advection_state && advection.time_step != 0.0)) {
      time = run.simulation_time + run.step_elapsed_time;
    } else if (advection_state) {
      time = run.advection_step;
    }
    punch_value("time", formats.general, time);
  }
  if (on[PC_STEP].on) {
    int step = -99;
    if (state == RS_REACTION)
      step = run.reaction_step;
    else if (advection_state)
      step = run.advection_step;
    else if (transport_state)
      step = run.transport_step;
    punch_int_value("step", formats.integer, step);
  }
  if (on[PC_PH].on)
    punch_value("pH", formats.value, -log_activity_of(tables.hydrogen_ion_species));
  if (on[PC_PE].on) punch_value("pe", formats.value, -log_activity_of(tables.electron_species));
  if (on[PC_REACTION].on) {
    // Without a reaction in use, -99 is written through the integer format, so the column is still
    // filled and those after it stay under their headings.
    if (state >= RS_REACTION && use.reaction.in_use)
      punch_value("reaction", formats.list, step.reaction_amount);
    else
      punch_int_value("reaction", formats.integer, -99);
  }
  if (on[PC_TEMPERATURE].on) punch_value("temp(C)", formats.temperature, model.temperature_c);
  if (on[PC_ALKALINITY].on)
    punch_value("Alk(eq/kgw)", formats.value, results.total_alkalinity / results.mass_water_aq);
  if (on[PC_IONIC_STRENGTH].on) punch_value("mu", formats.value, model.ionic_strength);
  if (on[PC_WATER].on) punch_value("mass_H2O", formats.value, results.mass_water_aq);
  if (on[PC_CHARGE_BALANCE].on) punch_value("charge(eq)", formats.value, results.charge_balance);
  if (on[PC_PERCENT_ERROR].on) punch_value("pct_err", formats.value, percent_error());
}

double Kestrim::percent_error() const {
  // A calculation without ions has no charge error.
  if (results.total_ion_equivalents == 0.0) return 0.0;
  // A charge balance of 0.001 eq with 0.02 eq of ions gives 5 percent; the sign of the balance is
  // kept.
  return 100.0 * results.charge_balance / results.total_ion_equivalents;
}

void Kestrim::write_total_columns(const SelectedOutput& definition) {
  const column_formats formats(definition.high_precision.on);
  for (const auto& entry : definition.totals) {
    const master_record* master = entry.record;
    double total = 0.0;
    if (master != nullptr) {
      // The comparison takes up to 20 characters of the name, so only the exact, case-sensitive
      // name "Alkalinity" matches. Its value comes from the total alkalinity and not from a sum
      // over valence states.
      if (master->is_primary != 0 && entry.name.compare(0, 20, "Alkalinity") == 0)
        total = results.total_alkalinity;
      else
        total = master_total_over_valences(*master);
      total /= results.mass_water_aq;
    }
    punch_value((entry.name + "(mol/kgw)").c_str(), formats.list, total);
  }
}

void Kestrim::write_kinetic_columns(const SelectedOutput& definition) {
  const column_formats formats(definition.high_precision.on);
  const bool moving = run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT;
  // The entity was set by write_selected_output_rows at the start of the rows. In advection and
  // transport it is used even if the in_use flag is off.
  cxxKinetics* kinetics = use.kinetics.in_use || moving ? use.kinetics.entity : nullptr;
  for (const std::string& name : definition.kinetic_reactants) {
    double moles = 0.0;
    double delta = 0.0;
    if (const cxxKineticsComp* rate = kinetics != nullptr ? kinetics->lookup_comp(name) : nullptr) {
      moles = rate->m;
      // Transport reports the change from the initial moles: 0.8 left of 1.0 gives -0.2. Other
      // states report the negative of the moles reacted, so 0.2 reacted also gives -0.2. A
      // reactant that is not found keeps 0 in both columns.
      delta = run.run_state == RS_TRANSPORT ? rate->m - rate->initial_moles : -rate->moles;
    }
    punch_value(("k_" + name).c_str(), formats.list, moles);
    punch_value(("dk_" + name).c_str(), formats.list, delta);
  }
}

void Kestrim::write_solid_solution_columns(const SelectedOutput& definition) {
  const column_formats formats(definition.high_precision.on);
  cxxSSassemblage* assemblage = use.ss_assemblage.entity_in_use();
  for (const std::string& name : definition.solid_solutions) {
    double moles = 0.0;
    if (assemblage != nullptr) {
      // The first component whose name matches, ignoring case, decides the value, and the flag
      // then ends the outer loop too. If its solid solution is not present, the value is 0 and no
      // later one is tried.
      bool found = false;
      for (cxxSS* solid_solution : assemblage->Vectorize()) {
        for (const cxxSScomp& component : solid_solution->ss_comps) {
          if (compare_nocase(component.name.c_str(), name.c_str()) != 0) continue;
          moles = solid_solution->ss_in ? component.moles : 0.0;
          found = true;
          break;
        }
        if (found) break;
      }
    }
    punch_value(("s_" + name).c_str(), formats.list, moles);
  }
}

}  // namespace kestrim
