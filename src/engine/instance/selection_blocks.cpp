// The RUN_CELLS, DELETE and DUMP blocks and the writing of the dump.

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/base/keywords.h"
#include "engine/classes/Parser.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Raw forms of the selected entities of one kind, skipping negative numbers
// (scratch entities).
template <class T>
void dump_selected(std::ostream& os, const std::map<int, T>& entities,
                   const NumberSelection& selection) {
  // A selection not given writes nothing, while one given without numbers writes every entity
  // numbered 0 or above. With numbers -1, 3 and 7 and entities -1, 1 and 3, only 3 is written: -1
  // is negative and 7 is not found, which is no error.
  if (!selection.given) return;
  if (selection.numbers.empty()) {
    for (const auto& [n, entity] : entities)
      if (n >= 0) entity.write_raw(os, 0);
    return;
  }
  for (int n : selection.numbers) {
    auto found = entities.find(n);
    if (n >= 0 && found != entities.end()) found->second.write_raw(os, 0);
  }
}

// Reads a block through a parser with a reader of the selection kind;
// echoes the keyword that ended it.
template <class Reader>
int read_gathered_block(Kestrim& engine, Reader reader) {
  std::istringstream block;
  std::vector<std::string> places;
  // Taken before the gathering, which replaces the current line and its keyword with those of the
  // line that ends the block.
  const std::string name = engine.block_name();
  int result = engine.read_block_to_stream(block, &places);
  CParser parser(block, engine.io);
  parser.set_line_places(name, std::move(places));
  // The keyword line was already echoed when it was read, so the parser stays silent until it has
  // passed that line.
  parser.set_echo_mode(CParser::echo_off);
  const std::vector<std::string> no_options;
  CParser::StreamPos pos;
  parser.get_option(no_options, pos);  // the keyword line
  parser.set_echo_mode(engine.print.echo_input ? CParser::echo_data_lines : CParser::echo_off);
  reader(parser);
  // Each fault the parser counted is one input error of the read.
  engine.read.input_error_count += parser.get_parse_errors();
  // The gathering ran with echo held off, so the keyword line that ended the block has not been
  // shown yet. At the end of the input (-1) there is no such line.
  if (result == -2) engine.echo_input_line("\t" + engine.read.line_text + "\n");
  return result;
}

}  // namespace

// Gathers the current line and those after it, up to a keyword line or the end of the input. From
// "DUMP", "-all", "END" the block becomes "DUMP\n-all\n", places gets two entries, the result is
// -2 and read.line_text holds "END" for the caller.
int Kestrim::read_block_to_stream(std::istringstream& block, std::vector<std::string>* places) {
  // Passing echo 0 to the line reader is not enough: it echoes keyword lines whenever
  // print.echo_input is 1.
  const held_print_switch no_echo(print.echo_input, 0);
  std::string text = read.line_text + "\n";
  auto place = [&] {
    if (places != nullptr) places->push_back(io != nullptr ? io->line_position() : std::string());
  };
  place();
  int type;
  // Blank lines are skipped, and neither the end of the input nor a keyword raises an error, as
  // both are allowed here.
  while ((type = read_input_line_checked("Streamify", 0, 1, 1, 0)) != end_of_input &&
         type != keyword_line) {
    text += read.line_text + "\n";
    place();
  }
  block.str(text);
  // Clears the state flags too, since a stream left at its end would refuse to read the new text.
  block.clear();
  return type == end_of_input ? -1 : -2;
}

int Kestrim::read_run_cells_block() {
  return read_gathered_block(*this, [this](CParser& parser) {
    run_cells_settings = runner(parser, io);
  });
}

