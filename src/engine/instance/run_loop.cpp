// The run loop of an instance: one input stream becomes a sequence of
// simulations, each read, completed, calculated, dumped and cleaned up.

#include <optional>
#include <sstream>
#include <string>

#include "engine/base/keywords.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Each value of dispatch_keywords other than -1 stands for one simulation read and ready to run.
// An input that gives -1 at once runs none, yet the kinetic rate check and EndSimulations still
// follow.
void IKestrim::RunSimulations(const char* caller, std::istream& input, const std::string& name) {
  Kestrim& engine = *Engine;
  // Set anew for each call, because taking a keyword line outside a quiet read clears it.
  engine.read.database_keyword_allowed = 1;
  push_input_stream(&input, false, name);
  StartSimulations();
  for (int read = engine.dispatch_keywords(); read != -1; read = engine.dispatch_keywords())
    RunSimulation(caller);
  engine.check_kinetic_rates(
      [&engine](int n) { return engine.io != nullptr && engine.io->block_read("KINETICS", n); });
  EndSimulations();
}

// Runs exactly one simulation from settings held in memory: read_run_cells_settings takes the
// place of the keyword dispatch, so it must come between StartSimulations and RunSimulation.
void IKestrim::RunCellsSimulation(const char* caller, const runner& settings) {
  Kestrim& engine = *Engine;
  engine.read.database_keyword_allowed = 1;
  StartSimulations();
  engine.read_run_cells_settings(settings);
  RunSimulation(caller);
  // The read after END meets the end of the input (there is no stream).
  engine.dispatch_keywords();
  EndSimulations();
}

// Numbering restarts at 1 with each call. Only the first heading is written here; RunSimulation
// writes the later ones.
void IKestrim::StartSimulations() {
  Kestrim& engine = *Engine;
  engine.run.simulation = 1;
  if (engine.text_shown())
    engine.print_message_heading(
        engine.format_string("Reading input data for simulation %d.", engine.run.simulation), 1);
}

void IKestrim::RunSimulation(const char* caller) {
  Kestrim& engine = *Engine;
  // Tables and texts are added only for numbers that lack them, so what earlier simulations
  // gathered under a number stays.
  for (const auto& [n, definition] : engine.selected_output_map) {
    if (!SelectedOutputTables.contains(n))
      SelectedOutputTables.emplace(n, std::make_unique<CSelectedOutput>());
    SelectedOutputTexts.try_emplace(n);
  }
  if (!engine.read.simulation_title.empty()) {
    engine.print_message_heading("TITLE", 1);
    if (engine.print.headings == 1) {
      engine.write_output(engine.read.simulation_title);
      engine.write_output("\n\n");
    }
  }
  OpenSelectedOutputFiles(caller);
  for (const auto& [n, definition] : engine.selected_output_map)
    SelectedOutputFileOn.try_emplace(n, false);
  // Overwrites the switch in every simulation, before the calculations start: 1 if output goes to
  // the file or the string, else 0.
  engine.print.all = (OutputFileOn || OutputStringOn) ? 1 : 0;
  engine.punch_value_index = -1;
  engine.tidy_after_read();
  if (engine.changed.changed_solution) engine.run_initial_solutions(1);
  if (engine.changed.changed_exchange) engine.run_initial_exchangers(1);
  if (engine.changed.changed_surface) engine.run_initial_surfaces(1);
  if (engine.changed.changed_gas_phase) engine.run_initial_gas_phases(1);
  engine.run_batch_reactions();
  engine.run_inverse_models();
  if (engine.use.advection_in_use) {
    engine.print_message_heading("Beginning of advection calculations.", 1);
    engine.run_advection();
  }
  if (engine.use.transport_in_use) {
    engine.print_message_heading("Beginning of transport calculations.", 1);
    engine.run_transport();
  }
  engine.run_cells_block();
  engine.apply_entity_mixes();
  if (engine.changed.changed_copy) engine.copy_keyword_entities();

  // Writing the dump file may change the dump settings; the string dump
  // takes them as they were. Kept only when both dumps are on: the copy
  // holds a number set per entity kind, and the module's runs of cells
  // pass here once per cell.
  std::optional<dumper> kept;
  // dump_entities resets the items of dump_settings when it finishes, so the file dump would use
  // up the selection that the string dump needs.
  if (DumpFileOn && DumpStringOn) kept = engine.dump_settings;
  if (DumpFileOn) {
    engine.write_dump_file();
    // Taken over even when write_dump_file returned early and wrote nothing.
    DumpFileName = engine.dump_settings.file_name;
  }
  if (DumpStringOn) {
    if (kept) engine.dump_settings = std::move(*kept);
    if (engine.dump_settings.has_selection()) {
      std::ostringstream dump;
      engine.dump_entities(dump);
      // If two simulations dump "A" and then "B", DumpText ends as "AB" with append and as "B"
      // without. A simulation with no selection leaves the text as it was.
      if (engine.dump_settings.append)
        DumpText += dump.str();
      else
        DumpText = dump.str();
    }
    DumpTextLines = split_lines(DumpText);
  }
  // Deleting comes after both dumps, so an entity that is dumped and deleted in the same
  // simulation still appears in the dump.
  engine.apply_delete_request();
  engine.print_message_heading("End of simulation.", 1);
  // Counted up before the heading, which therefore names the simulation about to be read. The end
  // of the input shows only at the next dispatch, so the heading also appears after the last
  // simulation.
  ++engine.run.simulation;
  if (engine.text_shown())
    engine.print_message_heading(
        engine.format_string("Reading input data for simulation %d.", engine.run.simulation), 1);
}

void IKestrim::EndSimulations() {
  Kestrim& engine = *Engine;
  engine.report_run_end();
  ComponentListStale = true;
  UpdateErrorLines();
  if (OutputStringOn) {
    std::vector<std::string> lines = split_lines(OutputText);
    // Lines are added to those already held, whereas DumpTextLines is rebuilt from the whole text
    // each time.
    OutputTextLines.insert(OutputTextLines.end(), lines.begin(), lines.end());
  }
  bool capture = SelectedOutputStringOn[CurrentUserNumber];
  for (std::size_t i = 0; i < engine.selected_output_map.size(); ++i) {
    int n = NthSelectedOutputNumber(static_cast<int>(i));
    // Looked up with find so that a definition without a text is skipped and gets no empty entry.
    auto text = SelectedOutputTexts.find(n);
    if (!capture || text == SelectedOutputTexts.end()) continue;
    std::vector<std::string> lines = split_lines(text->second);
    std::vector<std::string>& kept = SelectedOutputTextLines[n];
    kept.insert(kept.end(), lines.begin(), lines.end());
  }
}

}  // namespace kestrim
