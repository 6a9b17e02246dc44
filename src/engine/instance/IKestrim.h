// One independent reaction-engine instance: it owns one engine object and is
// that engine's input/output hub. Through it a caller loads a database, runs
// input texts or files, switches the output files on or off and collects
// printed output, errors, warnings, dump text and selected output.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/state/CSelectedOutput.h"
#include "engine/state/RunCells.h"

namespace kestrim {

class Kestrim;

// A fatal error of an instance's run. It derives from the engine's stop
// exception, so that the engine's own catches serve either hub.
class IKestrimStop : public KestrimStop {
 public:
  const char* what() const noexcept override { return "Failure in IKestrim\n"; }
};

// Collects message texts and counts them.
class IErrorReporter {
 public:
  virtual std::size_t AppendText(const std::string& text) = 0;
  virtual void Reset() = 0;
  virtual ~IErrorReporter() = default;
};

class CErrorReporter : public IErrorReporter {
 public:
  std::size_t AppendText(const std::string& text) override {
    ++count_;
    text_ << text;
    return count_;
  }
  void Reset() override {
    count_ = 0;
    text_.str(std::string());
    text_.clear();
  }
  std::string GetText() const { return text_.str(); }
  std::size_t GetCount() const { return count_; }

 private:
  std::ostringstream text_;
  std::size_t count_ = 0;
};

class IKestrim : public KSTR_io {
 public:
  IKestrim();
  ~IKestrim() override;
  IKestrim(const IKestrim&) = delete;
  IKestrim& operator=(const IKestrim&) = delete;

  // Database and runs; each returns the engine's error count.
  int LoadDatabase(const std::string& file_name);
  int LoadDatabaseAndReset(const std::string& file_name);
  int RunString(const std::string& input);
  int RunFile(const std::string& file_name);
  // Reacts the cells of the settings as RunString does with the input
  // "RUN_CELLS" (its -start_time, -time_step and -cells lines) and "END",
  // without writing and reading that text: the same selections, steps,
  // saving, output and messages.
  int RunCells(const runner& settings);
  void UnLoadDatabaseReset();

  std::string GetOutputString() const;
  std::string GetErrorString();
  std::string GetWarningString() const { return WarningText; }
  bool OutputStringIsOn() const { return OutputStringOn; }
  std::uint64_t InstanceIndex() const { return Index; }
  // The living instance of a number, or null. The process-wide table of
  // instances by number is the only one: an instance is entered when it is
  // made and leaves when it is destroyed.
  static IKestrim* FindInstance(std::uint64_t index);
  const std::vector<std::string>& GetErrorLines() const { return ErrorTextLines; }
  const std::vector<std::string>& GetWarningLines() const { return WarningTextLines; }
  const std::vector<std::string>& GetOutputLines() const { return OutputTextLines; }
  const std::string& GetDumpString() const { return DumpText; }
  const std::vector<std::string>& GetDumpLines() const { return DumpTextLines; }

  void EnableOutputFile(bool on) { OutputFileOn = on; }
  void EnableLogFile(bool on) { LogFileOn = on; }
  void EnableErrorFile(bool on) { ErrorFileOn = on; }
  void EnableDumpFile(bool on) { DumpFileOn = on; }
  void EnableDumpString(bool on) { DumpStringOn = on; }
  void EnableOutputString(bool on) { OutputStringOn = on; }
  void EnableErrorString(bool on) { ErrorStringOn = on; }
  void EnableWarningString(bool on) { WarningStringOn = on; }
  // Whether errors go to the error stream as they come (on at the start):
  // a caller that reports them itself, once for many instances, switches
  // it off; they are still gathered in the error text.
  void EchoErrors(bool on) { ErrorEcho = on; }

  // Selected-output numbering and switches.
  int SetCurrentSelectedOutputUserNumber(int n);
  int CurrentSelectedOutputNumber() const { return CurrentUserNumber; }
  void EnableSelectedOutputFile(bool on);
  void EnableSelectedOutputString(bool on);
  // User number of the n-th SELECTED_OUTPUT definition (0-based, ascending);
  // -3 when there is none.
  int NthSelectedOutputNumber(int n) const;
  // Columns of the table of the current user number; 0 without a table.
  int CurrentSelectedOutputColumns() const;
  // A cell of the current user number's table; row 0 holds the headings.
  int GetSelectedOutputValue(int row, int column, Var* value);
  std::string GetSelectedOutputString() const;

  // The components the engine's reactants hold (elements, in byte order),
  // from the lists built after the latest load or run.
  int CountComponents();
  std::string ComponentName(int n);
  const std::vector<std::string>& GetSelectedOutputLines(int n);

