// The engine object: the complete state of one geochemical reaction engine.
//
// Every table, entity map, setting and work area of an engine lives here, so
// that several engines run side by side on worker threads without sharing
// anything but constant tables. The object is never copied; entities move
// between engines only through a storage bin.
//
// The data is split by lifetime into three groups, declared under
// engine/state: the definitions a database and a script load (Definitions),
// what one simulation holds (SimulationState) and the scratch of the
// calculations (CalculationScratch). The engine derives from all three, so
// member functions name the sub-structs directly (tables.species_table,
// model.unknown_list). A database reset returns each group to its defaults
// with one assignment; the few things an engine keeps for its whole life
// are in the instance group below. The member functions are defined in files
// under the area folders (engine/input, engine/setup, engine/solver,
// engine/instance ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/base/inverse_records.h"
#include "engine/base/isotope_records.h"
#include "engine/base/model_records.h"
#include "engine/base/pitzer_records.h"
#include "engine/base/records.h"
#include "engine/base/tokens.h"
#include "engine/classes/EngineServices.h"
#include "engine/state/calculation_scratch.h"
#include "engine/state/definitions.h"
#include "engine/state/simulation_state.h"

namespace kestrim {

struct ConstrainedRows;  // the row blocks of a constrained Newton step

class CParser;
class cxxStorageBin;
class cxxSS;
struct spread_row;
struct spread_defaults;

// Header of one block of the engine's tracked heap; the caller's memory
// follows it directly.
struct tracked_block {
  tracked_block* newer = nullptr;
  tracked_block* older = nullptr;
  std::size_t block_size = 0;  // requested bytes plus this header
};

class Kestrim : public EngineServices,
                public Definitions,
                public SimulationState,
                public CalculationScratch {
 public:
  // An engine ready for a database read; with a null io it writes through an
  // I/O object of its own.
  explicit Kestrim(KSTR_io* io = nullptr);
  virtual ~Kestrim();
  Kestrim(const Kestrim&) = delete;
  Kestrim& operator=(const Kestrim&) = delete;

  // ---------------------------------------------------------------------
  // I/O. The destructor empties the three state groups (engine_clean_up)
  // while the I/O still exists.
  KSTR_io embedded_io;
  KSTR_io* io = nullptr;

  // ---------------------------------------------------------------------
  // Kept for the engine's life: a database reset leaves these as they are.
  struct InstanceState {
    // The reactants of an equilibrium that failed every retry are written
    // here; an instance gives its engine a name of its own.
    std::string error_file_name = "error.inp";
    // Values of BASIC's PUT, read by GET.
    std::map<std::string, double> saved_values;
    // A host-program callback of BASIC with its cookie; this system
    // registers none.
    double (*host_callback)(double x1, double x2, const char* name, void* cookie) = nullptr;
    void* host_cookie = nullptr;
    // Warnings of a temperature outside the water functions' range, given
    // once per engine on each side.
    int high_temperature_warnings = 0;
    int low_temperature_warnings = 0;
    // On in the reaction module's instances: no screen status lines.
    int norvo_mode = 0;
  } instance;
  // Reaction module: when on, a saved solution also records the
  // concentration, log10 activity coefficient and log10 molality of every
  // aqueous species (its species maps).
  bool species_save = false;

  // ---------------------------------------------------------------------
  // Tracked heap (engine/instance/tracked_heap.cpp): every block is freed
  // when the engine is destroyed, also after a run ended half-way.
  tracked_block* heap_head = nullptr;
  void* engine_malloc(std::size_t size);
  void* engine_calloc(std::size_t count, std::size_t size);
  void* engine_realloc(void* pointer, std::size_t size);
  void engine_free(void* pointer);
  void free_all_tracked();

  // ---------------------------------------------------------------------
  // Tables (engine/setup/tables.cpp). Interned names: one stored copy of
  // every text; equal texts give equal pointers.
  const char* string_intern(const char* text);
  const char* string_intern(const std::string& text);
  void clear_string_pool();

  // The values the calculations give a record (species, master species or
  // phase) that is reached through a pointer.
  template <class Record>
  auto& values_of(const Record* record) {
    return values_of(*record);
  }
  template <class Record>
  const auto& values_of(const Record* record) const {
    return values_of(*record);
  }
  // The values the calculations give a species.
  species_calculation& values_of(const species_record& species) {
    return species_values[static_cast<std::size_t>(species.number)];
  }
  const species_calculation& values_of(const species_record& species) const {
    return species_values[static_cast<std::size_t>(species.number)];
  }
  // The log10 activity of a species; 0 (activity 1) without one.
  double log_activity_of(const species_record* species) const {
    return species != nullptr ? values_of(*species).log_activity : 0.0;
  }
  // Gives a species record made outside the tables its number and its values.
  void number_species(species_record& species) {
    species.number = static_cast<int>(species_values.size());
    species_values.emplace_back();
  }

  // What the calculations give an isotope definition, an isotope ratio, an
  // isotope alpha or a calculated value; a record the calculations have not
  // reached has the values' defaults.
  IsotopeResults::amount& values_of(const isotope_definition& isotope) {
    return isotope_results.isotopes[&isotope];
  }
  const IsotopeResults::amount& values_of(const isotope_definition& isotope) const {
    return result_or_default(isotope_results.isotopes, isotope);
  }
  IsotopeResults::ratio& values_of(const isotope_ratio& ratio) {
    return isotope_results.ratios[&ratio];
  }
  const IsotopeResults::ratio& values_of(const isotope_ratio& ratio) const {
    return result_or_default(isotope_results.ratios, ratio);
  }
  IsotopeResults::calculated& values_of(const calculate_value& value) {
    return isotope_results.calculated_values[&value];
  }
  double alpha_value_of(const isotope_alpha& alpha) const {
    auto found = isotope_results.alphas.find(&alpha);
    return found != isotope_results.alphas.end() ? found->second : isotope_not_calculated;
  }
  // The entry of a record in one of the isotope results' maps, or the
  // defaults of the entry's type for a record not in it.
  template <class Record, class Value>
  static const Value& result_or_default(const std::map<const Record*, Value>& results,
                                        const Record& record) {
    static const Value none{};
    auto found = results.find(&record);
    return found != results.end() ? found->second : none;
  }

  // The values the calculations give a phase.
  phase_calculation& values_of(const phase_record& phase) {
    return phase_values[static_cast<std::size_t>(phase.number)];
  }
  const phase_calculation& values_of(const phase_record& phase) const {
    return phase_values[static_cast<std::size_t>(phase.number)];
  }

  // Lookups and stores of the tables. A lookup leaves the tables as they are
  // (const); the record it finds is writable, for the readers and the tidy.
  element_record* find_or_add_element(const char* name);
  // The element of that name, or null (through a hashed index of the
  // element table, which the calculations ask for every cell-step).
  element_record* find_element(std::string_view name);
  // The element of a name of a reactant's totals (found or added), through
  // the cursor of a walk over the totals in name order.
  element_record* total_element(NameCursor<element_record*>& cursor, const std::string& name);
  // A master record of a new number, with its calculation values; the
  // caller owns it (usually the master table).
  master_record* new_master();
  // The values the calculations give a master.
  master_calculation& values_of(const master_record& master) {
    return master_values[static_cast<std::size_t>(master.number)];
  }
  const master_calculation& values_of(const master_record& master) const {
    return master_values[static_cast<std::size_t>(master.number)];
  }
  // The lookups give the records read-only; the *_to_define lookups give
  // the same records writable, for the readers, the tidy and the requests
  // that change a definition (a BASIC program's new diffusion coefficient).
  const master_record* find_master_sorted(const char* name) const;
  master_record* master_to_define(const char* name);
  // The position of the first master whose element name is not below name
  // (letter case ignored) in the master table as the tidy sorts it.
  std::size_t first_sorted_master(const char* name) const;
  const master_record* find_primary_master(const char* text);
  int delete_master_by_name(const char* name);
  // The master species whose element name is name exactly and its position
  // in the master table (-999 when there is none).
  const master_record* find_master_linear(const char* name, int& index) const;
  // The position of that master in the master table, or -1.
  long master_position_of(const char* name) const;
  // Keeps the lookups by name up to date after a master was appended to the
  // master table (its element set).
  void note_master_appended();
  const species_record* find_species(const char* name) const;
  species_record* species_to_define(const char* name);
  species_record* find_or_add_species(const char* name, double charge, int mode);
  static double reaction_coef_of(const reaction_record& reaction, const char* name);
  phase_record* find_or_add_phase(const char* name);
  const phase_record* find_phase_sorted(const char* name, int& index, int report);
  const phase_record* find_phase_sorted(const std::string& name, int& index, int print) override;
  // The phase of a name (letter case ignored), or null; reports nothing.
  const phase_record* find_phase(const char* name);
  const phase_record* find_phase(const std::string& name) { return find_phase(name.c_str()); }
  named_logk_record* find_named_logk(const char* name) const;
  named_logk_record* find_or_add_named_logk(const char* name, int mode);
  static void copy_log_k_as_read(named_logk_record& record);
  rate_record* find_rate(const char* name, int& index);
  int clear_rate_program(rate_record* rate) override;
  // Clears the rate table together with its cache of indices.
  void clear_rate_table();

  // ---------------------------------------------------------------------
  // Work areas (engine/setup/work_areas.cpp): the element-count list, the
  // scratch reaction and the model's species list.
  void elt_count_grow(std::size_t needed);
  void elt_count_append(const element_record* element, double coef);
  void elt_count_add(const std::vector<element_count>& list, double multiplier);
  int elt_count_merge();
  void elt_count_fix_hydrogen(double correction);
  cxxNameCoef elt_count_to_name_coef();
  std::vector<element_count> elt_count_copy();
  scratch_token& scratch_rxn_append();
  bool scratch_rxn_add(const reaction_record& reaction, double multiplier, int merge);
  bool scratch_rxn_add_named(const reaction_record& reaction, double multiplier, int merge);
  void scratch_rxn_merge();
  int scratch_rxn_sort();
  bool scratch_rxn_copy(reaction_record& reaction);
  bool scratch_rxn_from_phase(const phase_record& phase, const reaction_record& reaction);
  double scratch_coef_of(const char* name, std::size_t start);
  void scratch_rxn_print();
  void scratch_rxn_reverse();
  int scratch_rxn_swap_first(const char* name);
  int sort_species_list();
  const master_record* surface_get_psi_master(const char* name, int plane);

  // ---------------------------------------------------------------------
  // Formulas and equations (engine/input/equation.cpp).
  // One species of an equation text without white space: its name with the
  // charge in normal form, the charge and the characters read.
  int get_token(const char*& cursor, std::string& token, double& charge, int& length);
  // Converts a charge text ("+2", "--", "+0.5") and rewrites it in normal
  // form ("+2", "-2", "+"); 1, or 0 on error.
  int parse_charge_text(std::string& charge_text, double& charge);
  // 1 for a character that may stand in an equation: a letter, a digit or
  // one of "+-=().:_[]".
  static int is_species_char(int c);
  // Removes the first "(g)", "(s)", "(G)" and "(S)" from a formula.
  static void remove_state_suffixes(std::string& formula);
  // Parses an equation (white space is removed from text) into the scratch
  // reaction; elements receives the composition of its first term. With
  // association 1 (species) the defined species is the first term on the
  // right, with 0 (phases) the first on the left; either way term 0 gets the
  // coefficient -1. 1, or 0 after an error.
  int parse_equation(std::string& text, std::vector<element_count>& elements, int association);
  // One term (coefficient and species) appended to the scratch reaction.
  int parse_species_token(const char*& cursor);
  // The coefficient in front of a species; 1 or -1 for a bare sign.
  int get_coef(double& coef, const char*& cursor);
  // One element name of a formula ("Ca", "[13C]"); length: characters read.
  int get_elt(const char*& cursor, std::string& name, int& length);
  // The same, keeping a valence in parentheses: "Fe(+3)" gives Fe(3).
  int get_secondary_elt(const char*& cursor, std::string& name, int& length);
  // The multiplier behind an element or a group; 1 when there is none.
  int get_num(const char*& cursor, double& value);
  // Appends the elements of a formula, counts times factor, to the
  // element-count list (plain elements, or with valence states).
  int get_elts_in_species(const char*& cursor, double factor);
  int get_secondary_in_species(const char*& cursor, double factor);
  // The same for a whole interned name (a species name, an element or
  // valence-state name), read once per engine and then counted from what
  // was read.
  int count_name_elements(const char* name, double factor, bool secondary);
  // 1 when the scratch reaction balances in charge and in every element
  // but "e"; association chooses the message about the first coefficient.
  int check_equation_balance(int association);
  // Element names up to a missing "]" message (shared by the two readers).
  int read_element_name(const char*& cursor, std::string& name, const char* missing_bracket_message);
  // The recursive part of the formula readers; formula is the whole text,
  // depth the number of groups and hydrate parts the cursor is inside.
  int count_formula_elements(const char*& cursor, double factor, bool secondary,
                             const char* formula, int depth);
  // The deepest nesting of groups and hydrate parts in a formula: the
  // readers recurse once per level, on whatever thread reads the formula.
  static constexpr int max_formula_depth = 256;

  // ---------------------------------------------------------------------
  // One more than the largest user number of a keyword's map: 0 when the
  // map is empty, -999 for a keyword without a map.
  int next_free_number(int keyword) const;

  // ---------------------------------------------------------------------
  // Messages and status output (engine/instance/messages.cpp,
  // engine/base text services in engine/solver/text_services.cpp).
  struct MessageState {
    char* format_buffer = nullptr;
    std::size_t format_capacity = 0;
    int output_to_log = 0;
    int screen_line_open = 1;
    int punch_headings_warned = 0;
    std::string status_line;
    std::string screen_pending;
    int status_interval = 250;
    long status_last_clock = 0;
    // The last read of the processor clock: its value, and the monotonic
    // clock's reading then (nanoseconds; 0: not read yet).
    long status_clock_at_read = 0;
    long long status_read_at_ns = 0;
    int status_spinner = 0;
  } messages;

  // While it lives, the definition of the input that errors are about: an
  // error written meanwhile that names no line of the input is followed by
  // the place of the definition's line that holds a word of the message
  // (KSTR_io::definition_place). Set by the checks and calculations that
  // take a definition after its block was read; scopes nest.
  class DefinitionScope {
   public:
    DefinitionScope(Kestrim& engine, const char* keyword, int number)
        : read_(engine.read),
          keyword_(engine.read.definition_keyword),
          number_(engine.read.definition_number) {
      read_.definition_keyword = keyword;
      read_.definition_number = number;
    }
    ~DefinitionScope() {
      read_.definition_keyword = keyword_;
      read_.definition_number = number_;
    }
    DefinitionScope(const DefinitionScope&) = delete;
    DefinitionScope& operator=(const DefinitionScope&) = delete;

   private:
    SimulationState::ReadState& read_;
    const char* keyword_;
    int number_;
  };

  // printf-style formatting into the engine's buffer; the text lives until
  // the next call. Never pass text from input as the format.
  char* format_string(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void report_out_of_memory();
  // Writes "ERROR: " and text to the output, the log and the error stream;
  // the input error count is at least 1 after it.
  void report_error(const std::string& text);
  // The same, and the run ends.
  [[noreturn]] void report_error_and_stop(const std::string& text);
  // One more input error, then its report (the count rises by exactly 1);
  // the second ends the run. Every input fault is counted here, once,
  // before its first message is written; the routines below serve it.
  void report_input_error(const std::string& text);
  [[noreturn]] void report_input_error_and_stop(const std::string& text);
  // An input fault on the line just read: the message, then the line as
  // read; one error.
  void report_line_error(const std::string& message);
  // An input fault, with the line as read when show_line; one error.
  void input_fault(const std::string& text, bool show_line);
  // The keyword of the block being read, as messages name it ("SOLUTION");
  // outside = the text for no block.
  std::string block_name(const char* outside = "input") const;
  // The line just read, as written, after the message of its fault:
  // "In the SOLUTION block: <line>" (every reader's echo of a faulty line).
  void report_input_line();
  // Counts a fault of the line just read whose message a routine called
  // since errors_before wrote itself (an entity's reader: count_input_fault),
  // then names the block and the line as read.
  void count_line_fault(int errors_before);
  // A fault in a definition of a species, master species or phase: one
  // input error that is also a definition error. A routine called since
  // errors_before (the input error count then) may have written messages of
  // it already; they belong to this one error.
  void report_definition_error(const std::string& message, bool show_line, int errors_before);
  // Counts an input fault whose messages were written by a routine called
  // since errors_before (the input error count then): an entity's reader,
  // which writes through the hub, or an engine routine whose first error of
  // the read counted itself as it was written. One error in all.
  void count_input_fault(int errors_before);
  void report_warning(const std::string& text);
  void write_output(const std::string& text);
  void write_log(const std::string& text);
  void write_status(const std::string& text);
  // The screen status line of the calculation: the simulation, what the run
  // state is doing and text (none: null or empty), or text alone when given
  // without keep_prefix. It reaches the screen at most once per status
  // interval. models: the inverse models found so far. Returns 1.
  int print_status(int models, const char* text, bool keep_prefix);
  // Whether the status line is shown: the PRINT switch is on, outside the
  // reaction module, on a hub with a screen. Callers skip building a status
  // text otherwise.
  bool status_shown() const;
  // False when output and log text land nowhere: callers skip building it.
  bool text_shown() const;
  void echo_input_line(const std::string& text);
  int get_input_error_count() const;
  // Reads the next line into the engine's line buffers: -1 end of input,
  // 1 data, 2 empty (only when allowed), 3 keyword, 8 option.
  int read_input_line(const char* label, int allow_empty, int allow_eof,
                      int allow_keyword, int echo);
  int read_input_line_checked(const char* label, int allow_empty, int allow_eof,
                              int allow_keyword, int echo);
  // "Line n of file name begins with "word", which is no keyword", with the
  // keyword the word perhaps misspells: of the line last read.
  std::string no_keyword_line() const;
  // Names the lines of this read that look like misspelt keywords and were
  // not named yet, as errors or as warnings.
  void tell_keyword_suspects(bool as_errors);

  // Text services.
  void* space(void* array, int index, int& capacity, std::size_t element_size);
  void* free_if_set(void* block);
  static int equal_within(double a, double b, double eps);
  static double pow10_bounded(double x);

  // ---------------------------------------------------------------------
  // A database reset is the two together: the messages return to their
  // start (engine/instance/Kestrim.cpp), and the definitions, the simulation
  // state and the calculation scratch to their defaults, each with one
  // assignment (engine/setup/clean_up.cpp). The instance group is kept.
  void initialise_state();
  void engine_clean_up();

  // ---------------------------------------------------------------------
  // Order of calculations (engine/drivers/run_order.cpp).
  void start_engine();
  int run_engine_initialise();
  int read_database_and_tidy();
  int report_run_end();
  // The calculations of a simulation, in the order the run loop calls them.
  int tidy_after_read();
  // The initial calculations and batch reactions are declared with the
  // calculation drivers below.
  void run_inverse_models();
  int run_advection();
  int run_transport();
  void run_cells_block();
  // Builds the entities of the pending *_MIX definitions, stores them with
  // their ranges and empties the pending maps (engine/drivers/
  // entity_copies.cpp); carries out the COPY requests of the simulation and
  // empties them (the same file); empties the entity maps as the DELETE
  // blocks of the simulation asked, then forgets the request
  // (engine/input/entity_requests.cpp). The last two return 1.
  void apply_entity_mixes();
  int copy_keyword_entities();
  int apply_delete_request();
  // Headings of the printed output, written only while PRINT -headings is on.
  void print_message_heading(const std::string& text, int framed);
  void write_centered_heading(const std::string& text);

  // ---------------------------------------------------------------------
  // Calculation drivers (engine/drivers/): the initial calculations of
  // solutions, exchangers, surfaces and gas phases (initial_calculations.cpp),
  // batch reactions on working copies (batch_reactions.cpp), the saving of a
  // solved model into entities (saved_results.cpp), the reaction step of one
  // cell with the selections of its reactants (reaction_step.cpp) and the
  // retries of a failed equilibrium (retry_ladder.cpp).
  void run_initial_solutions(int print_results);
  void run_initial_exchangers(int print_results);
  void run_initial_surfaces(int print_results);
  void run_initial_gas_phases(int print_results);
  // Sets the run state of an initial calculation and forgets the entities
  // of the last calculation.
  void begin_initial_calculation(int state);
  // Prepares, guesses and solves the model of the solution in use; ok and
  // verified receive the solver's and the final test's results.
  int solve_initial_model(const cxxSolution& solution, int& ok, int& verified);
  // The values of the last calculation that the printed and selected
  // output read.
  void record_calculation_results();

  void run_batch_reactions();
  // Looks up the entities in use; 0 when there is nothing to react.
  int resolve_use_for_reaction();
  // Copies every entity in use to number n and saves the results there.
  void copy_use_to_number(int n);
  // Number of steps of a batch reaction: the most of the reaction, the
  // kinetics and the temperature and pressure schedules in use.
  int batch_step_count() const;
  // Reacts the reactants in use in count steps on working copies numbered
  // -2 and saves the last step's results under the SAVE numbers; with
  // kinetics, a time_step other than runner::not_given is split over the
  // steps, otherwise the kinetics entity's own steps apply.
  void react_working_copies(int count, double time_step);
  // Clears the entity references of every selection but the solution's.
  void clear_use_references();
  // The amounts of a cell's reactants at the start of a step; in a transport run
  // with interlayer diffusion, a seed exchanger for a cell without one.
  void init_cell(int cell);

  // Saving (the step totals also save the solution, exchanger and surface
  // under -1: save_solution, save_exchange_number and save_surface_number
  // are declared with them).
  // from_solution: a solution that holds exactly what saving the solution
  // would give, copied instead (0: none).
  int save_calculation_results(int from_solution = 0);
  // What saving unchanged results a second time changes: the selection of
  // the saved kinds (the saved entities themselves would come out the same).
  void release_saved_selections();
  int save_exchange(int n);
  // The masters whose totals and activities a saved solution holds, in the
  // order of their element names.
  const std::vector<const master_record*>& aqueous_masters();
  // "Exchange assemblage after simulation n." for the current simulation.
  const std::string& saved_exchange_description();
  int save_surface(int n);
  int save_gas_phase(int n);
  int save_pp_assemblage(int n);
  int save_ss_assemblage(int n);
  // Appends to the element-count list the elements of the species of a
  // site's master species times their moles; charge receives their charge.
  void sum_site_species(const species_record* master_species, double& charge);

  // The reaction step of cell n over interval seconds.
  void react_cell_step(int n, double interval, int reaction_mode, double step_fraction);
  // The kinetic path of a reaction step: cell n's kinetics integrated over
  // interval seconds; the last equilibrium is saved under save_number.
  void integrate_step_kinetics(int n, double interval, int reaction_mode, int save_number,
                               double step_fraction);
  int set_use_reaction(int n, int reaction_mode, int use_kinetics);
  int set_use_advection(int n, int reaction_mode, int use_kinetics, int save_number);
  int set_use_transport(int n, int reaction_mode, int use_kinetics, int save_number);
  // The reactants numbered n in advection and transport, with their save
  // requests.
  void select_cell_reactants(int n, int use_kinetics);
  // The selection of the current run state (none before reactions).
  int select_for_run_state(int n, int reaction_mode, int use_kinetics, int save_number);
  // One equilibrium of a step with its retries: 1 solved, 3 negative
  // totals or a failure handed back to the stiff integration.
  int equilibrate_with_retries(int n, int reaction_mode, int use_kinetics, int save_number,
                               double step_fraction);
  // One try with the settings given: step totals, model and solve; the
  // solver's result.
  int solve_selected_reactants(double step_fraction, const SolveSettings& settings);
  // The last equilibrium of cell n solved on for its totals changed by the
  // element moles of reaction (a kinetic reaction as built), with its model
  // and from where it converged: the equilibrium of the changed totals
  // without a new set-up (the exchanger re-partitioned by the solve),
  // selected, summed and recorded as the equilibrium of the step after the
  // change leaves it. Only for a water whose set-up the change alters in
  // its totals alone (no equilibrium phases, gas phase, solid solutions or
  // surface; outside a transport run, whose cells take their heat again at
  // every set-up). 1 solved; 0 where an element of the reaction has no
  // balance of its own in the model or a total would fall to the minimum
  // or below (the model untouched); -1 where the solve failed (the model
  // then holds no result).
  int solve_again_with_reaction(int n, const cxxNameCoef& reaction);
  // Rung k (1 to 13) of the retries: changes the settings of the try, which
  // start as saved, and the solver switches of the try, and reports the
  // rung; 0 when the rung does not apply to this calculation.
  int apply_retry_rung(int k, const SolveSettings& saved, SolveSettings& settings,
                       bool has_pp_assemblage);
  // Writes the reactants, prints the model and stops the run.
  void report_unsolved_equilibrium();
  // The reactants of a reaction step of cell n (its working entities) that
  // are in use, with the solutions of its mix.
  void reactants_of_cell_to_storage_bin(cxxStorageBin& bin, int n);

  // ---------------------------------------------------------------------
  // ADVECTION and TRANSPORT: the readers (engine/input/transport_readers.cpp),
  // the advection run (engine/drivers/advection.cpp), the transport run
  // (transport_run.cpp), its mixing, heat and stagnant cells
  // (transport_mixing.cpp), its output and dump file (transport_output.cpp)
  // and multicomponent diffusion (diffusion_species.cpp,
  // diffusion_explicit.cpp, diffusion_implicit.cpp). Cell numbers: 0 and
  // cells + 1 are the boundary cells, the stagnant cell of layer k beside
  // mobile cell j is k x cells + j + 1.
  int read_advection_block();
  int read_transport_block();
  // Appends the numbers of a text ("4*0.5" repeats 0.5 four times); 0 at the
  // first token that is malformed.
  int read_step_list(const char* text, std::vector<double>& list);
  // Start values of count cell records from first on.
  void transport_cell_defaults(std::size_t first, std::size_t count, double porosity);
  // Empties the work tables of a transport run (also when a stop ends it).
  void release_transport_work();
  void transport_status(int shift, int mix_run, int cell);
  // Stops the run when the input has errors.
  void transport_input_errors();
  // Mix run d of shift s (before or after the shift), and the shift.
  void transport_mix_run(int s, int d, bool second_half);
  void transport_shift(int s);
  void print_stagnant_cells(bool set_current);
  // Heat conduction runs, with the mobile cells equilibrated afterwards.
  void heat_runs();
  void book_implicit_additions();
  void add_balance_addition(const std::string& name, double moles);
  // Mix runs per shift; stops the run beyond the program's limit.
  void stop_mix_run_limit(double shown);
  int checked_mix_runs(double runs);
  int compute_mixing_factors();
  int compute_heat_mixing_factors(int m);
  void conduct_heat(int count);
  // The mixes of a mobile cell and its stagnant cell for a first-order
  // exchange over dt seconds.
  void build_stagnant_exchange_mixes(double dt);
  void exchange_stagnant_cell(int i, double dt, bool last, double fraction);
  // Mobile surfaces (surface_transport.cpp): sites with a positive
  // coefficient move with the shifts and diffuse in the mix runs.
  // first x first_factor + (the part of second for plane) x second_factor,
  // the plane's sites given coefficient dw.
  cxxSurface sum_surface(const cxxSurface* first, double first_factor, const cxxSurface& second,
                         const std::string& plane, double second_factor, double dw);
  // The mobile sites of source numbered cell, with the immobile sites of
  // the surface numbered cell; with remove the source keeps only its
  // immobile sites.
  cxxSurface extract_mobile_surface(const cxxSurface& source, int cell, bool remove);
  // A surface of the first plane's sites only (the others at 0).
  cxxSurface first_plane_template(const cxxSurface& surface);
  double surface_viscosity_factor() const;
  void write_changed_surfaces(std::map<int, cxxSurface>& changed);
  int diffuse_surface_mobile(double dt);
  int diffuse_surface_stagnant(int cell);
  void shift_mobile_surfaces();
  // Printed and selected output of a cell when due; CHANGE_SURF requests.
  void print_punch_cell(int cell, bool already_calculated);
  int apply_surface_change(const char* name, double fraction, const char* new_name, double new_dw,
                           int cell);
  void dump_if_enabled();
  std::string transport_dump_text();
  void write_transport_dump();
  // Multicomponent diffusion.
  int collect_diffusing_species(int cell, int reference);
  void align_implicit_species(int cell, int reference);
  // MCD_JTOT (which 1) and MCD_JCONC (which 2) of a species at the current
  // cell.
  double get_cell_species_diffusion(const char* name, int which);
  void combine_pair_conductance(int first, int second, int k, double b, double c, double d,
                                double e, double f, double g, int stagnant_mode);
  double compute_pair_fluxes(int first, int second, double mixing_factor, double time_step,
                             int stagnant_mode);
  // The diffuse layers of a pair whose cells hold w1 and w2 kg free water.
  pair_layer_water pair_diffuse_layers(int first, int second, double w1, double w2) const;
  // The diffuse-layer sums d (first cell) and e (second cell) of a species
  // of charge z with the enrichment factors r1 and r2 of its two entries;
  // one_sided: -1 present in the first cell only, 1 in the second only, 0 in
  // both.
  static void pair_layer_sums(const pair_layer_water& layers, double z, double r1, double r2,
                              int one_sided, double& d, double& e);
  // The water a species is held in within a cell, its free water plus its
  // share of the cell's diffuse layers, per kg of free water: exactly 1
  // without a layer.
  double layer_storage_factor(int cell, const diffusing_species& entry) const;
  // Takes the amounts of a totals key out of a cell's Donnan layers and
  // returns their sum.
  double drain_diffuse_layer_entry(int cell, const std::string& key);
  // Takes up to amount of an element from each plane of a Donnan layer;
  // returns the sum taken.
  static double take_from_diffuse_layer(cxxSurface& surface, const char* element, double amount);
  // take_from_diffuse_layer for the surface of a cell whose share of layer
  // water exceeds share.
  double top_up_from_diffuse_layer(int cell, double share, const char* element, double amount);
  int split_fluxes_to_elements(const std::vector<species_flux>& fluxes, int count, int cell,
                               int stagnant_mode);
  // Adds moles to the first totals entry of an element (any valence state),
  // or to a new entry of its name.
  static void add_to_element_entry(cxxNameCoef& totals, const char* element, double moles);
  void repair_negative_totals(int cell);
  void solve_column_potentials();
  void multi_diffusion(double time_step, int mobile_cell, int stagnant_mode);
  void apply_pair_transfer(int first, int second, int stagnant_mode);
  // Interlayer diffusion (diffusion_interlayer.cpp): the entry of an
  // exchange species of X in a cell's record; the seed exchanger of a cell
  // without one; the interlayer values and factors of a pair (W1, W2 the
  // waters of its cells, m_prime the converted stagnant mixing factor); an
  // interlayer species of the pair; its charge-balanced fluxes, of which the
  // exchangers take their shares (1 when computed).
  void collect_interlayer_species(int cell, const species_list_entry& listed, double f_il,
                                  bool& reference_done);
  void seed_interlayer_exchanger(int cell);
  interlayer_pair prepare_interlayer_pair(int first, int second, double W1, double W2,
                                          double m_prime, int stagnant_mode);
  void add_interlayer_entry(int first, const diffusing_species* e1, const diffusing_species* e2,
                            double scale);
  int interlayer_pair_fluxes(int first, int second, double time_step, int stagnant_mode,
                             const interlayer_pair& pair);
  void exchanger_takes_share(int cell, double share, bool outflow);
  // Removes every totals entry of an element and returns their sum.
  static double take_element_from_solution(cxxSolution& solution, const char* element);
  void solve_implicit_diffusion(double time_step, int stagnant_layers);
  void transfer_implicit_elements(int s0, int e, int L, double F0);
  void correct_implicit_boundaries(const char* name, std::size_t index);

  // Isotopes of a calculation (engine/drivers/isotope_calculations.cpp):
  // the moles of every isotope of an initial solution from its isotope
  // values; the moles of the isotopes of one element whose total is total
  // moles, false when that total is not positive; and, after every
  // equilibrium, the isotope ratios and alphas, with every calculated value
  // made due again.
  void set_initial_isotope_moles(cxxSolution& solution);
  bool calculate_isotope_moles(const element_record* element, cxxSolution& solution, double total);
  void calc_isotope_ratios_and_alphas();

  // Inverse modelling (engine/drivers/): the driver, the slopes of the
  // alkalinity and the matrix of a definition (inverse_setup.cpp), its
  // isotopes (inverse_isotopes.cpp), the search for models with their
  // ranges (inverse_search.cpp), the printed and punched models
  // (inverse_output.cpp) and the korvent export (korvent_export.cpp).
  // Masks hold bit p for phase p and bit np + s for solution s.
  void show_inverse_status(const inverse_record& record, int models);
  // Every master's total set to the solution's total of its name.
  void load_inverse_solution_totals(const cxxSolution& solution);
  // Solution n, or an error with stop formatted with message and n.
  cxxSolution& inverse_solution(int n, const char* message);
  void make_shifted_solution(inverse_record& record, std::size_t index, int scratch,
                            double c4_shift, double ph_factor, double c4_factor);
  int compute_alkalinity_derivatives(inverse_record& record);
  void name_optimize_rows(inverse_record& record);
  // Stops with "Stopping because of input errors." after input errors.
  void stop_on_input_errors();
  void setup_inverse(inverse_record& record);
  bool build_isotope_unknowns(inverse_record& record);
  void check_isotope_inputs(inverse_record& record);
  int add_isotope_balance_row(inverse_record& record, std::size_t row, std::size_t i);
  int add_phase_isotope_rows(inverse_record& record);
  bool inverse_text_shown() const;
  void print_mask_bits(std::uint64_t mask, int n);
  int advance_phase_combination(inverse_record& record, bool first, int size);
  // Copies the k + l + m rows of source into target keeping the columns of
  // the mask and the rows that still hold a value; the counts and the sign
  // codes follow, the maps of the work state record the kept columns and
  // rows. Source and target may be the same.
  int shrink_matrix(inverse_record& record, std::vector<double>& source,
                    std::vector<double>& target, int& k, int& l, int& m, int& n,
                    std::uint64_t mask, std::vector<double>& codes);
  // The optimiser on the work matrix; returns kode.
  int call_inverse_cl1(int k, int l, int m, int n, int iterations, double& error);
  void write_inverse_debug_system(int k, int l, int m, int n);
  int solve_masked_model(inverse_record& record, std::uint64_t mask);
  std::uint64_t mask_of_solution(const inverse_record& record) const;
  std::uint64_t find_minimal_model(inverse_record& record, std::uint64_t mask);
  bool check_solution_balances(inverse_record& record);
  int post_mortem_report(inverse_record& record);
  int inverse_range(inverse_record& record, std::uint64_t mask);
  // Ranges (when asked for) and the printed block of a model.
  void report_inverse_model(inverse_record& record, std::uint64_t mask);
  void search_models(inverse_record& record);
  // Approximate saturation index of a phase in a solution at the final
  // solution's temperature and pressure; NaN when the solution lacks an
  // activity of the phase's reaction.
  double inverse_phase_si(const phase_record& phase, const cxxSolution& solution,
                          const cxxSolution& final_solution);
  int print_inverse_model(inverse_record& record);
  void punch_inverse_headings(inverse_record& record);
  void punch_inverse_model(inverse_record& record);
  // Adds name to the index file at path unless it is listed there.
  int open_korvent_model(const char* path, const std::string& name);
  void write_lon_file(inverse_record& record);
  void open_pat_file(inverse_record& record);
  void define_molal_solution(int from, int to);
  void write_pat_model(inverse_record& record);

  // ---------------------------------------------------------------------
  // Keyword dispatch and options (engine/input/dispatch.cpp, options.cpp).
  int dispatch_keywords();
  // A line of no keyword where a keyword belongs: an input error naming the
  // line; the lines after it are read (label) and passed over up to the
  // next keyword or the end of the input.
  void skip_unknown_input(const char* label);
  // What every read of input starts with: the counts, selections, SAVE,
  // mix, COPY and DELETE requests of the previous read cleared.
  void start_input_read();
  // The read of one simulation made of a RUN_CELLS block with the given
  // settings and END, without input text: the settings, keyword counts,
  // current line and echo are what reading the block's text as the reaction
  // module writes it leaves.
  void read_run_cells_settings(const runner& settings);
  int sync_parser_line(CParser& parser);
  // Block readers; each returns the type of the line that ended its block.
  int read_solution_master_species_block();
  int read_exchange_master_species_block();
  int read_surface_master_species_block();
  int read_solution_species_block();
  int read_exchange_species_block();
  int read_surface_species_block();
  int read_phases_block();
  int read_named_expressions_block();
  int read_llnl_parameters_block();
  int read_title_block();
  int read_selected_output_block();
  int read_rates_block();
  int read_user_print_block();
  int read_user_punch_block();
  int read_solution();
  int read_equilibrium_phases_block();
  int read_gas_phase_block();
  int read_solid_solutions_block();
  int read_kinetics_block();
  int read_reaction_block();
  int read_reaction_temperature_block();
  int read_reaction_pressure_block();
  int read_mix_block();
  int read_entity_mix_block(std::map<int, cxxMix>& mixes);
  int read_use_line();
  int read_save_line();
  int read_copy();
  int read_knobs_block();
  int read_print_block();
  int read_delete_block();
  int read_dump_block();
  int read_run_cells_block();
  int read_exchange_block();
  int read_surface_block();
  // Isotopes, calculated values, SOLUTION_SPREAD and INVERSE_MODELING
  // (engine/input/isotope_readers.cpp, solution_spread.cpp,
  // inverse_reader.cpp).
  int read_isotopes_block();
  int read_isotope_ratios_block();
  int read_isotope_alphas_block();
  int read_calculate_values_block();
  int read_solution_spread();
  // One data row of a SOLUTION_SPREAD table into a solution; 0 when a faulty
  // isotope column abandoned the row.
  int spread_row_to_solution(const spread_row& heading, const spread_row* units,
                             const spread_row& row, const spread_defaults& defaults);
  int read_inverse_modeling_block();
  void read_inverse_balance_line(inverse_record& record, const char* text);
  void read_inverse_isotope_line(inverse_record& record, const char* text);
  void read_inverse_phase_line(inverse_record& record, const char* text);
  // The raw and modify blocks (engine/input/raw_blocks.cpp). For a *_RAW or
  // *_MODIFY keyword reads its block into the entities of its kind and
  // returns true; false for any other keyword.
  bool read_raw_or_modify_block(int keyword);
  // A raw block defines entity n_user of entities and copies it to the rest
  // of its number range, marking the range in defined; a block with a fault
  // is not stored and marks nothing. Returns the line sync's result.
  template <class T>
  int read_entity_raw(std::map<int, T>& entities, std::set<int>& defined, bool check);
  // A modify block changes the values it gives of the stored entity n_user
  // and marks n_user; a block with a fault leaves the entity as it was.
  template <class T>
  int read_entity_modify(std::map<int, T>& entities, std::set<int>& defined);
  void set_block_echo(CParser& parser) const;
  // Gathers the current keyword line and the lines of its block into a
  // stream: -2 when a keyword line ended the block, -1 at the end of input;
  // places, when given, receives where each line of the stream was read.
  int read_block_to_stream(std::istringstream& block,
                           std::vector<std::string>* places = nullptr);
  // Writes the raw forms of the entities the dump settings select, then the
  // USE lines that leave the dumped state unused; empties the selection.
  void dump_entities(std::ostream& os);
  void write_dump_file();
  int get_option(const char* const* options, int count, const char*& next_char);
  bool find_option_index(const char* word, int& index, const char* const* options,
                         int count, int exact);
  int read_flag_token(const char* text, int default_value);
  void read_integer_list_with_ranges(const char*& cursor, int positive_only,
                                     std::vector<int>& values);
  void read_number_range_description(const char* line, int& n_user, int& n_user_end,
                                    std::string& description, int allow_negative);
  bool read_doubles_to_end(const char* cursor, std::vector<double>& values);
  bool read_integers_to_end(const char* cursor, std::vector<int>& values, int positive_only);
  bool read_true_false_list(const char* cursor, std::vector<bool>& values);

  // ---------------------------------------------------------------------
  // Model set-up: transfers between the engine and storage bins, COPY lists,
  // CHANGE_SURF requests and inverse records (engine/setup/transfers.cpp,
  // inverse_records.cpp); the clean-up is declared above.
  void storage_bin_to_engine(cxxStorageBin& bin);
  void storage_bin_cell_to_engine(cxxStorageBin& bin, int n);
  void engine_to_storage_bin(cxxStorageBin& bin);
  void engine_cell_to_storage_bin(cxxStorageBin& bin, int n);
  // Hands cell n (the entities of the seven cell kinds numbered n) to
  // target without copying them, replacing target's; every entity numbered
  // n leaves this engine, as a DELETE of the cell would remove it.
  void move_cell_to(Kestrim& target, int n);
  // The same between two sets of entities (an engine's, or a holder's).
  static void move_cell_between(Entities& from, Entities& to, int n);
  void engine_used_to_storage_bin(cxxStorageBin& bin);
  static int range_list_add(range_list& list, int source, int start, int end);
  static int range_list_clear(range_list& list);
  // Grows the request list to n entries (n above 1); the new last entry ends
  // the list. Returns the list.
  change_surf_request* change_surf_grow(int n);

  // The inverse-model definitions.
  inverse_record* new_inverse();
  inverse_record* find_inverse(int n, int& index);
  static int clear_inverse(inverse_record& record);
  int delete_inverse(int index);
  // Orders of inverse lists: entries by label ignoring case, then number;
  // isotopes of a phase by element name ignoring case, then isotope number.
  static int compare_inverse_entries(const inverse_entry& a, const inverse_entry& b);
  static int compare_inverse_isotopes(const inverse_isotope& a, const inverse_isotope& b);

  // ---------------------------------------------------------------------
  // Log K at temperature and pressure (engine/setup/log_k.cpp). Temperatures
  // in C unless named tk or kelvin; pressures in atm unless named pascal.
  double log_k_at_tp(const double* terms, double kelvin, double pascal) const;
  void species_molar_volumes(double t, double p);
  int update_all_log_k(double t, double p);
  // Log K of a phase at kelvin and p atm, through its reaction in the model,
  // else its own reaction; a given own_volume_change stands for the volume
  // change of its own reaction when the phase has no molar volume.
  double phase_log_k_at_tp(const phase_record& phase, double kelvin, double p,
                           const double* own_volume_change = nullptr);
  // Molar volume of an aqueous species at t, p and ionic strength mu from its
  // "vm" or Millero terms; false when it has neither.
  bool species_volume_at(const species_record& species, double t, double p, double mu,
                         double& volume) const;
  // Recomputes the parameters of a solid solution at tk.
  int describe_solid_solution(double tk, cxxSS& solid_solution, int print_switch);

  double calc_water_density(double t, double p);
  int calc_dielectric(double t, double p);
  // The temperature terms of pure water's properties at tc (C, within the
  // fits' range), computed where the last ones were of another temperature.
  LogKState::WaterTerms& water_terms_at(double tc);
  // Viscosity of pure water at temperature_k and the water density, and of
  // the solution from the viscosity terms of its species; returns the
  // solution's.
  double calc_water_viscosity();
  // A diffusion coefficient dw of a species at 25 C taken to kelvin by its
  // temperature factor exp(f / T - f / 298.15), f the second "dw" term; dw
  // itself when f is 0.
  static double dw_at_temperature(double dw, const species_record& species, double kelvin);
  // Molar volume of Cl- (cm3/mol) at the current state; 0 without Cl- or
  // without its volume terms.
  double cl_molar_volume();
  // The temperature the water functions use: t kept within 0 to 350 C, with
  // a warning, once per engine, on each side.
  double water_function_temperature(double t);
  bool llnl_model_in_force() const;
  double calc_rxn_master_sum(const reaction_record& reaction);
  double rxn_token_sum(const reaction_record& reaction, int skip_first) const;
  // The volume change of a species' reaction, as rxn_token_sum(reaction, 0)
  // gives it; sets `takes_part` where the species `noted` is in it.
  double rxn_volume_change(const reaction_record& reaction, const species_record* noted,
                           bool& takes_part) const;
  bool formula_gfw_cached(const char* formula, double& gfw);

  // ---------------------------------------------------------------------
  // Equilibrium solver: evaluation. The species distribution of the current
  // master activities (engine/solver/species_distribution.cpp), the
  // residuals and convergence tests of the equations (residuals.cpp), and
  // the sums and Jacobian of the model (jacobian.cpp). The iteration count
  // of the current solve and its switches (water switch, gas present,
  // unstable phases, failure) are those of the iteration state, the
  // pressure of its last step model.gas_iteration_pressure.
  // Master activities to species amounts: log molality of every model
  // species by mass action, moles, gas components and solid-solution
  // fractions. 0 when an aqueous molality exceeds 100 at an iteration >= 0
  // and allow_overflow is 0 (the caller revises the guesses), else 1.
  int calc_molalities(int allow_overflow);
  // Partial pressures, moles and fractions of the gases of the gas phase in
  // use. Returns 1.
  int update_gas_partial_pressures();
  // Mole fractions, log activity coefficients and their derivatives of the
  // end members of the solid solutions in use.
  void update_ss_mole_fractions();
  // The same for a nonideal binary solid solution (Guggenheim a0, a1).
  int binary_ss_activity(cxxSS& solid_solution);
  // The residual of every equation into the residual array and the last
  // column of the Jacobian; 2 when every equation meets its test, else 1.
  int compute_residuals();
  // The final tests after a solve, one message per equation that fails; 0
  // when a mass or alkalinity balance failed, else 1. May set
  // iteration_state.remove_unstable.
  int verify_convergence();
  // Calculated values of all equations from the summation lists.
  void mass_balance_sums();
  // The analytic Jacobian (all columns but the residual). Returns 1.
  int fill_jacobian();
  // Forward differences in place of the analytic Jacobian when the model
  // needs them (KNOBS numerical derivatives, a CD-MUSIC surface). Returns 0
  // where the solve failed (see numerical_jacobian), else 1.
  int finite_difference_jacobian();
  // How the water column of a forward-difference Jacobian perturbs the
  // mass of water: by a part of it (the column then scaled by the water
  // mass), the same with the water of a Donnan layer moved along, or by a
  // factor (a column per natural log of the water mass).
  enum class WaterDifference { part, part_with_donnan_layer, factor };
  // How an activity model's forward-difference Jacobian evaluates a point
  // and perturbs each kind of unknown: one constant set per model.
  struct DifferenceJacobian {
    // The activity coefficients before the molalities of every evaluation,
    // or null.
    void (*gammas_before_evaluation)(Kestrim&);
    // The activity coefficients after the ionic strength moved (and before
    // the Jacobian of a rebuilt model starts again), or null.
    int (*ionic_strength_gammas)(Kestrim&);
    // The model equations after the molalities of an evaluation while the
    // activity-coefficient unknowns take part, or null.
    int (*equations)(Kestrim&);
    WaterDifference water;
    // Whether pure phases have difference columns (else they keep the
    // analytic ones).
    bool pure_phase_columns;
    // The difference of a gas phase's total moles for its column.
    double (*gas_difference)(const Kestrim&, double total);
    // Whether solid-solution end members have difference columns.
    bool end_member_columns;
  };
  // Overwrites the Jacobian's columns by forward differences of the
  // residuals and leaves the model at its base point. A model rebuilt by an
  // evaluation starts the columns again once; a second rebuild fails the
  // solve (returns 0, iteration_state.solve_failed 1). Else returns 1.
  int numerical_jacobian(const DifferenceJacobian& how);
  // 1 when fixed-volume gas phases take numerical derivatives: KNOBS
  // numerical_fixed_volume, or the solver switched them on for a failing
  // gas phase in this calculation; else 0.
  int numerical_fixed_volume_on() const;
  // The surface in use with a diffuse layer (dl_type not 0), else null.
  cxxSurface* diffuse_layer_surface();
  // The amounts of the aqueous species in the diffuse layers of the surface's
  // planes, and their derivatives.
  void distribute_layer_amounts(cxxSurface& surface);

  // ---------------------------------------------------------------------
  // Diffuse layers of a charged surface (engine/solver/diffuse_layer.cpp)
  // and the outer loop of a surface with one (surface_model.cpp). The
  // surface model solves with the KNOBS settings or those given: 1
  // converged, 0 when a solve failed; an excess that does not converge
  // stops the run.
  int surface_model();
  int surface_model(const SolveSettings& settings);
  // Whether the layers are traced (KNOBS debug_diffuse_layer, or the last
  // passes of a layer that does not converge).
  bool layer_debug() const {
    return iteration_state.settings.debug_diffuse_layer != 0 || layers.trace != 0;
  }
  // The position of a plane of the surface in use among its planes.
  std::size_t plane_position(const cxxSurfaceCharge& plane) const;
  // The table of the species' layer amounts, built for the model; the entry
  // of a species and plane.
  void build_layer_table();
  species_dl_entry& layer_entry(const species_record& species, std::size_t plane);
  // The Debye length at the ionic strength (at least 1e-8), m.
  double debye_length_m() const;
  // The water of the layers: thickness, each plane's water, and the bulk
  // or total water.
  void calc_dl_thickness();
  // Sum of moles x z x enrichment of the aqueous species by charge.
  void layer_charge_groups(bool with_zero);
  // sqrt(8000 eps_r eps_0 R T mu): surface charge per area and sinh.
  double donnan_factor() const;
  // ln10 x la of the plane's potential (the third plane's, halved, on a
  // CD-MUSIC surface).
  double plane_potential_term(const unknown_record& plane_unknown) const;
  void write_g_rows(const cxxSurfaceCharge& plane);
  // The Donnan layers: first values, and new ones (1 when none changed by
  // more than the convergence tolerance); the average potential of a layer
  // for a surface charge (dimensionless).
  void donnan_init_surfaces();
  int donnan_all_surfaces();
  double calc_psi_avg(const cxxSurfaceCharge& plane, double surface_charge);
  // The integrated layers: first values, and new ones (1 when converged);
  // the integrand and its integration.
  double g_alpha_constant() const;
  void initial_g_estimates();
  int calc_all_g();
  double g_function(double x);
  double qromb_midpnt(const cxxSurfaceCharge& plane, double a, double b);
  double midpoint_refine(double a, double b, int n);
  double polint(const double* xa, const double* ya, int n, double x, double& dy);
  // The element totals of a plane's layer into the element-count list.
  void save_surface_charge_dl(const cxxSurfaceCharge& plane);
  // The surface charge plane of a charge unknown, or null.
  cxxSurfaceCharge* plane_of(const unknown_record& unknown);

  // ---------------------------------------------------------------------
  // Equilibrium solver (engine/solver/): the constrained L1 optimiser of the
  // Newton steps and of inverse modelling (cl1.cpp), the activity
  // coefficients of the ion-association model (activity_coefficients.cpp)
  // and the element totals of kinetic reactants (kinetics_totals.cpp).
  // The optimiser with the engine's scratch vectors (cl1.h); an optimum that
  // fails the roundoff check is reported in the output unless report_roundoff
  // is false. With extended_precision the iterations run in quadruple
  // precision (inverse modelling with -multiple_precision). Returns 0.
  int cl1(int k, int l, int m, int n, int column_capacity, int row_stride,
          std::span<double> tableau, int& kode, double tolerance, int& iter,
          std::span<double> solution, std::span<double> residuals, double& error,
          std::span<double> cost_rows, std::span<int> bound_flags, std::span<int> ratio_rows,
          int check_roundoff, bool extended_precision = false, bool report_roundoff = true);
  // log_gamma and its slope (dgamma) of every model species at ionic
  // strength mu (1e-10 when mu <= 0), after log K is brought to the current
  // temperature and pressure, by the model in force: calc_gammas hands over
  // to the model's step, ion_association_gammas is the ion-association
  // model's. Returns 1.
  int calc_gammas(double mu);
  int ion_association_gammas(double mu);
  // The equivalent-fraction correction of an exchange species' log_gamma,
  // damped by its previous fraction (equiv_fraction). Returns 0.
  int calc_exchange_gamma(const species_record& species);
  // Moles of the exchanger or surface site type of a master species.
  double site_unknown_total(const master_record& master) const;
  // The same for the exchanger or site type (kind) of an exchange or
  // surface species, also kept in the species record.
  double site_total_of_species(const species_record& species, int kind);
  // The element totals a kinetics entity can add to a solution, from the
  // formulas or phases of its reactants, into its totals. Returns 1.
  int kinetics_element_totals(cxxKinetics& kinetics);

  // ---------------------------------------------------------------------
  // Equilibrium solver: iteration (engine/solver/): the Newton iteration
  // of a model (equilibrium.cpp), the starting guesses and their revision
  // (guesses.cpp), the constrained step (constrained_step.cpp), the step's
  // application with its limits (apply_step.cpp) and the presence of the
  // gas phase and of solid solutions (phase_presence.cpp).
  // Log activities of species that are absent, and log molality of every
  // species before the first guess: estimates that the solver revises.
  static constexpr double absent_log_activity = -30.0;
  // Log activity of the master species of an element that only a reactant
  // of no mass holds (the water and every other reactant lack it): far
  // below any absent species, so that no phase of the element can appear
  // saturated.
  static constexpr double missing_element_log_activity = -9999.999;
  static constexpr double initial_log_molality = -30.0;

  // Brings the prepared model to equilibrium with the KNOBS settings, or
  // with the settings given; 1 converged, 0 failed (iteration_state.
  // solve_failed is then 1).
  int solve_equilibrium();
  int solve_equilibrium(const SolveSettings& settings);
  // The outcome of an activity model's test of a converged point: settled,
  // moved (the iteration resumes), or failed (the solve failed).
  enum class GammaTest { settled, moved, failed };
  // The steps of the equilibrium iteration that belong to the activity
  // model: one constant set per model (engine/solver/
  // activity_model_steps.cpp), chosen from the model in force by
  // activity_steps(). The Newton loop calls them and tests no model itself.
  struct ActivityModelSteps {
    // The debug switch of the iteration at its start and end.
    int (*debug_model)(const Kestrim&);
    // Counters and switches of the model at the start of a solve.
    void (*start)(Kestrim&);
    // log gamma of the model species at ionic strength mu (calc_gammas).
    int (*gammas)(Kestrim&, double mu);
    // Moves pe to the root of the electron balance before a Newton step
    // that could not follow it; true when it moved.
    bool (*move_pe)(Kestrim&);
    // The Jacobian at the current point; false when the solve failed while
    // it was built.
    bool (*jacobian)(Kestrim&);
    // The activity coefficients after a Newton step.
    void (*step_gammas)(Kestrim&);
    // The revision of guesses after an overflow, and the starting values
    // of a solve (estimate 1 also estimates the masters' log activities).
    int (*revise_guesses)(Kestrim&);
    int (*initial_guesses)(Kestrim&, int estimate);
    // After a Newton step: the water of diffuse layers tied to phases
    // (layer_water) follows the phases.
    void (*follow_layers)(Kestrim&, bool layer_water);
    // After a change of basis rebuilt the model.
    void (*after_rebuild)(Kestrim&, bool layer_water);
    // The test of a converged point.
    GammaTest (*gamma_test)(Kestrim&);
    // The closing iteration counts of the log.
    void (*iteration_summary)(Kestrim&);

    // Which equations take part in the iteration, and how.
    // The residual of the water-activity equation from the activity of
    // water aw and the equation's sum.
    double (*water_activity_residual)(const Kestrim&, double aw, double sum);
    // Whether the water-activity equation is verified with the others when
    // a solve ends (a specific-ion model tests it in its gamma test).
    bool verifies_water_activity;
    // Whether a solve takes at least one Newton step even from a start
    // that has converged.
    bool takes_one_step;
    // Whether the hydrogen balance stays out of the iteration.
    bool (*hydrogen_balance_off)(const Kestrim&);
    // Zeroes the Jacobian rows and columns of the equations that take no
    // part in this iteration, before the constrained step.
    void (*zero_idle_equations)(Kestrim&);
    // The number of last columns (activity-coefficient unknowns) that the
    // constrained step leaves out.
    long long (*idle_columns)(const Kestrim&);
    // Whether phases, gases and solid solutions may take at most half the
    // water's oxygen in one step.
    bool halves_oxygen_step;
    // Whether a step of the water activity is held to +0.05 and -0.03
    // rather than to the general limit.
    bool small_water_activity_steps;
    // Whether the diffuse layers take their Donnan composition whenever the
    // species are distributed.
    bool donnan_every_distribution;
    // Whether a fixed-volume gas phase whose volume cannot be found switches
    // to numerical derivatives at once and without a warning.
    bool gas_volume_numerical_at_once;
    // The model's A-phi at tk kelvin, given the Debye-Hueckel value.
    void (*set_aphi)(Kestrim&, double tk, double debye_huckel_aphi);
    // Whether the aqueous parameters of an LLNL model may be in force.
    bool takes_llnl_parameters;

    // What the model asks of the model's set-up, the drivers and the
    // queries.
    // Whether the activity coefficients of the aqueous species are Newton
    // unknowns: the model has room for them, builds no species terms of the
    // analytic Jacobian, and a solution carries them from one calculation
    // to the next.
    bool gammas_are_unknowns;
    // Links the model's parameters to the species after a read. Returns 1.
    int (*link_parameters)(Kestrim&);
    // The model's parameters at the model's temperature, at the end of
    // every model preparation.
    void (*temperature_parameters)(Kestrim&);
    // Whether the model warns that it was not tested with the water of
    // diffuse layers.
    bool warns_of_diffuse_layer;
    // Whether the activity coefficients of the results are on the MacInnes
    // scale.
    bool (*macinnes_scale)(const Kestrim&);
    // The settings of the first try of a calculation that may be retried.
    void (*first_try)(Kestrim&, SolveSettings& settings);
    // Whether the retries may rescale phase columns, raise the column
    // floor, skip the optimization or add positive-total rows.
    bool all_retry_rungs;
    // Whether the results have an osmotic coefficient and a count of gamma
    // iterations.
    bool has_osmotic_coefficient;
    // Whether the species block heads the activity coefficients with their
    // scale (MacInnes or unscaled).
    bool shows_activity_scale;
  };
  // The steps of the model in force, and those of a model (for results
  // that name the model they were computed with).
  // The solver asks for them many times per iteration, so the lookup is a
  // table read inline.
  const ActivityModelSteps& activity_steps() const {
    return *steps_by_model[static_cast<int>(aqueous.activity_model)];
  }
  static const ActivityModelSteps& activity_steps_of(ActivityModel model) {
    return *steps_by_model[static_cast<int>(model)];
  }
  // The steps of each model, in the order of ActivityModel's values.
  static const ActivityModelSteps* const steps_by_model[3];
  // Counts one Newton iteration of the solve under way, switching the
  // model's debug output to the log near the limit; false, with the warning
  // and the solve failed, once the iteration limit is passed.
  bool count_iteration();
  // Adds the moles of precipitate-only phases set aside during a solve back
  // to their unknowns.
  void restore_held_phases();
  // Starting values from the solution in use; estimate 1 also estimates the
  // log activities of the masters from their totals. set_initial_guesses
  // hands over to the step of the model in force; the second is the
  // ion-association model's. Return 1.
  int set_initial_guesses(int estimate);
  int ion_association_initial_guesses(int estimate);
  void take_solution_starting_state();
  void first_activity_guesses();
  // Shifts the masters' log activities until the calculated totals are
  // within a loose band of the targets. Returns 1.
  int revise_guesses();
  // How a revision of guesses moves the masters' log activities: the
  // ion-association model's quick one, the specific-ion models' slower one.
  struct GuessRevision {
    // Passes before only overshoots are corrected, and before the revision
    // gives up.
    int strict_passes;
    int relaxed_passes;
    // A calculated total between low and high times its target is close
    // enough (high is 1.5 for alkalinity); one below low moves its master
    // by 0.3 of the log ratio, one above by all of it.
    double low;
    double balance_high;
    // The rise of the log activity of a master whose species give no total.
    double rise_without_sum;
    // Whether relaxed passes also leave the balances that undershoot alone
    // (they always leave an undershooting alkalinity).
    bool relaxed_balances;
    // Whether the log ratio of a balance whose target or sum lies beyond
    // 1e101 or below 1e-101 is taken as a difference of logarithms, capped.
    bool capped_ratio;
  };
  // The ion-association model's revision: few passes, a wide band below the
  // target, a large rise of a master whose species give nothing.
  static constexpr GuessRevision ion_association_revision{
      .strict_passes = 10,
      .relaxed_passes = 20,
      .low = 1e-5,
      .balance_high = 1.5,
      .rise_without_sum = 5.0,
      .relaxed_balances = true,
      .capped_ratio = true,
  };
  // The specific-ion models' revision: many passes, a narrow band around the
  // target, a small rise.
  static constexpr GuessRevision specific_ion_revision{
      .strict_passes = 100,
      .relaxed_passes = 200,
      .low = 0.5,
      .balance_high = 2.0,
      .rise_without_sum = 0.3010299956639812,  // log10(2)
      .relaxed_balances = false,
      .capped_ratio = false,
  };
  // The passes of a revision; name is the routine's in the log's count of
  // passes. False when the revision gave up, true when it settled.
  bool revise_log_activities(const GuessRevision& rule, const char* name);
  // Solution totals (pH, pe, H, O, charge, alkalinity, carbon) and the
  // master totals from the species amounts.
  void calc_sum_species();
  // Brings the masters of every converged mass balance to the balance's
  // total (after calc_sum_species has summed the species).
  void hold_balance_totals();
  // Keeps the water's H and O at their converged balances' totals, less the
  // H and O that exchange and surface species hold.
  void hold_water_totals(double bound_hydrogen, double bound_oxygen);
  // The Newton step as a constrained L1 problem solved by cl1: 1 optimal,
  // 0 infeasible, 2 stopped on rounding errors or the iteration limit.
  int build_constrained_system(int with_signs);
  // Its steps (engine/solver/constrained_step.cpp): the step that removes
  // unstable phases (returns 1), the scaling of tiny columns, the objective,
  // equality and inequality rows, the columns of unknowns that cannot move,
  // the KNOBS scale of phase columns, and the solution of the rows by cl1
  // (returns cl1's code).
  int remove_unstable_phases();
  void scale_small_columns();
  void add_objective_rows(ConstrainedRows& rows, double sign);
  void add_equality_rows(ConstrainedRows& rows);
  void add_phase_inequality_rows(ConstrainedRows& rows);
  void zero_fixed_columns(ConstrainedRows& rows);
  void add_gas_and_end_member_rows(ConstrainedRows& rows);
  void add_positive_total_rows(ConstrainedRows& rows);
  void scale_phase_columns(ConstrainedRows& rows);
  int solve_constrained_rows(ConstrainedRows& rows);
  // Limits the step and applies it to the unknowns; 1 when the mass of
  // water fell below 1e-10 kg, else 0.
  int apply_newton_step();
  // Its steps (engine/solver/apply_step.cpp): the shortening factor of the
  // phase steps, the phase steps carried into the element changes, the
  // limits of the other steps, one unknown's update (1 when the water fell
  // below its limit) and the element totals' share of the phase transfers.
  double phase_step_factor();
  void scale_phase_transfers(double c);
  void limit_newton_steps();
  int apply_unknown_step(unknown_record& unknown);
  void add_phase_transfers();
  // The initial moles of a pure-phase unknown's component; 0 without one.
  static double pure_phase_initial_moles(const unknown_record& unknown);
  // The move of pe that restores the electron balance before a Newton step
  // (engine/solver/electron_balance.cpp), a step of the ion-association
  // model: true when log a(e-) was moved,
  // which happens only in a reaction model without a gas phase, surface or
  // redox phase, when the balance's residual is beyond the hydrogen
  // balance's tolerance and its root farther than one Newton step can move
  // pe. Its steps: the weighted residual of the balance (false when the
  // model has an equation the balance does not cover), the residual after a
  // move of log a(e-) with the other activities held, with its slope, and
  // the electron coefficient of a mass-action reaction.
  bool move_pe_to_electron_balance();
  bool electron_balance_weighted_residual(double& residual);
  double electron_balance_residual(double move, double* slope) const;
  double electron_coefficient(const reaction_record& reaction) const;
  // Presence of the gas phase and of the solid solutions in use.
  void gas_phase_active();
  void ss_phase_active();
  // Whether the water is supersaturated with respect to a solid solution
  // at the current activities: for an ideal one, its end members'
  // saturation ratios add up to more than 1; for a binary one, at the
  // composition in equilibrium with the water.
  bool ss_supersaturated(const cxxSS& solid_solution);
  // Whether an end member's solid solution is one the water is not
  // supersaturated with: it has no composition to reach and may dissolve
  // wholly in one step, like a pure phase.
  bool ss_dissolves_wholly(const unknown_record& end_member);
  // Residual whose root in [0, 1] is the composition x of a binary solid
  // solution with Guggenheim a0, a1, constants K0, K1 and ion activity
  // fractions f0, f1.
  static double ss_miscibility_residual(double x, double a0, double a1, double k0, double k1,
                                        double f0, double f1);

  // ---------------------------------------------------------------------
  // Database tidy of named expressions, species, phases and master species
  // (engine/setup/database_tidy.cpp).
  static void choose_log_k_form(const double* source, double* destination);
  int add_named_logk_terms(double* destination, const std::vector<named_coef>& list);
  // The named expression of a name, ignoring case; null after a counted error.
  named_logk_record* find_named_logk_reported(const char* name);
  int resolve_named_logk(named_logk_record& record, int depth);
  int finish_species_table();
  void finish_phase_table();
  int replace_phase_terms();
  void load_species_reaction(const species_record& species);
  // Rewrites the terms after the first of the scratch reaction in basis
  // species (primary master species, or also secondary ones), at most 20
  // replacements; 0 after an error.
  int reduce_scratch_reaction(bool secondary_basis, const char* failure_message);
  // The identity reaction of a master species into the scratch reaction.
  void scratch_rxn_identity(const species_record& species);

  // ---------------------------------------------------------------------
  // Steps of the tidy after a read (tidy_after_read, with the calculations
  // above; engine/setup/tidy_after_read.cpp), which complete what a read
  // changed.
  void set_read_flags();
  void sort_database_tables();
  void tidy_named_expressions();
  void link_master_isotopes();
  void check_isotope_definitions();
  void expand_kinetics_ranges();
  void forget_last_model();
  void check_basic_species();
  void clear_sum_species_cache();
  int finish_inverse_models();
  void finish_gas_phases();
  void finish_pp_assemblages();
  void finish_ss_assemblages();
  // a0, a1, ag0 and ag1 of a solid solution from the form of its parameters;
  // 0 after an error.
  int compute_guggenheim_parameters(cxxSS& solid_solution);
  // Newton solution of equal end-member activities in two phases whose mole
  // fractions of end member 1 are b and a; 1 when converged.
  int solve_miscibility_gap(double& b, double& a, double tolerance);
  // The spinodal polynomial of the solid solution being described.
  static double spinodal_function(double x, Kestrim& engine);
  int finish_solution_isotopes();
  // One solution's isotopes completed to one entry per valence state of
  // each element given (engine/setup/isotope_tidy.cpp); false after input
  // errors.
  bool complete_solution_isotopes(cxxSolution& solution);
  // The parameters of the Pitzer or the SIT model linked to the species
  // after a read (the model's link_parameters step). Return 1.
  int link_pitzer_parameters();
  int link_sit_parameters();

  // Exchangers and surfaces of a read (engine/setup/sorption_tidy.cpp): the
  // elements of plain exchangers, the completion of new surfaces, and the
  // exchangers and sites tied to equilibrium phases and kinetic reactants of
  // the same number, which take their amounts from them. Faults are counted
  // input errors; the last two return 1.
  void check_exchange_elements();
  void tidy_surface_sites();
  void relate_exchange_to_minerals();
  void relate_exchange_to_kinetics();
  int relate_surface_to_minerals();
  int relate_surface_to_kinetics();
  // The element of totals whose master species is of kind (exchange or
  // surface): the first one, or with first_only false the last one; null
  // when none. An element without a master species is a counted error.
  element_record* sorption_master_element(const cxxNameCoef& totals, int kind, bool first_only);
  // The element totals of a formula times multiplier (engine/input/
  // sorption_readers.cpp); charge receives the formula's charge. Leaves the
  // elements in the element-count list.
  cxxNameCoef formula_totals(const std::string& formula, double multiplier,
                             double* charge = nullptr);
  // The elements of a related exchanger or of the sites on a phase must be
  // part of the phase, those of sites on a kinetic reactant part of its
  // formula; faults are reported.
  void check_exchange_phase_stoichiometry(const cxxExchComp& comp, int n);
  void check_surface_phase_stoichiometry(const cxxSurface& surface, const cxxSurfaceComp& related,
                                         const phase_record& phase);
  void check_surface_rate_stoichiometry(const cxxSurface& surface, const cxxKinetics& kinetics);

  // Reports a line that the block of the named keyword cannot use: the
  // message and the line as read. An unknown option (option -3) was
  // reported and counted by get_option already; any other such line is one
  // more input error.
  void report_unknown_input(const char* keyword, int option);

  // ---------------------------------------------------------------------
  // Selected output (engine/output/punch_columns.cpp).
  // Links every definition's names to the tables and writes the heading line
  // of each definition whose headings are pending.
  void build_punch_columns();
  // Writes to the punch stream while selected output is switched on and a
  // definition is current.
  void write_punch_checked(const std::string& text);
  void flush_punch();
  // Asks the hub to open the punch stream of definition n_user; the stream,
  // when the hub opened one, is left in the hub's punch slot for the caller.
  bool open_output_stream(const std::string& file_name, int n_user);

  // ---------------------------------------------------------------------
  // Readers of the database keywords: master species, species, phases,
  // named expressions and the aqueous-model tables (engine/input/
  // master_species.cpp, species.cpp, phases.cpp, named_expressions.cpp).
  // Creates the surface-potential master species name, name + "b" and
  // name + "d" (kinds 7, 8, 9) that do not exist yet.
  void add_surface_potential_masters(const char* name);
  // Value readers of log K, delta H (stored in kJ/mol, the unit typed kept
  // in units), the six analytical-expression terms and the molar volume;
  // an "=" counts as white space. False or 0 after an input error.
  bool read_log_k_value(const char* text, double& out);
  // One number of an option (out is 0 without one, an input error with
  // message).
  bool read_option_number(const char* text, double& out, const char* message);
  bool read_delta_h(const char* text, double& out, int& units);
  int read_analytical_expression(const char* text, double* out);
  int read_molar_volume(const char* text, double* out, int& units);
  // Reads up to max numbers, one after another, until a text that is not a
  // number or a number that is not finite (an input error); returns how
  // many were read.
  int read_numbers(const char* text, double* out, int max);
  // Unit code of the first word of a text that is not a number: 0 "cm3",
  // 1 "dm3", 2 "m3"; -1 when there is none.
  static int molar_volume_unit_code(const char* text);
  // Factors to cm3 of those unit codes.
  static constexpr double molar_volume_factors[3] = {1.0, 1000.0, 1e6};
  // True when a number read from input is finite; otherwise an input error
  // naming the block's keyword and the number as typed (the first word of
  // typed).
  bool finite_input(double value, const std::string& typed);
  // Reads the lines of a block through get_option until a keyword (returns
  // keyword_line) or the end of the input (end_of_input). Unknown options
  // are reported as "Unknown input in <keyword> keyword."; every other line
  // goes to handle_line with get_option's result (the option index, -3 or
  // -4), which returns 0 to go on or a line type to end the block with.
  int read_block_lines(const std::vector<const char*>& options, const char* keyword,
                       const std::function<int(int option, const char* next)>& handle_line);
  // True when an option has a current item (species, expression) to act
  // on; otherwise reports the option and counts an input error.
  bool has_current_item(const void* item, const char* option_name);
  // Parts of the readers above.
  bool read_master_species_head(const char*& cursor, bool allow_electron,
                                const char* species_message, std::string& component,
                                std::string& species_name);
  master_record* store_master(const std::string& component, const std::string& species_name,
                              int kind);
  int read_master_species_lines(int kind);
  int read_species_lines(int kind);
  species_record* define_species_from_line(int kind);
  void read_aqueous_molar_volume(const char* text, species_record& species);
  phase_record* define_phase_from_lines(const std::string& name, int& line_type);
  void read_add_logk(const char* text, std::vector<named_coef>& list);
  void read_add_constant(const char* text, std::vector<named_coef>& list);

  // ---------------------------------------------------------------------
  // Entities read from input (engine/input: solution_reader.cpp,
  // reactant_readers.cpp, kinetics_reader.cpp, reaction_readers.cpp,
  // mix_readers.cpp, entity_requests.cpp), the solution tidy
  // (engine/setup/solution_tidy.cpp) and the copies and mixes of entities
  // (engine/drivers/entity_copies.cpp).

  // Reads number, range and description of the current keyword line into
  // entity. A malformed or too long range is an input error and leaves the
  // entity with its first number only; false then.
  bool read_entity_header(cxxNumKeyword& entity);
  // True when the range first..last (in either order) keeps to the rule of
  // counts and ranges (max_range_length); otherwise an input error naming
  // where and the range as written.
  bool range_length_allowed(std::string_view where, long long first, long long last);
  // The input error of a count or range word that breaks the rule of counts
  // and ranges, or whose numbers lie beyond int.
  void count_fault(std::string_view where, std::string_view word, long long least);
  // range_length_allowed for the number range of the current keyword line.
  bool entity_range_allowed(const cxxNumKeyword& entity);
  // True for a temperature of the input's range (above absolute zero,
  // -273.15 C, and at most highest_input_temperature_c); otherwise an input
  // error of the line.
  bool temperature_allowed(double celsius);
  // True for a finite value of at most largest in magnitude (a time, a
  // pressure: what, in unit); otherwise an input error of the line naming
  // the value (typed: the text it was read from, for a value not finite).
  bool input_within(double value, double largest, const char* what, const char* unit,
                    const std::string& typed);
  // Normal form of a concentration unit ("ppm" -> "mg/kgs"), rewritten in
  // place; with check also the rules for alkalinity, equivalents and the
  // reference of default_units. 1 when accepted, else 0.
  int normalise_units(std::string& units, bool alkalinity, bool check,
                      const std::string& default_units, bool print);
  // An isotope line ("13C -12.5 1.0") into the solution's isotopes; false
  // after an input error.
  bool read_solution_isotope(cxxSolution& solution, const char* cursor);
  void read_reaction_reactants_line(cxxReaction& reaction);
  int read_reaction_steps_line(cxxReaction& reaction);
  // Gives numbered solutions to the solutions waiting for a number and
  // checks the concentration lines of the solutions defined in this read
  // against the master species. Returns 1.
  int finish_solutions();

  // Copies of entities. A copy is complete and independent, with its own
  // number as number and range end.
  // Entity from copied to number to (created or replaced); the copy, or
  // null when there is no entity from.
  template <class T>
  static T* copy_entity_to(std::map<int, T>& entities, int from, int to);
  // Entity n copied to n+1 ... m; nothing for n >= m or without entity n.
  template <class T>
  static void copy_entity_to_range(std::map<int, T>& entities, int n, int m);
  static void copy_solution_range(std::map<int, cxxSolution>& map, int n, int last);
  static void copy_surface_range(std::map<int, cxxSurface>& map, int n, int last);
  static void copy_gas_phase_range(std::map<int, cxxGasPhase>& map, int n, int last);
  static void copy_kinetics_range(std::map<int, cxxKinetics>& map, int n, int last);
  static void copy_pp_assemblage_range(std::map<int, cxxPPassemblage>& map, int n, int last);
  static void copy_ss_assemblage_range(std::map<int, cxxSSassemblage>& map, int n, int last);
  static cxxMix* copy_mix_to(std::map<int, cxxMix>& map, int from, int to);
  static cxxReaction* copy_reaction_to(std::map<int, cxxReaction>& map, int from, int to);
  static cxxTemperature* copy_temperature_to(std::map<int, cxxTemperature>& map, int from, int to);
  static cxxPressure* copy_pressure_to(std::map<int, cxxPressure>& map, int from, int to);
  void apply_solution_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxSolution>& map);
  void apply_exchange_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxExchange>& map);
  void apply_gas_phase_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxGasPhase>& map);
  void apply_kinetics_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxKinetics>& map);
  void apply_pp_assemblage_mixes(std::map<int, cxxMix>& pending,
                                 std::map<int, cxxPPassemblage>& map);
  void apply_ss_assemblage_mixes(std::map<int, cxxMix>& pending,
                                 std::map<int, cxxSSassemblage>& map);
  void apply_surface_mixes(std::map<int, cxxMix>& pending, std::map<int, cxxSurface>& map);
  // Gives a solution a fresh, empty record of its input.
  void reset_initial_data(cxxSolution& solution);
  // Relation checks of exchangers and surfaces tied to kinetic reactants and
  // equilibrium phases (engine/drivers/relation_checks.cpp), run after a
  // read of reactant blocks and after ranges were copied: the amounts follow
  // the reactants' moles.
  void check_kinetic_exchange();
  void check_mineral_exchange();
  void check_mineral_surface();
  void check_kinetic_surface();
  // ---------------------------------------------------------------------
  // BASIC (engine/basic/): the engine's interpreter, the values programs
  // hand back to the engine, and the engine operations that the BASIC
  // functions call.
  // Forwarders to the interpreter (engine/basic/engine_basic.cpp). Compile
  // makes a new program in program; execute runs a command text on it
  // ("run"; "new; quit" releases it). Both return 0 on success. With
  // hold_errors the interpreter writes no message of a failure: the caller
  // reports one (program_failure).
  int engine_basic_compile(const std::string& text, compiled_basic_program& program,
                           bool hold_errors = false);
  int engine_basic_execute(const std::string& commands, compiled_basic_program& program,
                           bool hold_errors = false);
  // The one message of a program that failed with errors held on
  // interpreter (the engine's when null): the program ("Rate Calcite",
  // "USER_PUNCH"), the line and what stopped it, then the line itself.
  std::string program_failure(const std::string& program, KBasic* interpreter = nullptr);
  // Where each line of a program text was read: its position in the input
  // ("line 12 of file advect.kri") and whether a ";" on the same line of
  // the file ended the line before it. Entry k is the site of segment k of
  // the text (KBasic::Failure::segment); entry 0, before the text's first
  // ";", is empty.
  struct program_line_site {
    std::string position;
    bool after_semicolon = false;
  };
  using program_sites = std::vector<program_line_site>;
  // Appends the line just read to a program text (";" and the line as
  // read), with its site.
  void append_program_line(std::string& text, program_sites& sites);
  // Checks a program that a block of the input defined, whatever its block,
  // without running it: each line that no run takes as written
  // (KBasic::check_statements) is an input error naming the program
  // ("Rate Calcite", "CALCULATE_VALUES ratio", "USER_PRINT", "USER_PUNCH
  // 1"), the line of the program and where it was read; each name the
  // program reads and nothing sets, a warning (KBasic::unset_names).
  void check_program(const std::string& program, const std::string& text,
                     const program_sites& sites);
  // Whether a compiled program reads the simulation clock
  // (program_reads_clock, KBasic.h); true for none.
  bool engine_basic_reads_clock(const compiled_basic_program& program) const;
  // Whether it keeps values between runs (program_keeps_values); true for
  // none.
  bool engine_basic_keeps_values(const compiled_basic_program& program) const;
  // Replaces the interpreter by a new one; deletes it.
  void engine_basic_new();
  void engine_basic_delete();
  KBasic& basic_interpreter();
  // Values of PUNCH: the n-th value of the row under the n-th USER_PUNCH
  // heading ("no_heading_k" past the headings, with one warning).
  void user_punch_value(int n, const char* format, double value);
  void user_punch_text(int n, const char* format, const std::string& value);
  // A division by zero in line `line` (text: the line after its number) of
  // the program running: a warning, and in a rate program a count by rate
  // and line with one warning for the first (basic.zero_divides).
  void basic_zero_divide(std::uint32_t line, const std::string& text);
  // The warning of the first division by zero in a line of a rate: its
  // first line names the rate and the line (a listing may show it alone),
  // with `counted` (" ...") inside its parenthesis; the program line
  // follows.
  static std::string zero_divide_warning(const std::string& rate, std::uint32_t line,
                                         const std::string& text,
                                         const std::string& counted = "");

  // Engine operations of the BASIC functions (engine/basic/
  // engine_functions.cpp), answered from the species and phase records of
  // the last calculation and the reactants in use. Names that are not found
  // give each function's value for an absent name.
  double basic_species_activity(const char* name);
  double calc_la(const char* name);
  double species_log_molality(const char* name);
  double species_log_gamma(const char* name);
  double basic_species_gamma(const char* name);
  double basic_species_vm(const char* name);
  double species_dh_a0(const char* name);
  double species_dh_bdot(const char* name);
  double calc_total_moles(const char* name);
  double species_equiv_fraction(const char* name, double& equivalents, std::string& element);
  std::string species_formula(const char* name, cxxNameCoef& composition);
  // Log IAP and SI of a phase; returns SI.
  double saturation_index(const char* name, double& log_iap, double& si);
  double saturation_ratio(const char* name);
  double calc_lk_phase(const char* name);
  double calc_lk_species(const char* name);
  double calc_lk_named(const char* name);
  double calc_delta_h_phase(const char* name);
  double calc_delta_h_species(const char* name);
  double phase_molar_volume(const char* name);
  double phase_pr_pressure(const char* name);
  double phase_pr_phi(const char* name);
  std::string phase_formula(const char* name, cxxNameCoef& composition);
  double kinetics_moles(const char* name);
  double kinetics_delta(const char* name);
  std::string kinetics_formula(const char* name, cxxNameCoef& composition);
  double solid_solution_comp_moles(const char* name);
  double solid_solution_misc1(const char* name);
  double solid_solution_misc2(const char* name);
  double list_solid_solution(const char* name, cxxNameCoef& composition);
  double sum_solid_solution(const char* name, const char* element);
  double surface_area_declercq(double type, double area, double density, double moles,
                               double initial_moles, double gfw);
  double basic_host_callback(double x1, double x2, const char* name);
  int cell_number();
  // The user number of the solution being calculated (the initial
  // calculations set the solution, not the number in use); without one the
  // number in use.
  int solution_in_use_number() const;

  // Solution values, reactants in use and calculated values (engine/basic/
  // solution_functions.cpp).
  double calc_molality(const char* name);
  double calc_total(const char* name);
  double species_diffusion_coef(const char* name);
  double set_species_diffusion_coef(const char* name, double value);
  double species_conductance_fraction(const char* name);
  double equi_phase_moles(const char* name);
  double equi_phase_delta(const char* name);
  double gas_component_moles(const char* name);
  double gas_phase_pressure();
  double gas_phase_molar_volume();
  double isotope_ratio_value(const char* name);
  std::string isotope_ratio_units(const char* name);
  // CALC_VALUE: evaluates the named definition on an interpreter of its own;
  // -9999.999 with a warning when there is none.
  double basic_calc_value(const char* name);
  // Runs a definition's program unless it was calculated for this result and
  // returns its value. A definition that is already being evaluated (one that
  // calls itself, directly or through others) stops the run, as does one
  // nested inside more than max_calculated_value_depth others; the SAVE
  // value of the program that asked is kept.
  double evaluate_calculated_value(calculate_value& value);
  static constexpr std::size_t max_calculated_value_depth = 64;
  // The transport cell whose porosity GET_POR and CHANGE_POR address: cells
  // 1 to count x (1 + stagnant layers) + 1 except the boundary cell
  // count + 1; null for any other number.
  transport_cell* porosity_cell(long n);
  // The sum of the totals of a primary master's valence states; has_states
  // is false when it has none.
  double valence_state_total(const master_record& primary, bool& has_states);
  // The equilibrium-phase assemblage of the calculation; null without one.
  cxxPPassemblage* pp_assemblage_in_use();

  calculate_value* find_calculate_value(const char* name) const;
  // The definition of name: a new one, or with replace 0 the existing one,
  // with replace 1 the existing one reset (its program released).
  calculate_value* store_calculate_value(const char* name, int replace);
  isotope_definition* find_master_isotope(const char* name) const;
  // Stores of the isotope definitions, ratios and alphas (engine/input/
  // isotope_readers.cpp), as store_calculate_value: with replace 1 an
  // existing record is reset.
  isotope_definition* store_isotope_definition(const char* name, int replace);
  isotope_ratio* find_isotope_ratio(const char* name) const;
  isotope_ratio* store_isotope_ratio(const char* name, int replace);
  isotope_alpha* find_isotope_alpha(const char* name) const;
  isotope_alpha* store_isotope_alpha(const char* name, int replace);

  // Template sums, the system listing and the surface queries (engine/basic/
  // system_queries.cpp).
  // Whether a formula, normalised, matches a template with optional "*" at
  // either end and "{first,other,...}" groups of names counted as the first.
  bool match_isotope_template(const char* formula, const char* template_text);
  double basic_sum_species(const char* template_text, const char* element);
  double sum_gas_template(const char* template_text, const char* element);
  // Fills the system list by kind and returns its total; names, types and
  // amounts get count + 1 entries, the rows from entry 1.
  double system_total(const char* kind, int& count, std::vector<std::string>& names,
                      std::vector<std::string>& types, std::vector<double>& amounts,
                      bool sort_by_name);
  double sum_element_in_aqueous_species(const char* element);
  double surface_element_moles(const char* element, const char* surface);
  // The moles of an element in the diffuse layer of a plane.
  double layer_element_moles(const cxxSurfaceCharge& plane, const char* element);
  // The plane-0 unknown of a surface name; null when none.
  const unknown_record* surface_charge_unknown(const char* surface) const;
  double calc_edl_property(const char* property, const char* surface);
  double list_edl_species(const char* surface, int& count, std::vector<std::string>& names,
                          std::vector<double>& amounts, double& area, double& thickness);
  void sys_list_elements();
  void sys_list_phases();
  void sys_list_aqueous();
  void sys_list_exchange();
  void sys_list_surface();
  void sys_list_solid_solutions();
  void sys_list_gas();
  void sys_list_equi();
  void sys_list_kinetics();
  void sys_list_element(const char* element, bool valence_states);

  // ---------------------------------------------------------------------
  // Results of a calculation as the engine reports them (engine/output/):
  // the printed result blocks, the selected-output rows, the solution's
  // density, conductance and volume, and the component and reactant name
  // lists, from the values of the last calculation (results).
  // Solution properties (engine/output/solution_properties.cpp).
  // Density of the solution (g/cm3) from the solutes' masses and molar
  // volumes and the density of pure water; stores the solute volume.
  double calc_density();
  // Specific conductance (uS/cm) from the diffusion coefficients of the
  // charged aqueous species; stored in the results.
  double basic_conductance();
  // Volume of the solution (L): mass of water and solutes over the density.
  double basic_solution_volume();
  // The same with the density calc_density gives, when already known.
  double basic_solution_volume(double density);
  // The reaction through which a phase is reported: its alternative
  // reaction when the phase uses one, else its own.
  static const reaction_record& phase_reaction(const phase_record& phase);
  // Log K of a phase's reaction (its own or its alternative one) at the
  // current temperature and pressure, with the volume change of the reaction
  // from the species' molar volumes now.
  double phase_log_k_now(const phase_record& phase, const reaction_record& reaction);
  // The volume change of the reaction from the species' molar volumes now,
  // minus the phase's own; log K is marked for recomputation.
  double phase_volume_change_now(const phase_record& phase, const reaction_record& reaction);
  // Log10 of the ion-activity product of the terms after the first of a
  // reaction: e- at la_electron, other species at lm + lg.
  double reaction_log_iap(const reaction_record& reaction, const species_record* electron,
                          double la_electron) const;
  // The same with every species at its log10 activity la.
  double reaction_la_sum(const reaction_record& reaction) const;

  // Selected-output rows (engine/output/selected_output_rows.cpp): one row
  // per active definition after each result; returns 1.
  int write_selected_output_rows();
  void write_identifier_columns(const SelectedOutput& definition);
  void write_total_columns(const SelectedOutput& definition);
  void write_phase_columns(const SelectedOutput& definition);
  void write_gas_columns(const SelectedOutput& definition);
  void write_kinetic_columns(const SelectedOutput& definition);
  void write_solid_solution_columns(const SelectedOutput& definition);
  // Isotope-ratio and calculated-value columns, and the printed blocks of
  // isotopes, isotope ratios and alphas (engine/output/isotope_blocks.cpp).
  void write_ratio_columns();
  void write_value_columns();
  void write_isotope_block();
  void print_ratio_block();
  void print_alpha_block();
  // Runs the USER_PUNCH program of the current definition, and the USER_PRINT
  // program (engine/output/program_runs.cpp); a program that fails to
  // compile or run ends the run with the failure message.
  void run_user_punch_program();
  void run_user_print_program();
  void run_output_program(rate_record& program, const char* name);
  // The kinetics entity that the columns and blocks of a result read: the
  // one of the number in use in advection and transport, else the working
  // copy -2; null when none.
  cxxKinetics* result_kinetics();
  // Time reached at the current reaction step of an incremental batch
  // reaction with kinetics.
  double incremented_time(const cxxKinetics& kinetics) const;
  // Total of a master species over its valence states (its own total for a
  // valence state or an element without valence states).
  double master_total_over_valences(const master_record& master) const;
  // 100 x charge balance / (cation + |anion| equivalents); 0 without ions.
  double percent_error() const;
  // The gas phase in use (the selection's entity, else the one of its
  // number); null without one.
  cxxGasPhase* gas_phase_in_use();
  // Whether a fixed-pressure gas phase has dissolved: the model has no gas
  // unknown, or it holds less than 1e-12 mol.
  bool gas_phase_dissolved() const;
  // A fixed-pressure gas phase takes its total moles from the model's gas
  // unknown and its volume from them; once dissolved its volume is 0.
  void update_fixed_pressure_gas(cxxGasPhase& gas_phase);
  // The first pure-phase unknown of the model for a phase; null when none.
  unknown_record* pure_phase_unknown(const phase_record* phase);
  // Punch writers: the value goes to the hub with its heading and format.
  void punch_value(const char* heading, const char* format, double value);
  void punch_int_value(const char* heading, const char* format, int value);
  void punch_text_value(const char* heading, const char* format, const char* value);
  void punch_newline(const char* text);
  void close_punch_row();

  // Printed result blocks (engine/output/result_blocks.cpp,
  // solution_blocks.cpp).
  void print_result_blocks();
  void print_using_block();
  void print_mix_block();
  void print_reaction_block();
  void print_kinetics_block();
  void print_gas_block();
  void print_phase_block();
  int print_solid_solution_block();
  int print_exchange_block();
  // Surfaces (engine/output/surface_blocks.cpp): the one-plane and the
  // CD-MUSIC blocks, a plane's diffuse layer, and the pieces they share.
  int print_surface_block();
  int print_surface_cd_music();
  void print_diffuse_layer(const cxxSurfaceCharge& charge);
  void print_surface_area_lines(const cxxSurface& surface, const unknown_record& unknown,
                                bool cd_music);
  void print_site_species(const cxxSurface& surface, const unknown_record& site, bool cd_music,
                          bool moles_line_end);
  // Moles x charge of the surface species of a surface name.
  double surface_species_charge(const std::string& surface_name);
  int print_solution_block();
  void print_redox_block();
  void print_species_block();
  int print_alkalinity_block();
  void print_saturation_block();
  void clear_phase_pr_flags();
  void print_value_rows(const double* values, int count, int n, int step);

  // Component and reactant name lists (engine/output/name_lists.cpp); each
  // empties its lists, fills them in byte order and returns the count.
  int collect_components(std::vector<std::string>& names);
  int collect_equilibrium_phases(std::vector<std::string>& names);
  int collect_exchange_names(std::vector<std::string>& names);
  int collect_gas_components(std::vector<std::string>& names);
  int collect_kinetic_reactions(std::vector<std::string>& names);
  int collect_solid_solutions(std::vector<std::string>& components,
                              std::vector<std::string>& solid_solutions);
  int collect_surfaces(std::vector<std::string>& masters, std::vector<std::string>& charges);

  // Model set-up: the unknowns of a calculation (engine/setup/unknowns.cpp),
  // their equations and summation lists (model_equations.cpp), the
  // preparation of a model (model_preparation.cpp), redox couples and basis
  // switches (redox_switch.cpp) and the reuse of the previous model
  // (same_model.cpp).

  // Unknown records. The list only ever grows by appending records, which
  // stay where they are: masters and the summation lists point at them.
  std::unique_ptr<unknown_record> create_unknown();
  int delete_unknown(std::unique_ptr<unknown_record>& unknown);
  void clear_unknowns();
  // Empties the six summation lists of the model.
  void clear_summation_lists();
  void allocate_unknowns();
  // The record at unknown_count, filled with kind and label; one more
  // record is allocated when every record is in use. The caller fills the
  // rest and counts it with ++model.unknown_count.
  unknown_record* next_unknown(int kind, const char* label);
  // Sizes the Jacobian, step and residual arrays to the capacity; residuals
  // become 0. Nothing may point into the arrays yet.
  void size_model_arrays();
  int make_solution_unknowns();
  void mark_balance_masters(const std::vector<const master_record*>& masters,
                           const char* couple_name);
  void make_exchange_unknowns();
  void make_phase_unknowns();
  void make_solid_solution_unknowns();
  // The "gas moles" unknown of the gas phase in use, or one unknown per
  // component when the gas phase is computed numerically.
  int make_gas_unknowns();
  // Whether the gas phase in use is a fixed-volume phase whose components
  // get one unknown each (numerical derivatives).
  bool gas_phase_numerical() const;

  // Equations and summation lists.
  void assemble_model();
  void add_mass_balance_term(const double* source, double* target, double coefficient);
  void add_jacobian_term(const double* source, double* element, double coefficient);
  void add_constant_jacobian_term(long long row, long long column, double value);
  void add_transfer_term(const double* step, double* target, double coefficient);
  void add_species_balance_entry(unknown_record* unknown, const double* source, double coefficient,
                                const double* derivative_source);
  // The Jacobian element of a row and a column.
  double* jacobian_element(long long row, long long column);
  void add_species_jacobian(int species_index);
  void add_species_jacobian_terms(int species_index, const double* source, long long row,
                                 double coefficient, const double* derivative_source);
  // The terms of an aqueous species' amounts in the diffuse layers.
  void add_layer_jacobian_terms(const species_record& species);
  void make_pure_phase_equations();
  int make_phase_boundary_equations();
  void make_solid_solution_equations();
  int make_gas_equations();
  void set_species_model_elements(int species_index);
  void set_phase_model_elements(int phase_index);
  int record_species_list_entries(int species_index);
  // The master that carries an element or valence state in the model: its
  // own master, or the valence state of a primary master's species.
  static const master_record* balance_master_of(const element_record* element);
  // The unknown whose balance receives the amounts of a master's element:
  // hydrogen and oxygen go to their own balances.
  unknown_record* element_balance_unknown(const master_record* master);
  // The master of a reaction term in the model: the term species' valence
  // state when it is a basis, else its primary master.
  const master_record* term_master(const species_record* species) const;
  // The Jacobian and transfer terms of the elements of a phase that moves
  // by the unknown's step (equilibrium phases, end members).
  void add_phase_element_terms(const char* formula, unknown_record& unknown, const char* phase_name);

  // Model preparation.
  int prepare_model();
  int rebuild_model();
  void refresh_model_values();
  // Gives the mass balances back the basis species the model was built
  // with, when switches during earlier calculations changed them, and
  // rebuilds the equations for them.
  void restore_built_bases();
  int remember_model();
  // Makes the next log K update run in full.
  void forget_log_k();

  // Redox couples and basis switches.
  int combine_redox_couple(const master_record* master_a, const master_record* master_b);
  void prepare_redox_couples();
  int reduce_to_model_species(int report);
  int derive_species_elements();
  int swap_primary_bases();
  void rewrite_redox_states();
  // The reaction of a redox couple; an empty entry is made for a name not
  // known yet.
  reaction_record& redox_couple_reaction(const char* name);

  // The same-model test.
  int is_same_model();
  void reset_model_state();
  // Whether the step's reactants fit a kept model (same_model.cpp).
  bool kept_model_fits(const KeptModel& kept);

  // Models kept for later calculations (engine/setup/kept_models.cpp):
  // whether the reactants of the step let models be kept and taken up; what
  // a build gave the records, noted when the model may be kept; setting the
  // current model aside; taking up a kept model that fits the step (false
  // when none does); forgetting them all.
  bool keeps_models_for_step();
  void note_model_build();
  void set_current_model_aside();
  bool take_kept_model();
  void forget_kept_models();

  // Exchangers and surfaces in a model (engine/setup/sorption_model.cpp):
  // site and charge-plane unknowns, sites whose totals follow a phase, the
  // potential terms and elements of surface species (false after a fault;
  // the species' plane unknown of plane 7, 8 or 9 and the surface element
  // of the scratch reaction are found for them), and the equations of
  // exchangers and sites tied to phases.
  int make_surface_unknowns();
  void link_surface_phases();
  int surface_term_element(std::string& element, const char* species_name);
  bool add_potential_term();
  bool add_plane_potential_terms(int species_index);
  unknown_record* surface_species_plane(const char* species_name, int plane);
  bool add_potential_element(const char* species_name);
  bool add_plane_potential_elements(int species_index);
  void link_exchange_to_phases();
  void link_surface_to_phases();
  void link_sites_to_phase(const std::string& formula, double formula_z, double proportion,
                           unknown_record& sites, unknown_record& phase, bool surface);
  // Targets of gas-forming phases corrected for the fugacity coefficient at
  // the pressure the target stands for.
  void correct_phase_si();
  void correct_boundary_si();
  void correct_gas_target(unknown_record& unknown, double si);

  // A fixed-volume gas phase with one gas-moles unknown per component:
  // the unknowns, their summation terms, the component amounts from the
  // current activities and the Peng-Robinson mixture of the unknowns (its
  // molar volume is returned).
  int setup_gas_phase_pr();
  int gas_phase_equations();
  void update_gas_component_amounts();
  double peng_robinson_model_gas();
  // Pitzer and SIT parameters at the temperature of the model
  // (engine/setup/pitzer_parameters.cpp).
  int pitzer_param_temperature();
  int sit_param_temperature();

  // ---------------------------------------------------------------------
  // Totals of a calculation step (engine/setup/step_totals.cpp) and the
  // entities the step stores under number -1 (engine/setup/step_save.cpp).
  // The step temperature, pressure, ionic strength, activity of water and
  // units text are model.temperature_c, model.pressure_atm,
  // model.ionic_strength, model.water_activity and model.units_text; the
  // rest of the step state is step.
  // 1, or 3 when a negative element total was found and the reactants were
  // restored.
  int setup_step_totals(double step_fraction);
  void zero_reaction_totals();
  int add_solution_totals(const cxxSolution& solution, double extensive, double intensive);
  void add_mix_totals(const cxxMix* mix);
  void add_reaction_totals(cxxReaction* reaction, int step_number, double step_fraction);
  // Rebuilds the reaction's element list; 0 when an element is unknown.
  int reaction_element_list(cxxReaction& reaction);
  void add_exchange_totals(const cxxExchange* exchange);
  void add_surface_totals(const cxxSurface* surface);
  void add_gas_totals(const cxxGasPhase* gas_phase);
  void add_equilibrium_phase_totals(cxxPPassemblage* assemblage);
  void add_solid_solution_totals(cxxSSassemblage* assemblage);
  int assemblage_elements_present(const cxxPPassemblage& assemblage);
  void check_gas_zero_mass(cxxGasPhase* gas_phase);
  void check_phase_zero_mass(cxxPPassemblage* assemblage);
  void check_solid_solution_zero_mass(cxxSSassemblage* assemblage);
  // Adds moles to the step's hydrogen, its oxygen or the master's total,
  // by the master's species.
  void add_to_step_total(const master_record* master, double moles);
  // Sets the precipitation limit of every phase of the assemblages in use
  // from the system totals of the step.
  void set_precipitation_limits();
  // Store the solution, exchanger and surface of the step under number n.
  int save_solution(int n);
  void save_exchange_number(int n);
  void save_surface_number(int n);

  // ---------------------------------------------------------------------
  // Concentration units of solution input (engine/setup/unit_conversion.cpp).
  int convert_units(cxxSolution& solution);

  // ---------------------------------------------------------------------
  // Peng-Robinson gas mixtures (engine/setup/peng_robinson.cpp).
  // Mixture parameters, molar volume (v_m 0: solved at pressure p) and the
  // gases' fugacity coefficients; the list is consumed.
  double peng_robinson_gas(std::vector<const phase_record*>& gases, double p, double tk, double v_m);
  double pr_dp_dv(double v);
  // A gas's own attraction and covolume (from its Tc and Pc, set once) and
  // its alpha factor at tk (set again when tk changes).
  static void peng_robinson_pure_gas(const phase_record& gas, phase_calculation& pr, double tk);

  // ---------------------------------------------------------------------
  // Small dense systems and roots of one variable (engine/setup/
  // dense_solve.cpp). A root function takes the abscissa and the engine.
  using root_function = double (*)(double x, Kestrim& engine);
  int slnq(int n, double* matrix, double* solution, int row_length, int print_switch);
  int bracket_root(root_function f, double& x1, double& x2);
  double bisect_root(root_function f, double x1, double x2, double tolerance);

  // ---------------------------------------------------------------------
  // Look-ups of the model preparation and the balance entries of a species
  // (engine/setup/balance_entries.cpp).
  // The charge unknown of plane 7, 8 or 9 of the surface named in name
  // (rewritten to the label looked for); null when the model has none.
  unknown_record* find_charge_unknown(std::string& name, int plane);
  // The masters of a solution total: of a primary master with valence
  // states, its valence states; else the master and those named in rest.
  std::vector<const master_record*> masters_of_total(const char* rest, const master_record* master);
  // 1 when every term of the scratch reaction after the first has a master
  // in the model.
  int terms_in_model();
  // The balance entries of species index of the species table: of an
  // aqueous species, the hydrogen ion or water; of an exchange species; of
  // a surface species.
  int aqueous_balance_entries(int species_index);
  int exchange_balance_entries(int species_index);
  int surface_balance_entries(int species_index);

  // ---------------------------------------------------------------------
  // Kinetics (engine/kinetics/): the integration of kinetic reactions over a
  // reaction step.
  // Rates of the reactants over interval seconds, added to their moles
  // (engine/kinetics/kinetic_rates.cpp); the element moles of the reacted
  // amounts, into the entity's totals. Both return 1.
  int evaluate_kinetic_rates(cxxKinetics& kinetics, double interval);
  int build_kinetic_reaction(cxxKinetics& kinetics);
  // The RATES definition of a reactant, its program compiled; the run stops
  // when there is none or the program does not compile.
  rate_record& compiled_rate(const std::string& name);
  // Every reactant of the kinetics whose numbers are checked (those that
  // react at the end of the simulation; at the end of an input, those of
  // its KINETICS blocks, whose rates no later block can define) names a
  // rate that a RATES block defines; each that does not is an input error
  // naming the block and the line.
  void check_kinetic_rates(const std::function<bool(int)>& checked);
  void add_kinetic_formula(const std::string& formula, double factor);
  // The stiff integration's state returns to idle; its solver objects are
  // released (engine/kinetics/stiff_integration.cpp).
  void kinetics_init();
  void free_cvode_kinetics();

  // ---------------------------------------------------------------------
  // The specific-ion interaction models (Pitzer and SIT). The PITZER and SIT
  // blocks (engine/input/pitzer_readers.cpp) switch their model on; their
  // parameters are stored and linked to the species table by
  // engine/setup/pitzer_parameters.cpp, evaluated by engine/solver/
  // pitzer_model.cpp and sit_model.cpp, and used by the iteration of
  // engine/solver/specific_ion_iteration.cpp, in which the activity
  // coefficient of every aqueous species is an unknown.
  int read_pitzer_block();
  int read_sit_block();
  // The parameter of one data line naming count species (0, 2 or 3),
  // followed by one to six numbers; null when the line has none.
  std::unique_ptr<pitzer_parameter> read_pitzer_parameter(const char* line, int count);
  // Store a parameter under its key; one of the same type and species is
  // replaced in place, with a warning.
  void store_pitzer_parameter(std::unique_ptr<pitzer_parameter> parameter);
  void store_sit_parameter(std::unique_ptr<pitzer_parameter> parameter);
  // The unsymmetrical-mixing record of two charges (either order); null when
  // none.
  charge_pair_record* find_theta_parameter(double z1, double z2);
  // The activity model in force (engine/base/activity_model.h), switched
  // on by a reader; a second specific-ion model marks the run as refused.
  ActivityModel activity_model() const { return aqueous.activity_model; }
  void switch_activity_model(ActivityModel model);
  // The Pitzer model without its redox switch leaves the hydrogen balance
  // out of the iteration (the SIT block always switches it on).
  bool hydrogen_balance_off() const { return activity_steps().hydrogen_balance_off(*this); }
  // The slot lists and active parameters of the current model (run at the
  // end of every model preparation). Return 1.
  int pitzer_model_lists();
  int sit_model_lists();
  // A Pitzer parameter's value at tk kelvin (t_ref the reference).
  double pitzer_parameter_value(const pitzer_parameter& parameter, double tk, double t_ref);
  // The model equations at the current temperature, pressure, ionic strength
  // and molalities: log_gamma_model of every species of the model, the
  // osmotic coefficient and the water activity of the model. Return 1.
  int pitzer_activity_coefficients();
  int sit_activity_coefficients();
  // The J integral of the unsymmetrical mixing terms and x times its
  // derivative.
  static void etheta_j_function(double x, double& j, double& x_j_prime);
  // The activity-coefficient step of the solver while the model is in
  // force: log K at the conditions, and log gamma of water, surface species
  // and (with with_exchange) exchange species. Return 1.
  int pitzer_gammas_entry(int with_exchange);
  int sit_gammas_entry();
  // What tells the Pitzer and the SIT model apart in the steps they share:
  // one constant set each (engine/solver/activity_model_steps.cpp).
  struct IonInteractionCalls {
    // The model's revision of guesses by its name in the log.
    const char* revision_name;
    // The model equations (pitzer_activity_coefficients, ...).
    int (*equations)(Kestrim&);
    // The activity-coefficient step (pitzer_gammas_entry, ...).
    int (*gammas)(Kestrim&, int with_exchange);
    // Whether the first revision of guesses of a solve with an exchanger
    // or a surface starts with the activity-coefficient step.
    bool gammas_before_first_revision;
    // The model's forward-difference Jacobian.
    DifferenceJacobian differences;
  };
  // The steps of the equilibrium iteration under these models: the
  // revision of guesses, the starting values and the gamma test of a
  // converged point (which repeats the iteration with the
  // activity-coefficient unknowns while the model's coefficients, water
  // activity or ionic strength still move), each for the model whose calls
  // are given.
  GammaTest ion_interaction_gamma_test(const IonInteractionCalls& calls);
  int ion_interaction_revise_guesses(const IonInteractionCalls& calls);
  int set_initial_guesses_ion_interaction(int first_guesses, const IonInteractionCalls& calls);
  // Zeroes the Jacobian rows and columns of the water activity and the
  // activity coefficients while the model equations take no part, and of
  // the hydrogen balance when it is off.
  void zero_idle_ion_interaction_equations();
};

}  // namespace kestrim
