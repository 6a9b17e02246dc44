// The engine instance: numbering, database loading, runs of input, the
// files of a run and the capture of output, errors and warnings.

#include "engine/instance/IKestrim.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <fstream>

#include "engine/base/handle_registry.h"
#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Instance numbers come from the counter of one process-wide table, so that
// every instance names its own files; the table maps a number to its
// instance while it lives. Instances are created and destroyed on any
// thread; the table outlives them all (see handle_registry.h).
HandleRegistry<std::uint64_t, IKestrim*>& instance_registry() {
  // Allocated on first use and never deleted, so no destructor at program exit can take the table
  // away from an instance that is still unregistering itself. The initialisation of a local static
  // is thread-safe.
  static auto* const registry = new HandleRegistry<std::uint64_t, IKestrim*>();
  return *registry;
}

// Takes the input stream off the hub and closes the run's files on every way
// out of a run, so that a later run never reads a destroyed stream.
class RunGuard {
 public:
  explicit RunGuard(std::function<void()> end) : end_(std::move(end)) {}
  ~RunGuard() {
    // An empty function is skipped. The destructor is implicitly noexcept, so an exception
    // escaping from the clean-up would terminate the program.
    if (end_) end_();
  }
  // Copying is barred because each copy would run the same clean-up once more.
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

// Splits at newlines and drops them. Blank lines inside the text are kept, but a final newline
// starts no extra line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the text, and the next start
    // lies past the end, which finishes the loop.
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

IKestrim::IKestrim() : Engine(std::make_unique<Kestrim>(this)) {
  // Runs before the instance has a number, while the file names are still empty. The names built
  // from Index, and the dump name handed to the engine, therefore have to be set after this call
  // and after the registration below.
  UnLoadDatabaseReset();
  Index = instance_registry().add(this);
  SelectedOutputStringOn[1] = false;
  SelectedOutputFileOn[1] = false;
  SelectedOutputFileNames[1] = SelectedOutputFileName(1);
  OutputFileName = DefaultFileName("kestrim", "out");
  ErrorFileName = DefaultFileName("kestrim", "err");
  LogFileName = DefaultFileName("kestrim", "log");
  DumpFileName = DefaultFileName("dump", "out");
  Engine->dump_settings.file_name = DumpFileName;
  Engine->instance.error_file_name = DefaultFileName("error", "inp");
}

IKestrim::~IKestrim() {
  // The engine was built with a pointer to this object, so it is destroyed first, while the
  // members it may call back into still exist and the number is still registered.
  Engine.reset();
  instance_registry().erase_if_holds(Index, this);
}

IKestrim* IKestrim::FindInstance(std::uint64_t index) {
  return instance_registry().find(index, nullptr);
}

// Puts the instance number between prefix and suffix, so that instances in one process do not
// write to the same default file: instance 3 gets "kestrim.3.out".
std::string IKestrim::DefaultFileName(const std::string& prefix,
                                      const std::string& suffix) const {
  return prefix + "." + std::to_string(Index) + "." + suffix;
}

std::string IKestrim::SelectedOutputFileName(int n) const {
  return "selected_" + std::to_string(n) + "." + std::to_string(Index) + ".out";
}

int IKestrim::ErrorCount() const { return Engine->get_input_error_count(); }

// Returns the instance to the state of having no database: captured text, tables and
// selected-output switches go, and the engine is cleaned up and initialised again. The constructor
// uses it for the first set-up and LoadDatabase before each load.
void IKestrim::UnLoadDatabaseReset() {
  DatabaseReady = false;
  ComponentListStale = true;
  ComponentLists.assign(9, {});
  ErrorCollector.Reset();
  WarningCollector.Reset();
  ErrorText.clear();
  WarningText.clear();
  CurrentUserNumber = 1;
  SelectedOutputFileOn = {{1, false}};
  SelectedOutputStringOn = {{1, false}};
  SelectedOutputTables.clear();
  DumpText.clear();
  DumpTextLines.clear();
  Engine->engine_clean_up();
  Engine->initialise_state();
  // The name is still empty when the constructor makes its call, hence the fallback. Later calls
  // put the instance's own dump name back after the engine's state has been initialised afresh.
  Engine->dump_settings.file_name = DumpFileName.empty() ? "dump.out" : DumpFileName;
  Engine->run_engine_initialise();
  Engine->read.input_error_count = 0;
  set_error_count(0);
}

// Discards what the previous run captured, then refuses to go on without a loaded database. The
// clearing comes first, so that even a refused run leaves no old results to be mistaken for its
// own.
void IKestrim::CheckDatabase(const char* caller) {
  ErrorCollector.Reset();
  WarningCollector.Reset();
  SelectedOutputTables.clear();
  SelectedOutputTexts.clear();
  OutputText.clear();
  OutputTextLines.clear();
  if (!DatabaseReady) {
    // Set before the stop because the exception skips the zeroing of the counts in RunGuarded; the
    // caller then gets a nonzero result.
    Engine->read.input_error_count = 1;
    Engine->report_error_and_stop(std::string(caller) + ": No database is loaded");
  }
}

void IKestrim::OpenOutputFiles(const char* caller) {
  struct File {
    bool on;
    // A reference to the stream pointer itself, so that closing and opening through the table
    // changes the instance's own member.
    std::ostream*& slot;
    const std::string& name;
  };
  File files[] = {{OutputFileOn, OutputStream, OutputFileName},
                  {ErrorFileOn, ErrorStream, ErrorFileName},
                  {LogFileOn, LogStream, LogFileName}};
  for (File& file : files) {
    if (!file.on) continue;
    if (file.slot != nullptr && !owns_stream(file.slot)) continue;  // a caller's stream stays
    // A stream left over from before is closed first; the new file is opened with trunc, so each
    // run starts it empty.
    close_slot(file.slot);
    if (!open_file_stream(file.slot, file.name.c_str(), std::ios_base::trunc))
      write_warning((std::string(caller) + ": Unable to open:\"" + file.name + "\".\n").c_str());
  }
}

void IKestrim::CloseRunFiles() {
  close_output_stream();
  close_log_stream();
  close_dump_stream();
  close_slot(ErrorStream);
  for (auto& [n, definition] : Engine->selected_output_map) definition.punch_stream.reset();
  // Cleared along with the definitions' streams, so that no pointer to a destroyed stream can
  // remain here.
  PunchStream = nullptr;
}

// Copies the collected errors and warnings into the text and line members. Messages collected
// later do not show in the lines until this runs again.
void IKestrim::UpdateErrorLines() {
  ErrorText = ErrorCollector.GetText();
  ErrorTextLines = split_lines(ErrorText);
  WarningText = WarningCollector.GetText();
  WarningTextLines = split_lines(WarningText);
}

namespace {

// " (<the system's reason>)" after a file that could not be opened, unless
// it is missing (the callers say where to find it).
std::string OpenFailure() {
  // Meaningful only if the caller set errno to zero just before the open, since successful calls
  // do not reset it. It is read at once, before another library call can change it.
  const int reason = errno;
  return reason == 0 || reason == ENOENT ? std::string()
                                         : " (" + std::string(std::strerror(reason)) + ")";
}

}  // namespace

// Returns the number of input errors; zero means that the database is ready. The previous database
// is dropped before the file is even opened, so a failed load leaves the instance without one.
int IKestrim::LoadDatabase(const std::string& file_name) {
  UnLoadDatabaseReset();
  std::ifstream input;
  // Declared after the stream, so it is destroyed before it: the hub lets go of the input while
  // the stream still exists.
  RunGuard end([this] { close_streams(); });
  try {
    errno = 0;
    input.open(file_name);
    if (!input.is_open())
      Engine->report_error_and_stop("LoadDatabase: Unable to open:\"" + file_name + "\"" +
                                    OpenFailure() + ".");
    push_input_stream(&input, false, file_name);
    Engine->read_database_and_tidy();
  } catch (const IKestrimStop&) {
  } catch (...) {
    try {
      // The report itself ends in an exception, which is swallowed here so that the bare throw
      // below passes on the original one.
      Engine->report_error_and_stop("LoadDatabase: An unhandled exception occured.\n");
    } catch (const KestrimStop&) {
    }
    throw;
  }
  DatabaseReady = ErrorCount() == 0;
  return ErrorCount();
}

int IKestrim::LoadDatabaseAndReset(const std::string& file_name) {
  bool output = OutputFileOn, log = LogFileOn, error = ErrorFileOn;
  // The three files are switched off for the load and the scratch run, because RunGuarded would
  // otherwise open and truncate them for input the caller never gave. The saved switches are put
  // back afterwards.
  OutputFileOn = LogFileOn = ErrorFileOn = false;
  int result = LoadDatabase(file_name);
  if (result == 0) result = RunScratchSolution();
  OutputFileOn = output;
  LogFileOn = log;
  ErrorFileOn = error;
  return result;
}

// Defines a solution under a free number and deletes it within the same input, so one whole run
// takes place without touching an existing solution. With n = 5 the input is "SOLUTION 5; DELETE;
// -solution 5".
int IKestrim::RunScratchSolution() {
  int n = Engine->next_free_number(KEY_SOLUTION);
  Engine->read.echo_off = 1;
  int result = RunString("SOLUTION " + std::to_string(n) + "; DELETE; -solution " +
                         std::to_string(n));
  Engine->read.echo_off = 0;
  return result;
}

// The frame shared by runs from text, file and cells: it opens the files, checks the database,
// zeroes the counts, runs the simulations, and then publishes the messages and returns the error
// count. A reported stop counts as a normal end, while other exceptions are reported and then
// passed on to the caller.
int IKestrim::RunGuarded(const char* caller, const std::function<void()>& simulations) {
  // Whatever way the run ends, the input leaves the hub's stack and the run's
  // files are closed.
  RunGuard end([this] {
    close_streams();
    CloseRunFiles();
  });
  try {
    // Comes before the database check so that the error file, if switched on, is already open to
    // take the message about a missing database.
    OpenOutputFiles(caller);
    CheckDatabase(caller);
    Engine->read.input_error_count = 0;
    set_error_count(0);
    simulations();
  } catch (const IKestrimStop&) {
  } catch (const std::exception& failure) {
    try {
      Engine->report_error_and_stop(std::string(caller) + ": " + failure.what());
    } catch (const KestrimStop&) {
    }
    // Rethrows the failure caught by the outer handler, not the stop raised by the report, whose
    // handler has finished by now. The code after the try block is not reached on this path.
    throw;
  } catch (...) {
    try {
      Engine->report_error_and_stop(std::string(caller) + ": An unhandled exception occured.\n");
    } catch (const KestrimStop&) {
    }
    throw;
  }
  UpdateErrorLines();
  return ErrorCount();
}

// Runs the given stream, or opens file_name when input is null. The opening happens inside the
// guarded function, so that a failure is reported and counted like any other error of the run.
int IKestrim::RunStream(const char* caller, std::istream* input, const std::string& file_name) {
  // Lives outside the guarded function, so the file is still there when the guard in RunGuarded
  // takes the input off the hub.
  std::ifstream file;
  return RunGuarded(caller, [&] {
    if (input == nullptr) {
      errno = 0;
      file.open(file_name);
      if (!file.is_open())
        Engine->report_error_and_stop(std::string(caller) + ": Unable to open:\"" + file_name +
                                      "\"" + OpenFailure() + ".");
      input = &file;
    }
    RunSimulations(caller, *input, file_name);
  });
}

int IKestrim::RunString(const std::string& text) {
  std::istringstream input(text);
  return RunStream("RunString", &input, "");
}

int IKestrim::RunCells(const runner& settings) {
  // Named as the text road is, so that its messages read the same.
  return RunGuarded("RunString", [&] { RunCellsSimulation("RunString", settings); });
}

int IKestrim::RunFile(const std::string& file_name) {
  return RunStream("RunFile", nullptr, file_name);
}

std::string IKestrim::GetOutputString() const {
  // With capture switched off the caller gets this explanation as the text, not an empty string,
  // so a non-empty result does not prove that there was output.
  if (!OutputStringOn) return "GetOutputString: OutputStringOn not set.\n";
  return OutputText;
}

std::string IKestrim::GetErrorString() {
  if (!get_error_on()) return "GetErrorString: ErrorOn not set.\n";
  if (!ErrorStringOn) return "GetErrorString: ErrorStringOn not set.\n";
  // Read afresh from the collector, so errors added since the last UpdateErrorLines are included.
  ErrorText = ErrorCollector.GetText();
  return ErrorText;
}

int IKestrim::SetCurrentSelectedOutputUserNumber(int n) {
  // A negative number is refused with -3 and the current choice stays as it was. A number without
  // a definition is accepted.
  if (n < 0) return -3;
  CurrentUserNumber = n;
  return 0;
}

void IKestrim::EnableSelectedOutputFile(bool on) {
  if (CurrentUserNumber >= 0) SelectedOutputFileOn[CurrentUserNumber] = on;
}

void IKestrim::EnableSelectedOutputString(bool on) {
  SelectedOutputStringOn[CurrentUserNumber] = on;
}

bool IKestrim::open_output(const char* file_name, std::ios_base::openmode mode) {
  // A file that is switched off counts as success, so the caller does not take it for a failed
  // open.
  if (!OutputFileOn) return true;
  return open_file_stream(OutputStream, file_name, mode);
}

void IKestrim::write_output(const char* text) {
  if (OutputStringOn && get_output_on()) OutputText += text;
  KSTR_io::write_output(text);
}

void IKestrim::write_log(const char* text) { KSTR_io::write_log(text); }

// Sends an error to the error stream and to the collector, has the base class count it, and on
// stop leaves by throwing IKestrimStop, which LoadDatabase and RunGuarded catch.
void IKestrim::write_error(const char* text, bool stop) {
  const bool echo = ErrorEcho && ErrorStream != nullptr && get_error_on();
  if (echo) *ErrorStream << text;
  bool on = get_error_on();
  // Switched off around the base call so that the text, already echoed above, is not written
  // again; the earlier setting is restored straight after. Passing false keeps the decision to
  // stop in this method.
  set_error_on(false);
  KSTR_io::write_error(text, false);  // only counts the error
  set_error_on(on);
  if (ErrorStringOn && on) ErrorCollector.AppendText(text);
  if (!stop) return;
  if (echo) {
    *ErrorStream << "Stopping.\n";
    // Flushed before the throw, so that the message is out before the run is unwound.
    ErrorStream->flush();
  }
  throw IKestrimStop();
}

void IKestrim::write_warning(const char* text) {
  // One write of the whole line, so that instances warning on a shared
  // console at once do not interleave within a line.
  if (ErrorStream != nullptr && get_error_on()) *ErrorStream << (std::string(text) + "\n");
  bool on = get_error_on();
  set_error_on(false);
  KSTR_io::write_warning(text);
  set_error_on(on);
  // The newline is added here because the text arrives without one and UpdateErrorLines splits the
  // collected warnings at newlines.
  if (WarningStringOn) WarningCollector.AppendText(std::string(text) + "\n");
}

void IKestrim::write_screen(const char* /*text*/) {}

// True if output or log text would reach anyone: output through the captured string or a stream,
// the log through a stream alone.
bool IKestrim::text_shown() const {
  const bool output = get_output_on() && (OutputStringOn || get_output_stream() != nullptr);
  const bool log = get_log_on() && get_log_stream() != nullptr;
  return output || log;
}

// --- selected output ----------------------------------------------------------

bool IKestrim::CapturingSelectedOutput() {
  // Uses find, since the index operator would add a switch for each number merely asked about.
  auto on = SelectedOutputStringOn.find(CurrentUserNumber);
  return on != SelectedOutputStringOn.end() && on->second && get_punch_on();
}

// Finds the table of the definition being punched, not of the number the user has selected. It may
// return null, which store_cell and end_punch_row accept.
CSelectedOutput* IKestrim::CurrentTable() {
  const SelectedOutput* current = Engine->current_selected_output;
  if (current == nullptr) return nullptr;
  auto table = SelectedOutputTables.find(current->n_user);
  return table == SelectedOutputTables.end() ? nullptr : table->second.get();
}

// Counts from zero in the order of the map: for definitions 1, 3 and 7, n = 2 gives 7. A negative
// or too large n gives -3.
int IKestrim::NthSelectedOutputNumber(int n) const {
  if (n < 0) return -3;
  for (const auto& [number, definition] : Engine->selected_output_map)
    if (n-- == 0) return number;
  return -3;
}

int IKestrim::CurrentSelectedOutputColumns() const {
  auto table = SelectedOutputTables.find(CurrentUserNumber);
  return table == SelectedOutputTables.end() ? 0 : static_cast<int>(table->second->CountColumns());
}

// Reads one cell of the table chosen by CurrentUserNumber. Earlier errors are dropped first, so
// after a failure the error text holds just the message for this call.
int IKestrim::GetSelectedOutputValue(int row, int column, Var* value) {
  ErrorCollector.Reset();
  auto fail = [this](const std::string& message, int code) {
    ErrorCollector.AppendText(message);
    UpdateErrorLines();
    return code;
  };
  if (value == nullptr) return fail("GetSelectedOutputValue: VR_INVALIDARG pVAR is NULL.\n", -3);
  auto table = SelectedOutputTables.find(CurrentUserNumber);
  if (table == SelectedOutputTables.end())
    return fail("GetSelectedOutputValue: VR_INVALIDARG Invalid selected-output user number " +
                    std::to_string(CurrentUserNumber) + ".\n",
                -3);
  int result = table->second->ValueAt(row, column, value);
  switch (result) {
    case VR_INVALIDCOL:
      return fail("GetSelectedOutputValue: VR_INVALIDCOL Column index out of range.\n", result);
    case VR_INVALIDROW:
      return fail("GetSelectedOutputValue: VR_INVALIDROW Row index out of range.\n", result);
    case VR_BADVARTYPE:
      return fail("GetSelectedOutputValue: VR_BADVARTYPE pVar must be initialized(VarInit) "
                  "and/or cleared(VarClear).\n",
                  result);
    case VR_OUTOFMEMORY:
      return fail("GetSelectedOutputValue: VR_OUTOFMEMORY Out of memory.\n", result);
    default:
      return result;
  }
}

std::string IKestrim::GetSelectedOutputString() const {
  auto text = SelectedOutputTexts.find(CurrentUserNumber);
  return text == SelectedOutputTexts.end() ? std::string() : text->second;
}

const std::vector<std::string>& IKestrim::GetSelectedOutputLines(int n) {
  return SelectedOutputTextLines[n];
}

bool IKestrim::open_punch(const char* /*file_name*/, std::ios_base::openmode mode, int n_user) {
  auto definition = Engine->selected_output_map.find(n_user);
  // A reference into the map, so the name settled below is remembered for later opens. A name
  // given in the definition wins over the stored one, and the numbered default is used when
  // neither exists.
  std::string& name = SelectedOutputFileNames[n_user];
  if (definition != Engine->selected_output_map.end() && definition->second.file_name_given &&
      !definition->second.file_name.empty())
    name = definition->second.file_name;
  else if (name.empty())
    name = SelectedOutputFileName(n_user);
  auto on = SelectedOutputFileOn.find(n_user);
  // Success without a file when the switch is off; the name has been settled by then all the same.
  if (on == SelectedOutputFileOn.end() || !on->second) return true;
  if (definition != Engine->selected_output_map.end()) definition->second.file_name = name;
  return open_file_stream(PunchStream, name.c_str(), mode);
}

void IKestrim::write_punch(const char* text) {
  if (CapturingSelectedOutput() && Engine->current_selected_output != nullptr)
    SelectedOutputTexts[Engine->current_selected_output->n_user] += text;
  KSTR_io::write_punch(text);
}

namespace {

// Runs a store into a table, reporting an allocation failure through the
// engine.
template <class Store>
void store_cell(Kestrim& engine, CSelectedOutput* table, Store store) {
  // No table means nothing to store, so the punch methods need not check before calling.
  if (table == nullptr) return;
  try {
    store(*table);
  } catch (const std::bad_alloc&) {
    engine.report_out_of_memory();
  }
}

}  // namespace

// Sends one value three ways: through the base class to the file, as formatted text to the
// captured string, and unformatted to the table under its heading. The string and double versions
// work alike.
void IKestrim::punch_int(const char* heading, const char* format, int value) {
  KSTR_io::punch_int(heading, format, value);
  if (CapturingSelectedOutput() && Engine->current_selected_output != nullptr)
    format_append(SelectedOutputTexts[Engine->current_selected_output->n_user], format, value);
  store_cell(*Engine, CurrentTable(), [&](CSelectedOutput& t) { t.StoreLong(heading, value); });
}

void IKestrim::punch_string(const char* heading, const char* format, const char* value) {
  KSTR_io::punch_string(heading, format, value);
  if (CapturingSelectedOutput() && Engine->current_selected_output != nullptr)
    format_append(SelectedOutputTexts[Engine->current_selected_output->n_user], format, value);
  store_cell(*Engine, CurrentTable(), [&](CSelectedOutput& t) { t.StoreText(heading, value); });
}

void IKestrim::punch_double(const char* heading, const char* format, double value) {
  KSTR_io::punch_double(heading, format, value);
  if (CapturingSelectedOutput() && Engine->current_selected_output != nullptr)
    format_append(SelectedOutputTexts[Engine->current_selected_output->n_user], format, value);
  store_cell(*Engine, CurrentTable(), [&](CSelectedOutput& t) { t.StoreDouble(heading, value); });
}

// Completes the table row. Headings that received no value get an empty cell, so that the columns
// stay aligned: with four headings and punch_value_index 2, the cells for headings 2 and 3,
// counted from zero, are stored empty.
void IKestrim::end_punch_row() {
  CSelectedOutput* table = CurrentTable();
  if (table == nullptr) return;
  const UserPunch* punch = Engine->current_user_punch;
  if (punch != nullptr && Engine->punch_value_index >= 0)
    for (std::size_t i = static_cast<std::size_t>(Engine->punch_value_index);
         i < punch->headings.size(); ++i)
      table->StoreEmpty(punch->headings[i].c_str());
  table->CloseRow();
}

// --- name lists ---------------------------------------------------------------

void IKestrim::RefreshComponentLists() {
  if (!ComponentListStale) return;
  std::vector<std::vector<std::string>>& lists = ComponentLists;
  lists.assign(9, {});
  Engine->collect_components(lists[0]);
  Engine->collect_equilibrium_phases(lists[1]);
  Engine->collect_exchange_names(lists[2]);
  Engine->collect_gas_components(lists[3]);
  Engine->collect_kinetic_reactions(lists[4]);
  // One call fills two lists, as does the one for surfaces; that is how seven calls fill nine
  // lists, and why their positions must stay as they are.
  Engine->collect_solid_solutions(lists[5], lists[6]);
  Engine->collect_surfaces(lists[7], lists[8]);
  // Cleared last, so that an exception during collection leaves the lists marked stale and the
  // next request builds them again.
  ComponentListStale = false;
}

int IKestrim::CountComponents() {
  RefreshComponentLists();
  return static_cast<int>(ComponentLists[0].size());
}

std::string IKestrim::ComponentName(int n) {
  RefreshComponentLists();
  if (n < 0 || n >= static_cast<int>(ComponentLists[0].size())) return std::string();
  return ComponentLists[0][n];
}

// Opens a file for each definition that is switched on and has none yet, and hands the stream to
// that definition. Files already open are left alone, so a repeated call does not reopen them.
void IKestrim::OpenSelectedOutputFiles(const char* caller) {
  Kestrim& engine = *Engine;
  if (engine.selected_output_map.empty()) return;
  // Adds a switch, set to off, only where there is none; a choice made earlier by the user is
  // kept.
  for (const auto& [n, definition] : engine.selected_output_map) SelectedOutputFileOn.try_emplace(n, false);
  if (engine.print.selected_output != 1) return;
  for (auto& [n, definition] : engine.selected_output_map) {
    if (!SelectedOutputFileOn[n] || definition.punch_stream != nullptr) continue;
    std::string name = SelectedOutputFileNames[n];
    if (open_punch(name.c_str(), std::ios_base::out, n)) {
      // open_punch leaves the new stream in PunchStream. Ownership moves to the definition here,
      // and the slot is emptied so that the next open in this loop does not find this one's stream
      // there.
      definition.punch_stream = release_stream(PunchStream);
      PunchStream = nullptr;
      // A newly opened file has no heading line yet, so the headings are marked as still to be
      // written.
      definition.headings_pending = true;
      engine.build_punch_columns();
    } else {
      engine.report_warning(std::string(caller) + ": Unable to open:\"" + name + "\".\n");
    }
  }
}

}  // namespace kestrim
