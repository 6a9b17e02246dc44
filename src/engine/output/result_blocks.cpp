// The printed report of a result: the blocks in their fixed order, and the
// blocks of the reactants (entities in use, mixture, reaction, kinetics and
// solid solutions). Each block is written only while the master print switch
// and its own PRINT switch are on.

#include <cmath>
#include <string>

#include "engine/classes/SS.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The description of entity n of a map, else of the entity the selection
// points at; empty when there is neither.
template <class T>
std::string description_of(const std::map<int, T>& map, int n, const T* selected) {
  auto found = map.find(n);
  if (found != map.end()) return found->second.description;
  return selected != nullptr ? selected->description : std::string();
}

}  // namespace

// Calls the blocks in the order of the report. The blocks shown here test their own switches and
// return without output when off, so this method decides only about the steps that several blocks
// share and about the user's program.
void Kestrim::print_result_blocks() {
  // The phase flags are cleared even when nothing is printed, so that they do not carry over to
  // the next result.
  if (print.all == 0) {
    clear_phase_pr_flags();
    return;
  }
  // Sorting is skipped unless the surface, exchange or species block is switched on.
  if (print.surface == 1 || print.exchange == 1 || print.species == 1) sort_species_list();
  // Done before any block is written, so that all of them find water's log activity in the place
  // of its log molality.
  if (const species_record* water_species = tables.water_species)
    values_of(water_species).log_molality = values_of(water_species).log_activity;

  print_using_block();
  print_mix_block();
  print_reaction_block();
  print_kinetics_block();

  if (print.user_print != 0 && !user_print_program.program.empty()) {
    // While the user's program runs, the selection points at the kinetics of this result. The
    // former pointer is put back right after the run, because the selection is shared with the
    // rest of the engine.
    cxxKinetics* kept = use.kinetics.entity;
    if (use.kinetics.in_use) use.kinetics.entity = result_kinetics();
    write_centered_heading("User print");
    run_user_print_program();
    // The line is ended only if the flag is still set after the run. It is then set again, so the
    // next program starts from the same state.
    if (row_end_pending) write_output("\n");
    row_end_pending = true;
    use.kinetics.entity = kept;
  }

  print_gas_block();
  print_phase_block();
  print_solid_solution_block();
  print_surface_block();
  print_exchange_block();
  write_isotope_block();
  print_ratio_block();
  print_alpha_block();
  print_solution_block();
  print_redox_block();
  print_species_block();
  print_alkalinity_block();
  print_saturation_block();
  if (print.saturation_indices == 0) clear_phase_pr_flags();
}