// Leaves the read state as if a RUN_CELLS block closed by END had been read from text, with the
// same echo and keyword counts, but fills run_cells_settings directly without a parser.
void Kestrim::read_run_cells_settings(const runner& settings) {
  start_input_read();
  // A keyword line, read, echoed and counted as the dispatcher does.
  auto take_keyword_line = [this](const char* text, int keyword) {
    read.line_text = text;
    read.line_as_read = text;
    read.line_keyword = keyword;
    read.last_line_type = keyword_line;
    if (print.echo_input == 1) echo_input_line(std::string("\t") + text + "\n");
    if (read.quiet_read == 0) read.database_keyword_allowed = 0;
    ++read.keyword_counts[static_cast<std::size_t>(keyword)];
    read.block_keyword = keyword;
  };
  take_keyword_line("RUN_CELLS", KEY_RUN_CELLS);
  read.run_cells_as_settings = true;
  // The option lines as the parser echoes them; not formatted when neither
  // the output nor the log shows them.
  if (print.echo_input != 0 && io != nullptr && io->text_shown()) {
    char number[32];
    auto option = [this, &number](const char* label, double value) {
      // An option left at the marker gets no echo line. The exact comparison works because the
      // marker is assigned, not calculated.
      if (value == runner::not_given) return;
      // Seventeen digits give back the same double when read again, so 0.1 shows as
      // 0.10000000000000001. The longest such number takes 24 characters and fits the buffer.
      std::snprintf(number, sizeof number, "%.17g", value);
      io->write_echo((std::string("\t") + label + number + "\n").c_str());
    };
    option("  -start_time ", settings.start_time);
    option("  -time_step  ", settings.time_step);
    std::string cells = "\t  -cells     ";
    for (int n : settings.cells.numbers) cells.append(" ").append(std::to_string(n));
    if (!settings.cells.numbers.empty()) io->write_echo((cells + "\n").c_str());
  }
  // Built on the engine's own io and filled value by value, because the caller's settings may
  // carry another io or none.
  runner block(io);
  block.start_time = settings.start_time;
  block.time_step = settings.time_step;
  block.cells.numbers = settings.cells.numbers;
  // Marked as given even when the set is empty, which then stands for every cell.
  block.cells.given = true;
  run_cells_settings = block;
  // The END line that ends the block, echoed by the block reader.
  take_keyword_line("END", KEY_END);
}

// Only fills delete_list; the deletion waits for apply_delete_request at the end of RunSimulation.
int Kestrim::read_delete_block() {
  return read_gathered_block(*this, [this](CParser& parser) { delete_list.read(parser); });
}

int Kestrim::read_dump_block() {
  return read_gathered_block(*this, [this](CParser& parser) { dump_settings.read(parser); });
}

void Kestrim::dump_entities(std::ostream& os) {
  StorageBinList& list = dump_settings.list;
  dump_selected(os, entities.solutions, list.solution);
  dump_selected(os, entities.pp_assemblages, list.pp_assemblage);
  dump_selected(os, entities.exchangers, list.exchange);
  dump_selected(os, entities.surfaces, list.surface);
  dump_selected(os, entities.ss_assemblages, list.ss_assemblage);
  dump_selected(os, entities.gas_phases, list.gas_phase);
  dump_selected(os, entities.kinetics, list.kinetics);
  dump_selected(os, entities.mixes, list.mix);
  dump_selected(os, entities.reactions, list.reaction);
  dump_selected(os, entities.temperatures, list.temperature);
  dump_selected(os, entities.pressures, list.pressure);
  // These lines close every dump whatever was selected, so a selection that matches no entity
  // still yields text.
  os << "USE mix none\n"
     << "USE reaction none\n"
     << "USE reaction_temperature none\n"
     << "USE reaction_pressure none\n";
  dump_settings.reset_items(false);
}

void Kestrim::write_dump_file() {
  if (!dump_settings.dump_requested || print.dump != 1) return;
  // Cleared before the checks below, so a request without a selection or an io is dropped and not
  // carried into the next simulation.
  dump_settings.dump_requested = false;
  if (!dump_settings.has_selection() || io == nullptr) return;
  std::ios_base::openmode mode =
      dump_settings.append ? std::ios_base::app : std::ios_base::trunc;
  if (!io->open_dump(dump_settings.file_name.c_str(), mode)) {
    report_error_and_stop("Unable to open dump file \"" + dump_settings.file_name + "\"");
    return;
  }
  // The dump is built in memory first because write_dump takes a finished C string, not a stream.
  std::ostringstream text;
  dump_entities(text);
  io->write_dump(text.str().c_str());
  io->close_dump_stream();
}

}  // namespace kestrim
