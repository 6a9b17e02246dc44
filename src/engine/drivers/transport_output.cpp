// Output of a TRANSPORT column: the printed and selected output of a cell
// when its frequency is due, the surface changes its output programs asked
// for (CHANGE_SURF), and the dump file from which a run can be restarted.

#include <algorithm>
#include <sstream>
#include <string>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Produces what a TRANSPORT run leaves behind: results of a cell at steps that are due, surface
// changes, and a dump that is itself input for a restart. Printing tests the cell's flags and the
// step, makes the cell current, recalculates it if the caller has not, writes, and then hands
// queued requests for that cell to the surface change, so the output still shows the old surface.
// Callers save the calculation only after this output. The dump path checks its switches, opens
// the file, builds the whole text in memory and writes it in one go.
void Kestrim::print_punch_cell(int cell, bool already_calculated) {
  const TransportSettings& t = transport;
  const auto& cells = t.transport_cells;
  if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return;
  const transport_cell& record = cells[static_cast<std::size_t>(cell)];
  const int s = run.transport_step;
  // The flag is tested first, so the frequency divides only for flagged cells and must be nonzero
  // there. With a frequency of 5, steps 0, 5 and 10 are due; step 0 is the initial equilibration
  // and is due at whatever frequency is set.
  const bool punch = record.punch_on != 0 && s % t.punch_frequency == 0;
  const bool printed = record.print_on != 0 && s % t.print_frequency == 0;
  if (!punch && !printed) return;
  if ((cell == 0 && t.bc_first == 2) || (cell == t.cells + 1 && t.bc_last == 2)) return;
  // The cell is current before it is recalculated: the step totals take
  // the heat of the current cell.
  run.current_cell = cell;
  if (!already_calculated) react_cell_step(cell, 0.0, 4, 0.0);
  if (transport_work.potential_gradient != 0.0 || t.fixed_current != 0.0) {
    // The cell's solution is the one in use, number and entity, so that the
    // output programs read its potential.
    use.solution.n_user = cell;
    use.solution.entity = find_numbered(entities.solutions, cell);
    if (use.solution.entity != nullptr) use.solution.entity->potential = record.potential;
    step.potential = record.potential;
    results.potential = record.potential;
  }
  // The output should see the kinetics of this cell, not those left in use by an earlier
  // calculation. A cell without kinetics leaves the current use untouched.
  if (cxxKinetics* kinetics = find_numbered(entities.kinetics, cell)) {
    use.kinetics.entity = kinetics;
    use.kinetics.n_user = cell;
    use.kinetics.in_use = true;
  }
  if (punch) write_selected_output_rows();
  if (printed) print_result_blocks();

  if (change_surf_count > 0) {
    // The count is kept apart from the vector's size, so the smaller of the two bounds the loop.
    const int count = std::min(change_surf_count, static_cast<int>(change_surf_requests.size()));
    for (int k = 0; k < count; ++k) {
      change_surf_request& request = change_surf_requests[static_cast<std::size_t>(k)];
      // Requests are taken from the front while they name this cell; the first one for another
      // cell ends the loop. The count is zeroed afterwards, so nothing is carried over to the next
      // cell.
      if (request.cell_no != cell) break;
      apply_surface_change(request.comp_name, request.fraction, request.new_comp_name,
                           request.new_dw, cell);
      // Cell numbers reaching this loop are never negative, so a finished slot can no longer match
      // one.
      request.cell_no = -99;
    }
    read.save[SAVE_SURFACE].n_user = read.save[SAVE_SOLUTION].n_user;
    read.save[SAVE_SURFACE].n_user_end = read.save[SAVE_SOLUTION].n_user_end;
    change_surf_count = 0;
  }
}

