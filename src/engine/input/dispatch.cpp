// The keyword dispatcher: one call reads one unit of input (a database, or
// one simulation of an input script up to END) and hands each keyword block
// to its reader.

#include <cctype>
#include <exception>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/classes/Parser.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr const char* no_keyword_error = "Unknown input, no keyword has been specified.";

}  // namespace

void Kestrim::skip_unknown_input(const char* label) {
  // The line is named here, with the keyword it perhaps misspells, and not
  // once more as a suspect.
  const std::string where = io->line_position();
  std::erase_if(read.keyword_suspects, [&](const SimulationState::ReadState::keyword_suspect& s) {
    return !s.told && s.where == where;
  });
  input_fault(no_keyword_line() + ". " + no_keyword_error +
                  " The lines up to the next keyword are not read.",
              false);
  int type;
  do {
    type = read_input_line_checked(label, 0, 1, 1, 1);
  } while (type != end_of_input && type != keyword_line);
}

void Kestrim::start_input_read() {
  read.line_keyword = 0;
  read.definition_error_count = 0;
  read.input_error_count = 0;
  read.warning_count = 0;
  for (auto& numbers : read.defined_numbers) numbers.clear();
  io->set_echo_on(true);
  read.keyword_counts.assign(KEYWORD_COUNT, 0);
  use.clear_selection();
  for (save_request& request : read.save) request.flag = 0;
  read.simulation_title.clear();
  read.keyword_suspects.clear();
  read.run_cells_as_settings = false;
  // The entity mixes, COPY and DELETE requests of a simulation are carried
  // out and emptied at its end; those of a read that stopped with an error
  // are dropped here, so that they never act on a later simulation.
  for (auto& mixes : read.entity_mixes) mixes.clear();
  for (auto& requests : read.copy_lists) requests = range_list();
  delete_list.reset_items(false);
  // An inverse definition of a read that failed may be half completed (a
  // phase or element not found, uncertainties not padded to its solutions):
  // it goes with its read.
  std::erase_if(inverse_table, [](const inverse_record& record) { return !record.accepted; });
  inverse_count = static_cast<int>(inverse_table.size());
}

namespace {

// Errors of the input name their block and line while it is read (the hub's
// location of errors); the errors of the line that ends the read are named
// with it, unless a fatal error ends the read.
class LocatingScope {
 public:
  explicit LocatingScope(KSTR_io* io) : io_(io), exceptions_(std::uncaught_exceptions()) {
    if (io_ != nullptr) io_->set_locating(true);
  }
  ~LocatingScope() {
    if (io_ == nullptr) return;
    if (std::uncaught_exceptions() == exceptions_) io_->locate_line_errors();
    io_->set_locating(false);
  }
  LocatingScope(const LocatingScope&) = delete;
  LocatingScope& operator=(const LocatingScope&) = delete;

 private:
  KSTR_io* io_;
  int exceptions_;
};

}  // namespace