void Kestrim::print_using_block() {
  // The run states are ordered: those below RS_REACTION write no such block, and the mixture,
  // reaction and kinetics blocks make the same test.
  if (print.use == 0 || print.all == 0 || run.run_state < RS_REACTION) return;
  auto line = [this](const char* kind, int n, const std::string& description) {
    write_output(format_string("Using %s %d.\t%s\n", kind, n, description.c_str()));
  };

  if (use.mix.in_use) {
    // A transport run keeps the number of its mixture in a field of its own. The stored mixture
    // with that number is preferred over the selected one, and without either no line is written.
    // A mixture takes the place of the solution line, so the two do not appear together.
    const int n = run.run_state == RS_TRANSPORT ? use.mix_in_use_n_user : use.mix.n_user;
    auto found = entities.mixes.find(n);
    const cxxMix* mix = found != entities.mixes.end() ? &found->second : use.mix.entity;
    if (mix != nullptr) line("mix", n, mix->description);
  } else {
    line("solution", use.solution.n_user,
         description_of(entities.solutions, use.solution.n_user, use.solution.entity));
  }
  if (use.exchange.in_use)
    line("exchange", use.exchange.n_user,
         description_of(entities.exchangers, use.exchange.n_user, use.exchange.entity));
  if (use.surface.in_use)
    line("surface", use.surface.n_user,
         description_of(entities.surfaces, use.surface.n_user, use.surface.entity));
  if (use.pp_assemblage.in_use)
    line("pure phase assemblage", use.pp_assemblage.n_user,
         description_of(entities.pp_assemblages, use.pp_assemblage.n_user,
                        use.pp_assemblage.entity));
  if (use.ss_assemblage.in_use)
    line("solid solution assemblage", use.ss_assemblage.n_user,
         description_of(entities.ss_assemblages, use.ss_assemblage.n_user,
                        use.ss_assemblage.entity));
  if (use.gas_phase.in_use)
    line("gas phase", use.gas_phase.n_user,
         description_of(entities.gas_phases, use.gas_phase.n_user, use.gas_phase.entity));
  if (use.temperature.in_use)
    line("temperature", use.temperature.n_user,
         description_of(entities.temperatures, use.temperature.n_user, use.temperature.entity));
  if (use.pressure.in_use)
    line("pressure", use.pressure.n_user,
         description_of(entities.pressures, use.pressure.n_user, use.pressure.entity));
  // Transport step 0 lists no reaction; the reaction block skips that step too.
  if (use.reaction.in_use && !(run.run_state == RS_TRANSPORT && run.transport_step == 0))
    line("reaction", use.reaction.n_user,
         description_of(entities.reactions, use.reaction.n_user, use.reaction.entity));
  if (use.kinetics.in_use) {
    // Unlike a missing mixture, missing kinetics still get their line, with an empty description.
    const cxxKinetics* kinetics = result_kinetics();
    line("kinetics", use.kinetics.n_user,
         kinetics != nullptr ? kinetics->description : std::string());
  }
  write_output("\n");
}

void Kestrim::print_mix_block() {
  if (print.use == 0 || print.all == 0 || !use.mix.in_use || run.run_state < RS_REACTION)
    return;
  const bool transport_state = run.run_state == RS_TRANSPORT;
  const int n = transport_state ? use.mix_in_use_n_user : use.mix.n_user;
  auto found = entities.mixes.find(n);
  const cxxMix* mix = found != entities.mixes.end() ? &found->second : use.mix.entity;
  if (mix == nullptr) return;
  write_output(format_string("Mixture %d.\t%s\n\n", transport_state ? n : mix->n_user,
                             mix->description.c_str()));
  for (const auto& [member, fraction] : mix->fractions) {
    auto solution = entities.solutions.find(member);
    // A member whose solution does not exist counts as an input error and ends the block at once;
    // rows already written for earlier members remain.
    if (solution == entities.solutions.end()) {
      ++read.input_error_count;
      return;
    }
    write_output(format_string("\t%11.3e Solution %d\t%-55s\n", fraction, member,
                               solution->second.description.c_str()));
  }
  write_output("\n");
}

void Kestrim::print_reaction_block() {
  if (print.use == 0 || print.all == 0 || run.run_state < RS_REACTION || !use.reaction.in_use)
    return;
  if (run.run_state == RS_TRANSPORT && run.transport_step == 0) return;
  // The heading and reactants come from the stored reaction when there is one, while the elements
  // further down come from the selected copy when there is one.
  auto found = entities.reactions.find(use.reaction.n_user);
  const cxxReaction* reaction =
      found != entities.reactions.end() ? &found->second : use.reaction.entity;
  if (reaction == nullptr) return;
  // The elements are those the step added: a batch step reacts a working
  // copy of the reaction, whose element list the step built.
  const cxxReaction* reacted = use.reaction.entity != nullptr ? use.reaction.entity : reaction;
  write_output(format_string("Reaction %d.\t%s\n\n", reaction->n_user,
                             reaction->description.c_str()));
  // The coefficients below are relative to this amount: with 0.5 moles of reaction, a coefficient
  // of 2 stands for 1 mole of that reactant.
  write_output(format_string("\t%11.3e moles of the following reaction have been added:\n\n",
                             step.reaction_amount));
  write_output(format_string("\t%-15s%10s\n", " ", "Relative"));
  write_output(format_string("\t%-15s%10s\n\n", "Reactant", "moles"));
  for (const auto& [name, coef] : reaction->reactant_list)
    write_output(format_string("\t%-15s%13.5f\n", name.c_str(), coef));
  write_output("\n");
  write_output(format_string("\t%-15s%10s\n", " ", "Relative"));
  write_output(format_string("\t%-15s%10s\n", "Element", "moles"));
  for (const auto& [name, coef] : reacted->element_list)
    write_output(format_string("\t%-15s%13.5f\n", name.c_str(), coef));
  write_output("\n");
}