  // The instance's default file names: prefix.<index>.suffix and
  // selected_<n>.<index>.out.
  std::string DefaultFileName(const std::string& prefix, const std::string& suffix) const;
  std::string SelectedOutputFileName(int n) const;

  Kestrim& engine() { return *Engine; }

  // Hub operations captured by the instance.
  bool open_output(const char* file_name, std::ios_base::openmode mode) override;
  void write_output(const char* text) override;
  void write_log(const char* text) override;
  void write_error(const char* text, bool stop) override;
  void write_warning(const char* text) override;
  // An instance has no screen: screen text is dropped and no status line
  // is built. A class that gives it one overrides both.
  void write_screen(const char* text) override;
  bool screen_shown() const override { return false; }
  bool text_shown() const override;
  bool open_punch(const char* file_name, std::ios_base::openmode mode, int n_user) override;
  void write_punch(const char* text) override;
  void punch_int(const char* heading, const char* format, int value) override;
  void punch_string(const char* heading, const char* format, const char* value) override;
  void punch_double(const char* heading, const char* format, double value) override;
  void end_punch_row() override;

 protected:
  // Runs the simulations of one input stream; catches nothing. name is
  // the file it reads (empty for a text), for messages.
  void RunSimulations(const char* caller, std::istream& input, const std::string& name);
  // The run of a RUN_CELLS block with the settings and END, as the
  // simulations of that text; catches nothing.
  void RunCellsSimulation(const char* caller, const runner& settings);
  // The parts of a run of simulations: its start, the calculations of one
  // simulation after its read, and its end.
  void StartSimulations();
  void RunSimulation(const char* caller);
  void EndSimulations();
  // A run: file opening, database check, the simulations and the end of the
  // run on every path; returns the error count.
  int RunGuarded(const char* caller, const std::function<void()>& simulations);
  // A run of a stream: file opening, database check, the simulations and
  // the end of the run on every path.
  int RunStream(const char* caller, std::istream* input, const std::string& file_name);
  int RunScratchSolution();
  void CheckDatabase(const char* caller);
  void OpenOutputFiles(const char* caller);
  void CloseRunFiles();
  void UpdateErrorLines();
  int ErrorCount() const;
  // Whether selected-output text of the current user number is captured.
  bool CapturingSelectedOutput();
  // The table of the engine's current definition, or null.
  CSelectedOutput* CurrentTable();
  // Opens the files of the definitions whose file output is switched on;
  // a definition takes over its stream and writes its heading line.
  void OpenSelectedOutputFiles(const char* caller);
  // Rebuilds the nine name lists of the engine when they are out of date:
  // components, equilibrium phases, exchangers, gas components, kinetic
  // reactions, solid-solution components and their solid solutions, surface
  // masters and their charges.
  void RefreshComponentLists();

  bool DatabaseReady = false;
  bool ComponentListStale = true;
  std::map<int, bool> SelectedOutputFileOn{{1, false}};
  bool OutputFileOn = false;
  bool LogFileOn = false;
  bool ErrorFileOn = false;
  bool DumpFileOn = false;
  bool DumpStringOn = false;
  bool OutputStringOn = false;
  std::string OutputText;
  std::vector<std::string> OutputTextLines;
  bool ErrorStringOn = true;
  bool ErrorEcho = true;
  CErrorReporter ErrorCollector;
  std::string ErrorText;
  std::vector<std::string> ErrorTextLines;
  bool WarningStringOn = true;
  CErrorReporter WarningCollector;
  std::string WarningText;
  std::vector<std::string> WarningTextLines;
  int CurrentUserNumber = 1;
  std::string DumpText;
  std::vector<std::string> DumpTextLines;
  std::vector<std::vector<std::string>> ComponentLists = std::vector<std::vector<std::string>>(9);
  std::map<int, std::string> SelectedOutputFileNames;
  std::string OutputFileName;
  std::string ErrorFileName;
  std::string LogFileName;
  std::string DumpFileName;
  std::map<int, bool> SelectedOutputStringOn{{1, false}};
  std::map<int, std::string> SelectedOutputTexts;
  std::map<int, std::vector<std::string>> SelectedOutputTextLines;
  std::map<int, std::unique_ptr<CSelectedOutput>> SelectedOutputTables;
  std::unique_ptr<Kestrim> Engine;
  std::uint64_t Index = 0;
};

// Splits a text at line ends; a last line without a line end is still a
// line, an empty text gives none.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace kestrim
