// The columns of the SELECTED_OUTPUT definitions: their names linked to the
// engine's tables, and the heading line of each definition's file, written
// in the order in which the rows later write their values.

#include <string>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Links the names listed in each selected-output definition to master species, species and phase
// records, then writes one tab-separated heading line for each definition whose headings are
// pending. The builder makes a definition current, points the punch stream at its file and sends
// every heading through the checked write, which drops text unless there is an io object, the
// switch is 1 and a definition is current. The current definition, the current user punch and the
// stream are shared engine state, so they are set before any heading and cleared after the last
// definition.
void Kestrim::write_punch_checked(const std::string& text) {
  if (io != nullptr && print.selected_output == 1 && current_selected_output != nullptr)
    io->write_punch(text.c_str());
}

void Kestrim::flush_punch() {
  if (io != nullptr) io->flush_punch_stream();
}

// Without an io object the result is false, just as for a file that fails to open.
bool Kestrim::open_output_stream(const std::string& file_name, int n_user) {
  return io != nullptr && io->open_punch(file_name.c_str(), std::ios_base::out, n_user);
}

namespace {

// A definition's names looked up in the tables.
void link_names(Kestrim& engine, SelectedOutput& definition) {
  for (auto& entry : definition.totals) {
    // A valence written "Fe(+3)" names the master species "Fe(3)".
    std::string name = entry.name;
    replace_all(name, "(+", "(");
    // Only the local copy was rewritten; entry.name keeps the user's spelling, which is what the
    // heading shows.
    entry.record = engine.find_master_sorted(name.c_str());
  }
  for (auto* list : {&definition.molalities, &definition.activities})
    for (auto& entry : *list) entry.record = engine.find_species(entry.name.c_str());
  for (auto* list : {&definition.pure_phases, &definition.saturation_indices, &definition.gases})
    for (auto& entry : *list) {
      int index;
      entry.record = engine.find_phase_sorted(entry.name.c_str(), index, 0);
    }
}

}  // namespace

void Kestrim::build_punch_columns() {
  // Every definition is linked, including those whose headings are already written, so that all
  // record pointers match the current tables.
  for (auto& [number, definition] : selected_output_map) link_names(*this, definition);

  for (auto& [number, definition] : selected_output_map) {
    if (!definition.headings_pending) continue;
    current_selected_output = &definition;
    io->set_punch_stream(definition.punch_stream.get());
    // The widths match the value formats "%20.12e" and "%12.4e", so headings stand above their
    // columns. A name longer than the width is written in full.
    const int width = definition.high_precision.on ? 20 : 12;
    auto found_punch = user_punch_map.find(number);
    current_user_punch = found_punch != user_punch_map.end() ? &found_punch->second : nullptr;
    // The user's switch is read before it is forced to 1. The checked write needs that 1, so
    // headings are written even while selected output is switched off.
    const int punch_on = print.selected_output;
    const held_print_switch punching(print.selected_output, 1);
    io->set_punch_on(true);

    auto heading = [&](const std::string& text) {
      write_punch_checked(format_string("%*s\t", width, text.c_str()));
    };
    // Writes the heading of a listed name, warning once when the name
    // matched nothing.
    auto listed = [&](const auto& entry, const std::string& text, const char* missing) {
      // A missing name only brings a warning. Its heading is still written, so the columns stay in
      // step with the rows.
      if (entry.record == nullptr) {
        read.last_message = missing + entry.name + ".";
        report_warning(read.last_message);
      }
      heading(text);
    };

    for (int column = 0; column < PC_STANDARD_COUNT; ++column)
      if (definition.columns[column].on) heading(punch_standard_headings[column]);
    for (const auto& entry : definition.totals)
      listed(entry, entry.name, "Did not find master species, ");
    for (const auto& entry : definition.molalities)
      listed(entry, "m_" + entry.name, "Did not find species, ");
    for (const auto& entry : definition.activities)
      listed(entry, "la_" + entry.name, "Did not find species, ");
    // Each pure phase takes two columns, its name and the same name with "d_".
    for (const auto& entry : definition.pure_phases) {
      listed(entry, entry.name, "Did not find phase, ");
      heading("d_" + entry.name);
    }
    for (const auto& entry : definition.saturation_indices)
      listed(entry, "si_" + entry.name, "Did not find phase, ");
    // The three general gas columns appear only when at least one gas is listed.
    if (!definition.gases.empty()) {
      heading("pressure");
      heading("total mol");
      heading("volume");
    }
    for (const auto& entry : definition.gases)
      listed(entry, "g_" + entry.name, "Did not find phase, ");
    for (const std::string& name : definition.kinetic_reactants) {
      heading("k_" + name);
      heading("dk_" + name);
    }
    for (const std::string& name : definition.solid_solutions) heading("s_" + name);
    // Isotope ratios and calculated values are found by name when their
    // heading is written; a missing one is warned about with the block
    // that should define it.
    auto defined = [&](const std::string& name, bool found, const char* kind, const char* option,
                       const char* block, const std::string& text) {
      if (!found) {
        read.last_message = std::string("Did not find ") + kind + " definition for " + name +
                            " in " + option + " of SELECTED_OUTPUT.\n" + name +
                            " must be defined in " + block + " data block.";
        report_warning(read.last_message);
      }
      heading(text);
    };
    // The rows write -9999.999 under each of these headings.
    for (const std::string& name : definition.isotopes)
      defined(name, find_isotope_ratio(name.c_str()) != nullptr, "isotope_ratio", "-isotopes",
              "ISOTOPE_RATIO", "I_" + name);
    for (const std::string& name : definition.calculate_values)
      defined(name, find_calculate_value(name.c_str()) != nullptr, "calculate_values",
              "-calculate_values", "CALCULATE_VALUES", "V_" + name);
    if (current_user_punch != nullptr && definition.user_punch.on)
      for (const std::string& text : current_user_punch->headings) heading(text);

    write_punch_checked("\n");
    // Clearing the flag keeps a later call from writing the heading line a second time.
    definition.headings_pending = false;
    io->set_punch_on(punch_on == 1);
    flush_punch();
  }

  // With no current definition, the checked write drops any text sent between results.
  current_selected_output = nullptr;
  current_user_punch = nullptr;
  io->set_punch_stream(nullptr);
}

}  // namespace kestrim