void Kestrim::print_kinetics_block() {
  if (print.kinetics == 0 || print.all == 0 || run.run_state < RS_REACTION ||
      !use.kinetics.in_use)
    return;
  const cxxKinetics* kinetics = result_kinetics();
  if (kinetics == nullptr) return;
  const int state = run.run_state;
  // Transport and advection have their own time step. It is stored in the shared run state, not
  // just in a local, and the time lines below read it from there.
  if (state == RS_TRANSPORT) run.reaction_time = transport.time_step;
  if (state == RS_ADVECTION) run.reaction_time = advection.time_step;
  // Stays zero unless cells are running or reactions are incremental. Running cells take
  // precedence and use the elapsed time of the step.
  double incremented = 0.0;
  if (run.running_cells != 0)
    incremented = run.step_elapsed_time;
  else if (read.incremental_reactions != 0)
    incremented = incremented_time(*kinetics);

  write_output(format_string("Kinetics %d.\t%s\n\n", use.kinetics.n_user,
                             kinetics->description.c_str()));
  if (state == RS_ADVECTION || state == RS_TRANSPORT) {
    // Total time is shifts times the time step plus the time already simulated: 5 shifts of 3600
    // seconds after 1000 seconds give 19000.
    const double shifts = state == RS_TRANSPORT ? run.transport_step : run.advection_step;
    write_output(format_string("\tTime:      %g seconds\n",
                               shifts * run.reaction_time + run.simulation_time));
    write_output(format_string("\tTime step: %g seconds\n\n", run.reaction_time));
  } else if (state == RS_REACTION) {
    if (read.incremental_reactions != 0)
      write_output(format_string("\tTime step: %g seconds  (Incremented time: %g seconds)\n\n",
                                 run.reaction_time, incremented));
    else
      write_output(format_string("\tTime step: %g seconds\n\n", run.reaction_time));
  }
  write_output(format_string("\t%-15s%12s%12s   %-15s%12s\n\n", "Rate name", "Delta Moles",
                             "Total Moles", "Reactant", "Coefficient"));
  for (const cxxKineticsComp& rate : kinetics->kinetics_comps) {
    // Both forms are negative when the reactant is used up. In transport, 0.8 moles left of an
    // initial 1.0 give -0.2; in other states, 0.2 moles reacted also give -0.2.
    const double delta = state == RS_TRANSPORT ? rate.m - rate.initial_moles : -rate.moles;
    write_output(format_string("\t%-15s%12.3e%12.3e", rate.rate_name.c_str(), delta, rate.m));
    bool first = true;
    for (const auto& [name, coef] : rate.namecoef) {
      // The first coefficient completes the row of the rate; each further one gets a row of its
      // own. Its 39 blanks span the three columns before it, 15 + 12 + 12.
      if (first)
        write_output(format_string("   %-15s%12g\n", name.c_str(), coef));
      else
        write_output(format_string("\t%39s   %-15s%12g\n", " ", name.c_str(), coef));
      first = false;
    }
    if (first) write_output("\n");  // a rate without reactants still ends its line
  }
  write_output("\n");
}

