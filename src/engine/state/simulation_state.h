// What one simulation of an engine holds: the read state of the input, the
// entities by user number, the selections and requests of the simulation, the
// settings of KNOBS, PRINT, TRANSPORT and ADVECTION, the USER_PRINT,
// USER_PUNCH and SELECTED_OUTPUT definitions, the inverse-model definitions
// and the run state. The readers and the run loop write them; entities also
// receive the results that calculations save.
//
// A database reset returns the whole group to its defaults with one
// assignment, after the calculation scratch that points into it and before
// the definitions that it points into.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/inverse_records.h"
#include "engine/base/records.h"
#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Surface.h"
#include "engine/classes/Temperature.h"
#include "engine/classes/UserPunch.h"
#include "engine/state/RunCells.h"
#include "engine/state/SelectedOutput.h"
#include "engine/state/StorageBinList.h"
#include "engine/state/Use.h"
#include "engine/state/settings.h"

namespace kestrim {

// The kinds of numbered entities, in the order of the storage bin.
enum entity_kind {
  EK_SOLUTION = 0,
  EK_EXCHANGE,
  EK_GAS_PHASE,
  EK_KINETICS,
  EK_PP_ASSEMBLAGE,
  EK_SS_ASSEMBLAGE,
  EK_SURFACE,
  EK_MIX,
  EK_REACTION,
  EK_TEMPERATURE,
  EK_PRESSURE,
  EK_COUNT
};

// Run states of the engine.
enum run_state_code {
  RS_START = 0,
  RS_INITIAL_SOLUTION = 1,
  RS_INITIAL_EXCHANGE = 2,
  RS_INITIAL_SURFACE = 3,
  RS_INITIAL_GAS_PHASE = 4,
  RS_REACTION = 5,
  RS_INVERSE = 6,
  RS_ADVECTION = 7,
  RS_TRANSPORT = 8,
};

// Number of keyword numbers of the input language (0 to 75).
inline constexpr int KEYWORD_COUNT = 76;

// A SAVE request: flag and the first and last user number.
struct save_request {
  int flag = -1;
  int n_user = -1;
  int n_user_end = -1;
};

// The nine SAVE requests, in their fixed order.
enum save_kind {
  SAVE_SOLUTION = 0,
  SAVE_UNUSED,
  SAVE_REACTION_COPY,  // marks the reaction copy made by the copy ranges
  SAVE_PP_ASSEMBLAGE,
  SAVE_EXCHANGE,
  SAVE_KINETICS,
  SAVE_SURFACE,
  SAVE_GAS_PHASE,
  SAVE_SS_ASSEMBLAGE,
  SAVE_COUNT
};

// The COPY bookkeeping of one entity kind: source numbers and target ranges.
struct range_list {
  std::vector<int> sources;
  std::vector<int> starts;
  std::vector<int> ends;
};

// One CHANGE_SURF request of a BASIC program.
struct change_surf_request {
  const char* comp_name = nullptr;
  double fraction = 0.0;
  const char* new_comp_name = nullptr;
  double new_dw = 0.0;
  int cell_no = -99;  // -99 ends the list
  int more_follows = 0;
};

struct SimulationState {
  // Input state: the current line and the per-read state of the dispatcher.
  struct ReadState {
    std::string line_text;    // working copy of the last line read
    std::string line_as_read; // the line as read, for echoes and messages
    int line_keyword = 0;     // keyword number of the last line read
    int block_keyword = 0;    // keyword number of the block being read
    int last_line_type = 0;
    std::string last_message; // text of the last formatted error or warning
    double scratch_number = 0.0;
    std::vector<int> keyword_counts = std::vector<int>(KEYWORD_COUNT, 0);
    int input_error_count = 0;
    int definition_error_count = 0;
    int warning_count = 0;
    std::set<int> defined_numbers[EK_COUNT];
    std::string simulation_title;
    std::string last_title;
    int incremental_reactions = 0;
    int database_keyword_allowed = 1;
    int quiet_read = 0;
    int echo_off = 0;  // the engine's own scratch input is not echoed
    // Data lines of this read whose first word looks like a misspelt
    // keyword; the block before them reads them as its own data. Each is
    // named once, before the first error reported after it was read.
    struct keyword_suspect {
      std::string where;    // the line's position (KSTR_io::line_position)
      std::string message;  // what the line is, where it stands and what reads it
      bool told = false;
    };
    std::vector<keyword_suspect> keyword_suspects;
    // A master-species block has left slots of redefined components empty
    // in the master table (closed when the block ends).
    bool master_slots_vacated = false;
    save_request save[SAVE_COUNT];
    // Pending entity mixes of the *_MIX keywords, by kind (solution,
    // exchange, gas phase, kinetics, equilibrium phases, solid solutions,
    // surface; indexed by entity_kind).
    std::map<int, cxxMix> entity_mixes[EK_COUNT];
    // COPY lists, indexed by entity_kind.
    range_list copy_lists[EK_COUNT];
    // The definition of the input that is checked or calculated after its
    // block was read (Kestrim::DefinitionScope): its keyword (null: none)
    // and its number.
    const char* definition_keyword = nullptr;
    int definition_number = 0;
    // The RUN_CELLS of this read was handed over as settings (the reaction
    // module's cells), not read from an input.
    bool run_cells_as_settings = false;
  } read;