// Moves a share of the plane `name`, with its sites, to `new_name`. The share is split off into a
// second surface and then added back under the new name, so the sites stay on one surface entity.
// The result is 1 on every path, also when a name is null or the cell has no such plane, so it
// tells the caller nothing about whether something changed.
int Kestrim::apply_surface_change(const char* name, double fraction, const char* new_name,
                                  double new_dw, int cell) {
  if (name == nullptr || new_name == nullptr) return 1;
  cxxSurface* surface = find_numbered(entities.surfaces, cell);
  if (surface == nullptr || surface->lookup_charge(name) == nullptr) return 1;
  // A share of the plane between none and almost all of it.
  const double x = std::clamp(fraction, 0.0, 0.99999999);
  const std::string from = name;
  const std::string to = new_name;
  // Replaces the first occurrence only and returns text without a match unchanged: from Hfo to
  // Sfo, Hfo_wOH becomes Sfo_wOH.
  auto renamed = [&from, &to](std::string text) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };

  // All work is done on a copy, and the stored surface is replaced in one step once the copy is
  // complete.
  cxxSurface changed = *surface;
  cxxSurface part(io);
  for (cxxSurfaceComp& site : changed.surface_comps) {
    if (site.charge_name != from) continue;
    cxxSurfaceComp moved = site;
    moved.scale(x);
    moved.formula = renamed(site.formula);
    moved.charge_name = to;
    // The totals are keyed by element name, so they are rebuilt under the renamed keys. A fraction
    // of 0.25 of a total of 4e-3 mol puts 1e-3 mol under the new key.
    moved.totals.clear();
    for (const auto& [element, moles] : site.totals) moved.totals[renamed(element)] = moles * x;
    part.surface_comps.push_back(std::move(moved));
    // The upper limit on x keeps this factor above zero: a requested fraction of 1 still leaves
    // 1e-8 of the sites behind.
    site.scale(1.0 - x);
  }
  for (cxxSurfaceCharge& plane : changed.surface_charges) {
    if (plane.name != from) continue;
    cxxSurfaceCharge moved = plane;
    moved.scale(x);
    moved.name = renamed(plane.name);
    part.surface_charges.push_back(std::move(moved));
    plane.scale(1.0 - x);
  }
  // The weight is 1.0 because the part was already scaled by x.
  changed.accumulate(part, 1.0);
  // Worked out afresh, since the change can make the only mobile sites immobile or the reverse.
  // One site with a positive Dw is enough to make the surface mobile.
  changed.transport = false;
  for (cxxSurfaceComp& site : changed.surface_comps) {
    if (site.charge_name == to) site.Dw = new_dw;
    if (site.Dw > 0.0) changed.transport = true;
  }
  changed.order_comps();
  *surface = std::move(changed);
  return 1;
}

void Kestrim::dump_if_enabled() {
  if (transport.dump_on != 0 && print.dump != 0) write_transport_dump();
}