int Kestrim::dispatch_keywords() {
  const LocatingScope locating(io);
  start_input_read();
  int type = read_input_line_checked("Subroutine Read", 0, 1, 1, 1);
  if (type != end_of_input && type != keyword_line) {
    skip_unknown_input("Subroutine Read");
    type = read.last_line_type;
  }
  if (type == end_of_input) return -1;

  for (;;) {
    const int k = read.line_keyword;
    if (k > 0 && k != KEY_DATABASE && read.quiet_read == 0) read.database_keyword_allowed = 0;
    if (k >= 1 && k < KEYWORD_COUNT) ++read.keyword_counts[k];
    read.block_keyword = k;
    if (io != nullptr)
      io->set_input_block(k > 0 && k < KEYWORD_COUNT && k != KEY_END ? keyword_name(k) : "");
    switch (k) {
      case KEY_UNKNOWN:
        skip_unknown_input("No keyword");
        break;
      case KEY_END:
        return 1;
      case KEY_SOLUTION_SPECIES: read_solution_species_block(); break;
      case KEY_EXCHANGE_SPECIES: read_exchange_species_block(); break;
      case KEY_SURFACE_SPECIES: read_surface_species_block(); break;
      case KEY_SOLUTION_MASTER_SPECIES: read_solution_master_species_block(); break;
      case KEY_EXCHANGE_MASTER_SPECIES: read_exchange_master_species_block(); break;
      case KEY_SURFACE_MASTER_SPECIES: read_surface_master_species_block(); break;
      case KEY_PHASES: read_phases_block(); break;
      case KEY_NAMED_EXPRESSIONS: read_named_expressions_block(); break;
      case KEY_LLNL_AQUEOUS_MODEL_PARAMETERS: read_llnl_parameters_block(); break;
      case KEY_PITZER: read_pitzer_block(); break;
      case KEY_SIT: read_sit_block(); break;
      case KEY_TITLE: read_title_block(); break;
      case KEY_SELECTED_OUTPUT: read_selected_output_block(); break;
      case KEY_RATES: read_rates_block(); break;
      case KEY_USER_PRINT: read_user_print_block(); break;
      case KEY_USER_PUNCH: read_user_punch_block(); break;
      case KEY_SOLUTION: read_solution(); break;
      case KEY_EQUILIBRIUM_PHASES: read_equilibrium_phases_block(); break;
      case KEY_GAS_PHASE: read_gas_phase_block(); break;
      case KEY_SOLID_SOLUTIONS: read_solid_solutions_block(); break;
      case KEY_KINETICS: read_kinetics_block(); break;
      case KEY_REACTION: read_reaction_block(); break;
      case KEY_REACTION_TEMPERATURE: read_reaction_temperature_block(); break;
      case KEY_REACTION_PRESSURE: read_reaction_pressure_block(); break;
      case KEY_MIX: read_mix_block(); break;
      case KEY_SOLUTION_MIX: read_entity_mix_block(read.entity_mixes[EK_SOLUTION]); break;
      case KEY_EXCHANGE_MIX: read_entity_mix_block(read.entity_mixes[EK_EXCHANGE]); break;
      case KEY_GAS_PHASE_MIX: read_entity_mix_block(read.entity_mixes[EK_GAS_PHASE]); break;
      case KEY_KINETICS_MIX: read_entity_mix_block(read.entity_mixes[EK_KINETICS]); break;
      case KEY_EQUILIBRIUM_PHASES_MIX:
        read_entity_mix_block(read.entity_mixes[EK_PP_ASSEMBLAGE]);
        break;
      case KEY_SOLID_SOLUTIONS_MIX:
        read_entity_mix_block(read.entity_mixes[EK_SS_ASSEMBLAGE]);
        break;
      case KEY_SURFACE_MIX: read_entity_mix_block(read.entity_mixes[EK_SURFACE]); break;
      case KEY_USE: read_use_line(); break;
      case KEY_SAVE: read_save_line(); break;
      case KEY_COPY: read_copy(); break;
      case KEY_KNOBS: read_knobs_block(); break;
      case KEY_PRINT: read_print_block(); break;
      case KEY_DELETE: read_delete_block(); break;
      case KEY_DUMP: read_dump_block(); break;
      case KEY_RUN_CELLS: read_run_cells_block(); break;
      case KEY_EXCHANGE: read_exchange_block(); break;
      case KEY_SURFACE: read_surface_block(); break;
      case KEY_ISOTOPES: read_isotopes_block(); break;
      case KEY_ISOTOPE_RATIOS: read_isotope_ratios_block(); break;
      case KEY_ISOTOPE_ALPHAS: read_isotope_alphas_block(); break;
      case KEY_CALCULATE_VALUES: read_calculate_values_block(); break;
      case KEY_SOLUTION_SPREAD: read_solution_spread(); break;
      case KEY_INVERSE_MODELING: read_inverse_modeling_block(); break;
      case KEY_ADVECTION: read_advection_block(); break;
      case KEY_TRANSPORT: read_transport_block(); break;
      case KEY_USER_GRAPH: {
        int type;
        do {
          type = read_input_line_checked("Reading user_graph", 0, 1, 1, 1);
        } while (type != end_of_input && type != keyword_line);
        break;
      }
      case KEY_INCREMENTAL_REACTIONS: {
        const char* cursor = read.line_text.c_str();
        std::string word;
        copy_token_string(word, cursor);  // the keyword
        copy_token_string(word, cursor);
        read.incremental_reactions = (!word.empty() && (word[0] == 'F' || word[0] == 'f')) ? 0 : 1;
        int type;
        while ((type = read_input_line_checked("Subroutine Read", 0, 1, 1, 0)) != end_of_input &&
               type != keyword_line) {
          input_fault("Unknown input: " + read.line_text, false);
        }
        break;
      }
      case KEY_DATABASE:
        if (read.quiet_read == 0) {
          if (read.database_keyword_allowed == 0) {
            input_fault("DATABASE must be the first keyword in the input file.", false);
          } else {
            report_warning("DATABASE keyword is ignored by IKestrim.");
          }
        }
        if (int type = read_input_line_checked("Reading after DATABASE", 0, 1, 1, 1);
            type != keyword_line && type != end_of_input)
          read.line_keyword = 0;
        break;
      default:
        // Every keyword has a reader: one that reaches here is a fault of
        // the program, not of the input.
        if (k < 0 || k >= KEYWORD_COUNT || !read_raw_or_modify_block(k))
          report_error_and_stop("Error in keyword switch");
        break;
    }
  }
}

int Kestrim::sync_parser_line(CParser& parser) {
  if (parser.get_line_type() == CParser::end_of_input) {
    read.line_text.clear();
    read.line_as_read.clear();
    read.line_keyword = KEY_END;
    return 1;
  }
  int keyword = line_keyword_number(parser.get_line());
  read.line_keyword = keyword;
  read.line_text = parser.get_line();
  read.line_as_read = parser.get_raw_line();
  return keyword > 0 ? 1 : 0;
}

}  // namespace kestrim