int Kestrim::print_solid_solution_block() {
  if (print.solid_solutions == 0 || print.all == 0 || !use.ss_assemblage.in_use ||
      use.ss_assemblage.entity == nullptr)
    return 1;
  write_centered_heading("Solid solutions");
  write_output("\n");
  write_output(format_string("%-15s  %22s  %11s  %11s  %11s\n\n", "Solid solution", "Component",
                             "Moles", "Delta moles", "Mole fract"));
  const bool transport_state = run.run_state == RS_TRANSPORT;
  for (cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize()) {
    const cxxSS& ss = *solid_solution;
    // Transport compares with the moles in init_moles. Other states use initial_moles and also
    // subtract delta: 0.5 moles now, 0.3 initially and a delta of 0.05 give 0.15.
    auto delta_of = [&](const cxxSScomp& component) {
      return transport_state ? component.moles - component.init_moles
                             : component.moles - component.initial_moles - component.delta;
    };
    // A solid solution that is not present prints zero moles and zero fractions, which avoids
    // dividing by its total. The change in moles is still computed, so a component that has just
    // dissolved shows its loss.
    if (!ss.ss_in) {
      write_output(format_string("%-15s  %22s  %11.2e\n", ss.name.c_str(), "  ", 0.0));
      for (const cxxSScomp& component : ss.ss_comps)
        write_output(format_string("%15s  %22s  %11.2e  %11.2e  %11.2e\n", " ",
                                   component.name.c_str(), 0.0, delta_of(component), 0.0));
      continue;
    }
    write_output(format_string("%-15s  %22s  %11.2e\n", ss.name.c_str(), "  ", ss.total_moles));
    for (const cxxSScomp& component : ss.ss_comps)
      write_output(format_string("%15s  %22s  %11.2e  %11.2e  %11.2e\n", " ",
                                 component.name.c_str(), component.moles, delta_of(component),
                                 component.moles / ss.total_moles));
    // The split into two end members uses exactly the first two components, so a shorter list must
    // not get past this test.
    if (!ss.miscibility || ss.ss_comps.size() < 2) continue;
    const double c1 = ss.ss_comps[0].moles;
    const double c2 = ss.ss_comps[1].moles;
    const double xb = c2 / (c1 + c2);
    // Only a fraction strictly between the two limits lies in the gap. The negated form also
    // leaves when both amounts are zero, since 0/0 is not a number and fails every comparison.
    if (!(ss.xb1 < xb && xb < ss.xb2)) continue;
    const double a = (ss.xb1 - 1.0) / ss.xb1;
    // Solves the two balances m1*(1-xb1) + m2*(1-xb2) = c1 and m1*xb1 + m2*xb2 = c2, with m2 first
    // because m1 needs it. For limits 0.2 and 0.8 with c1 = 1.8 and c2 = 1.2, a is -4, m2 is -3/-3
    // = 1 and m1 is 0.4/0.2 = 2, which add up to the 3 moles present. xb1 must not be zero, as it
    // is a divisor.
    const double m2 = (a * c2 + c1) / (a * ss.xb2 + (1.0 - ss.xb2));
    const double m1 = (c2 - m2 * ss.xb2) / ss.xb1;
    write_output(format_string("\n%14s  Solid solution is in miscibility gap\n", " "));
    write_output(format_string("%14s  End members in pct of %s\n\n", " ",
                               ss.ss_comps[1].name.c_str()));
    write_output(format_string("%22s  %11g pct  %11.2e\n", " ", ss.xb1, m1));
    write_output(format_string("%22s  %11g pct  %11.2e\n", " ", ss.xb2, m2));
  }
  write_output("\n");
  return 1;
}

// Prints count rows of n numbers from one flat array, each under its row index. step is the
// distance between row starts and may be larger than n, in which case the rest of each row is
// passed over.
void Kestrim::print_value_rows(const double* values, int count, int n, int step) {
  for (int i = 0; i < count; ++i) {
    write_output(format_string("%d\n", i));
    // With a step of 10, row 2 starts at value 20. The cast comes before the multiplication, so
    // the product is formed in the pointer-difference type.
    const double* row = values + static_cast<std::ptrdiff_t>(i) * step;
    for (int j = 0; j < n; ++j) {
      write_output(format_string("%11.2e", row[j]));
      // Breaks the line after every eighth number, so a row of 10 is printed as 8 and 2.
      if ((j + 1) % 8 == 0) write_output("\n");
    }
    write_output("\n\n");
  }
  write_output("\n");
}

}  // namespace kestrim