std::string Kestrim::transport_dump_text() {
  const TransportSettings& t = transport;
  const auto& cells = t.transport_cells;
  std::string text = "# Dumpfile\n";
  format_append(text, "# Transport simulation %d  Shift %d\n", run.transport_simulation,
                run.transport_step);
  text += "#\n";
  {
    // The bin and its stream live only in this block; their memory is released before the rest of
    // the text is built.
    cxxStorageBin bin(io);
    engine_to_storage_bin(bin);
    std::ostringstream raw;
    bin.write_raw(raw, 0);
    text += raw.str();
  }
  text += "END\nKNOBS\n";
  format_append(text, "\t-iter%15d\n", knobs.iterations);
  format_append(text, "\t-tol %15.3e\n", knobs.tolerance);
  format_append(text, "\t-step%15.3e\n", knobs.step_size);
  format_append(text, "\t-pe_s%15.3e\n", knobs.pe_step_size);
  text += knobs.diagonal_scale == 1 ? "\t-diag      true\n" : "\t-diag      false\n";

  for (const auto& [n, definition] : selected_output_map) {
    format_append(text, "SELECTED_OUTPUT %d\n", n);
    // The number in the file name keeps several definitions apart: definition 2 writes to
    // sel_o$$$2.prn.
    format_append(text, "\t-file  sel_o$$$%d.prn\n", n);
    // An empty list writes no option line at all. The accessor lets the same code serve lists of
    // records with a name and lists of plain strings.
    auto list = [&text](const char* option, const auto& names, auto name_of) {
      if (names.empty()) return;
      text += option;
      for (const auto& entry : names) format_append(text, "  %s", name_of(entry).c_str());
      text += "\n";
    };
    auto entry_name = [](const auto& entry) -> const std::string& { return entry.name; };
    auto plain_name = [](const std::string& name) -> const std::string& { return name; };
    list("\t-tot ", definition.totals, entry_name);
    list("\t-mol ", definition.molalities, entry_name);
    list("\t-act ", definition.activities, entry_name);
    list("\t-equ ", definition.pure_phases, entry_name);
    list("\t-si ", definition.saturation_indices, entry_name);
    list("\t-gas ", definition.gases, entry_name);
    list("\t-solid_solutions ", definition.solid_solutions, plain_name);
    list("\t-kin ", definition.kinetic_reactants, plain_name);
  }

  text += "TRANSPORT\n";
  format_append(text, "\t-cells %6d\n", t.cells);
  format_append(text, "\t-shifts%6d%6d\n", t.shifts, t.flow_direction);
  format_append(text, "\t-output_frequency %6d\n", t.print_frequency);
  format_append(text, "\t-selected_output_frequency %6d\n", t.punch_frequency);
  format_append(text, "\t-bcon  %6d%6d\n", t.bc_first, t.bc_last);
  format_append(text, "\t-timest %13.5e\n", t.time_step);
  if (print.high_precision == 0)
    format_append(text, "\t-diffc  %13.5e\n", t.diffusion_coefficient);
  else
    format_append(text, "\t-diffc  %20.12e\n", t.diffusion_coefficient);
  format_append(text, "\t-tempr  %13.5e\n", t.temperature_retardation);
  format_append(text, "\t-correct_disp %s\n", t.correct_disp == 1 ? "True" : "False");
  // Values of cells 1 .. cells, eight to a line.
  auto column = [&](const char* option, double transport_cell::*field, const char* format) {
    text += option;
    text += "\n";
    // The second limit stops at the last existing record if the column has fewer records than
    // cells. With 10 cells, eight values stand on the first line and two on the next.
    for (int i = 1; i <= t.cells && static_cast<std::size_t>(i) < cells.size(); ++i) {
      format_append(text, format, cells[static_cast<std::size_t>(i)].*field);
      if (i % 8 == 0) text += "\n";
    }
    text += "\n";
  };
  column("\t-length", &transport_cell::cell_length, "%12.3e");
  column("\t-disp", &transport_cell::dispersivity,
         print.high_precision == 0 ? "%12.3e" : "%20.12e");
  // Cells whose flag is set, twenty to a line.
  auto flagged = [&](const char* option, int transport_cell::*flag) {
    text += option;
    int written = 0;
    const int last = std::min(t.cell_total, static_cast<int>(cells.size()));
    for (int i = 0; i < last; ++i) {
      if (cells[static_cast<std::size_t>(i)].*flag != 1) continue;
      format_append(text, "  %d", i);
      // Counts the numbers written, not the cells visited, so a line breaks after twenty entries
      // even if the flagged cells lie far apart.
      if (++written % 20 == 0) text += "\n";
    }
    text += "\n";
  };
  flagged("\t-punch_cells", &transport_cell::punch_on);
  flagged("\t-print_cells", &transport_cell::print_on);
  text += "\t-dump            $$$.dmp\n";
  format_append(text, "\t-dump_frequency  %d\n", t.dump_frequency);
  // The shift just finished is not repeated: a dump taken after shift 40 restarts at 41, where the
  // loop in run_transport then begins.
  format_append(text, "\t-dump_restart    %d\n", run.transport_step + 1);
  text += "END\n";
  return text;
}

void Kestrim::write_transport_dump() {
  if (transport.dump_on == 0 || print.dump == 0) return;
  const std::string& name = transport.dump_file_name;
  // The dump goes through the engine's hub, which a host may redirect; each
  // dump replaces the file.
  if (io == nullptr || name.empty() || !io->open_dump(name.c_str(), std::ios_base::out)) {
    report_input_error(format_string("Can`t open file, %s.", name.c_str()));
    return;
  }
  const std::string text = transport_dump_text();
  std::ostream* stream = io->get_dump_stream();
  if (stream != nullptr) {
    *stream << text;
    stream->flush();
  }
  // The flush above pushes buffered text out so that a failed write shows in the stream's state,
  // which has to be read before the stream is closed.
  const bool written = stream != nullptr && stream->good();
  io->close_dump_stream();
  if (!written) {
    report_input_error(format_string("Can`t write file, %s.", name.c_str()));
  }
}

}  // namespace kestrim