  // Read flags that the tidy after a read sets for the run loop.
  struct ChangeFlags {
    int changed_definitions = 0;
    int changed_solution = 0;
    int changed_exchange = 0;
    int changed_surface = 0;
    int changed_equilibrium_phases = 0;
    int changed_gas_phase = 0;
    int changed_solid_solutions = 0;
    int changed_kinetics = 0;
    int changed_inverse = 0;
    int changed_selected_output = 0;
    int changed_copy = 0;
  } changed;

  // Reactant entities by user number, one map per kind.
  struct Entities {
    std::map<int, cxxSolution> solutions;
    std::map<int, cxxPPassemblage> pp_assemblages;
    std::map<int, cxxExchange> exchangers;
    std::map<int, cxxSurface> surfaces;
    std::map<int, cxxSSassemblage> ss_assemblages;
    std::map<int, cxxGasPhase> gas_phases;
    std::map<int, cxxKinetics> kinetics;
    std::map<int, cxxMix> mixes;
    std::map<int, cxxReaction> reactions;
    std::map<int, cxxTemperature> temperatures;
    std::map<int, cxxPressure> pressures;
    std::vector<cxxSolution> unnumbered_solutions;  // waiting for a number
  } entities;

  // Selection and bookkeeping of a calculation.
  cxxUse use;
  StorageBinList delete_list;
  dumper dump_settings;
  runner run_cells_settings;  // handed the engine's I/O after every reset
  std::vector<change_surf_request> change_surf_requests = std::vector<change_surf_request>(1);
  int change_surf_count = 0;

  // Settings of KNOBS, PRINT, TRANSPORT and ADVECTION.
  KnobSettings knobs;
  PrintSettings print;
  TransportSettings transport;
  AdvectionSettings advection;
  // The USER_PRINT program.
  rate_record user_print_program;
  // SELECTED_OUTPUT and USER_PUNCH definitions come with their readers.
  std::map<int, UserPunch> user_punch_map;
  UserPunch* current_user_punch = nullptr;
  // Index of the next PUNCH value of the current row; -1 before any.
  int punch_value_index = -1;
  bool row_end_pending = true;
  int selected_output_on = 0;  // a further selected-output switch
  // The SELECTED_OUTPUT definitions by user number and the definition whose
  // row or heading line is being written (none otherwise).
  std::map<int, SelectedOutput> selected_output_map;
  SelectedOutput* current_selected_output = nullptr;

  // INVERSE_MODELING definitions.
  std::vector<inverse_record> inverse_table;
  int inverse_count = 0;  // records of the table in use

  // Run state.
  struct RunState {
    int run_state = RS_START;
    int reaction_step = 0;
    int step_count = 0;
    int simulation = 0;
    double simulation_time = 0.0;
    double step_elapsed_time = 0.0;
    double reaction_time = 0.0;
    int single_step_cells = 0;
    int kinetics_call_marker[2] = {-99, -99};
    int current_cell = 0;
    int running_cells = 0;
    int transport_step = 0;
    // Transport and advection counters read by the identifier columns.
    int transport_simulation = 0;
    int advection_step = 0;
    double initial_total_time = 0.0;  // s, time before the transport or advection run
  } run;
};

}  // namespace kestrim
