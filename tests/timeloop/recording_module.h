// A reaction module that records the calls the coupling makes, with their
// main arguments, and answers from values the test sets.
#pragma once

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "timeloop/coupling.h"

// Stands in for the reaction module in the time-loop tests: a test fills the answer fields, runs
// the coupling against this object, then reads back the recorded calls and the copied arrays.
// Overrides that record go through Record, which appends the call text and lets an entry in status
// replace the normal return value. What one call stores can shape a later answer:
// SetConcentrations and RunCells decide what GetConcentrations returns. The module number that the
// coupling passes is ignored, so one object holds the state of one module.
class RecordingModule final : public ReactionModule {
 public:
  // What the module answers.
  int id = 5;
  // Runs parallel to gfw by position, so a test that changes one list has to keep the other in
  // step. Its size is also the count that FindComponents returns.
  std::vector<std::string> components{"H2O", "H", "O", "Charge", "Cl"};
  std::vector<double> gfw{18.0, 1.0, 16.0, 1.0, 35.45};
  // RM_GetComponentCarriers: charge, H and O of each component (none where
  // empty).
  std::vector<double> carriers;
  std::vector<double> density;        // RM_GetDensity, per cell (kg/L)
  // With 2.0, a set value of 0.5 comes back as 1.0.
  double reacted_factor = 2.0;        // RM_GetConcentrations: the last set values times this
  // RM_GetConcentrations before any set: the cells' given water, and after
  // a run of cells that water plus this change (none where empty).
  std::vector<double> given, set_up_change;
  // The key is the bare routine name only where the override hands that name to Record or records
  // no arguments. Otherwise it is the whole call text, arguments included: "RunCells" matches, but
  // EnableErrors needs "EnableErrors(1)".
  std::map<std::string, int> status;  // a negative status for a routine by name
  // The script's solutions in the components, by number (missing: not
  // defined), and the module's error and warning texts.
  std::map<int, std::vector<double>> solutions;
  std::string error_text, warning_text;
  int exchange_species = 0;  // RM_ExchangeSpeciesTotal: the script's exchangers

  // What the coupling did: one entry per call, "Name" or "Name(args)".
  std::vector<std::string> calls;
  // Each set call replaces its whole array. They are kept because the call text holds at most one
  // value, or no values at all. An empty last_concentration also means "nothing set yet" to
  // GetConcentrations.
  std::vector<double> last_pressure, last_density, last_saturation, last_concentration,
      last_temperature;
  std::vector<int> ic1;
  // Stays true once RunCells is called, even where status makes that call fail.
  bool ran = false;  // the cells were run
  std::vector<std::string> output, log, screen;

  int NewModule(int nxyz, int nthreads) override {
    return Record("NewModule(" + std::to_string(nxyz) + "," + std::to_string(nthreads) + ")",
                  "NewModule", id);
  }
  int FreeModule(int) override { return Record("FreeModule"); }
  int EnableErrors(int, int on) override { return Record(Call("EnableErrors", on)); }
  int SetErrorHandlerMode(int, int mode) override {
    return Record(Call("SetErrorHandlerMode", mode));
  }
  int SetComponentH2O(int, int on) override { return Record(Call("SetComponentH2O", on)); }
  int AssignRebalanceFraction(int, double f) override {
    return Record("AssignRebalanceFraction(" + Text(f) + ")");
  }
  int EnableRebalanceByCell(int, int on) override {
    return Record(Call("EnableRebalanceByCell", on));
  }
  int EnableDensityVolume(int, int on) override { return Record(Call("EnableDensityVolume", on)); }
  int EnableUZSolidsPartition(int, int on) override {
    return Record(Call("EnableUZSolidsPartition", on));
  }
  int SetFilePrefix(int, const std::string& prefix) override {
    return Record("SetFilePrefix(" + prefix + ")");
  }
  int OpenFiles(int) override { return Record("OpenFiles"); }
  int CloseOutputFiles(int) override { return Record("CloseOutputFiles"); }
  int SetUnitsSolution(int, int code) override { return Record(Call("SetUnitsSolution", code)); }
  int SetUnits(int, ReactantUnits kind, int code) override {
    // Indexed by the value of ReactantUnits, so the order here has to follow that of the
    // enumerators; a further kind needs its name added, or the index runs past the end.
    static const char* const names[] = {"SetUnitsPPassemblage", "SetUnitsExchange",
                                        "SetUnitsSurface",      "SetUnitsGasPhase",
                                        "SetUnitsSSassemblage", "SetUnitsKinetics"};
    return Record(Call(names[static_cast<int>(kind)], code));
  }
  int SetRepresentativeVolume(int, std::span<const double> v) override {
    return Record("SetRepresentativeVolume(" + Text(v) + ")");
  }
  int SetPorosity(int, std::span<const double> p) override {
    return Record("SetPorosity(" + Text(p) + ")");
  }
  int SetSaturation(int, std::span<const double> s) override {
    last_saturation.assign(s.begin(), s.end());
    return Record("SetSaturation");
  }
  int SetTemperature(int, std::span<const double> t) override {
    last_temperature.assign(t.begin(), t.end());
    return Record("SetTemperature(" + Text(t) + ")");
  }
  int SetDensity(int, std::span<const double> d) override {
    last_density.assign(d.begin(), d.end());
    return Record("SetDensity");
  }
  int SetPressure(int, std::span<const double> p) override {
    last_pressure.assign(p.begin(), p.end());
    return Record("SetPressure");
  }
  int SetPrintChemistryMask(int, std::span<const int> mask) override {
    // An empty mask also counts as zeros and is recorded as "0".
    const bool zeros = std::all_of(mask.begin(), mask.end(), [](int m) { return m == 0; });
    return Record(std::string("SetPrintChemistryMask(") + (zeros ? "0" : "?") + ")",
                  "SetPrintChemistryMask");
  }
  int ErrorCodeText(int, int code) override { return Record(Call("ErrorCodeText", code)); }
  int EnableChemistryPrint(int, int w, int i, int u) override {
    return Record("EnableChemistryPrint(" + Flags(w, i, u) + ")");
  }
  int LoadDatabase(int, const std::string& name) override {
    return Record("LoadDatabase(" + name + ")", "LoadDatabase");
  }
  int RunFile(int, int w, int i, int u, const std::string& name) override {
    return Record("RunFile(" + Flags(w, i, u) + "," + name + ")", "RunFile");
  }
  int RunString(int, int w, int i, int u, const std::string& text) override {
    return Record("RunString(" + Flags(w, i, u) + "," + Trim(text) + ")", "RunString");
  }
  int FindComponents(int) override {
    return Record("FindComponents", "FindComponents", static_cast<int>(components.size()));
  }
  int GetGfw(int, std::span<double> g) override {
    // Copies no more than the shorter of the two arrays holds; the rest of the caller's array
    // keeps its values.
    std::copy_n(gfw.begin(), std::min(gfw.size(), g.size()), g.begin());
    return Record("GetGfw");
  }
  int GetComponentCarriers(int, std::span<double> c) override {
    // Neither this refusal nor the success below goes through Record, so the call does not show in
    // calls and status cannot change its result.
    if (carriers.empty()) return -3;
    std::copy_n(carriers.begin(), std::min(carriers.size(), c.size()), c.begin());
    return 0;
  }
  int ComponentName(int, int i, std::string& name) override {
    // i counts from 1 and must not exceed components.size(); there is no range check.
    const std::string& c = components[static_cast<std::size_t>(i - 1)];
    // The caller sizes name beforehand and its length is kept: a shorter component is padded with
    // blanks, a longer one cut off. "H2O" in a string of 5 becomes "H2O" and two blanks.
    std::fill(name.begin(), name.end(), ' ');
    std::copy_n(c.begin(), std::min(c.size(), name.size()), name.begin());
    return Record(Call("ComponentName", i), "ComponentName");
  }
  int WriteOutput(int, const std::string& text) override {
    output.push_back(Trim(text));
    return Record("WriteOutput");
  }
  int WriteLog(int, const std::string& text) override {
    log.push_back(Trim(text));
    return Record("WriteLog");
  }
  int WriteScreen(int, const std::string& text) override {
    screen.push_back(Trim(text));
    return Record("WriteScreen");
  }
  int InitialKestrim2Module(int, std::span<const int> first, std::span<const int> second,
                            std::span<const double> f1, int rows) override {
    ic1.assign(first.begin(), first.end());
    // "unmixed" needs -1 throughout the second list, a fraction of 1.0 throughout, and seven
    // entries per row in the first list, so 2 rows need 14. Otherwise "?" is recorded, which makes
    // a comparison of the call text fail.
    const bool unmixed =
        std::all_of(second.begin(), second.end(), [](int d) { return d == -1; }) &&
        std::all_of(f1.begin(), f1.end(), [](double f) { return f == 1.0; }) &&
        first.size() == static_cast<std::size_t>(rows) * 7;
    return Record(std::string("InitialKestrim2Module(") + (unmixed ? "unmixed" : "?") + ")",
                  "InitialKestrim2Module");
  }
  int WarnUntakenDefinitions(int, std::span<const int> taken) override {
    std::string numbers;
    // The comma goes before each number but the first: 3 and 5 give "3,5", and an empty list gives
    // "WarnUntakenDefinitions()".
    for (const int n : taken) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
    return Record("WarnUntakenDefinitions(" + numbers + ")", "WarnUntakenDefinitions");
  }
  int AssignTime(int, double t) override { return Record("AssignTime(" + Text(t) + ")"); }
  int AssignTimeStep(int, double dt) override {
    return Record("AssignTimeStep(" + Text(dt) + ")");
  }
  int EnableSelectedOutput(int, int on) override {
    return Record(Call("EnableSelectedOutput", on));
  }
  int SetConcentrations(int, std::span<const double> c, int rows, int columns) override {
    last_concentration.assign(c.begin(), c.end());
    return Record("SetConcentrations(" + std::to_string(rows) + "x" + std::to_string(columns) +
                  ")");
  }
  int GetConcentrations(int, std::span<double> c, int, int) override {
    // Entries beyond the last set values are left as the caller passed them.
    for (std::size_t i = 0; i < c.size() && i < last_concentration.size(); ++i) {
      c[i] = reacted_factor * last_concentration[i];
    }
    if (last_concentration.empty()) {
      for (std::size_t i = 0; i < c.size() && i < given.size(); ++i) {
        // set_up_change counts only after RunCells: given 1.0 with a change of 0.25 reads 1.0
        // before the run and 1.25 after it.
        c[i] = given[i] + (ran && i < set_up_change.size() ? set_up_change[i] : 0.0);
      }
    }
    return Record("GetConcentrations");
  }
  int RunCells(int) override {
    ran = true;
    return Record("RunCells", "RunCells");
  }
  int GetDensity(int, std::span<double> d) override {
    std::copy_n(density.begin(), std::min(density.size(), d.size()), d.begin());
    return Record("GetDensity", "GetDensity");
  }

  int InitialConcentrations(int, std::span<double> c, int, std::span<const int> bc1) override {
    // Only the first number of bc1 is looked up, so bc1 must not be empty. For a number missing
    // from solutions, c is left untouched and the result is -7, unless status sets another.
    const auto found = solutions.find(bc1[0]);
    if (found != solutions.end()) {
      std::copy_n(found->second.begin(), std::min(found->second.size(), c.size()), c.begin());
    }
    return Record(Call("InitialConcentrations", bc1[0]), "InitialConcentrations",
                  found != solutions.end() ? 0 : -7);
  }
  // This and the two text queries below leave no entry in calls, so a test that compares call
  // lists does not see them.
  int ExchangeSpeciesTotal(int) override { return exchange_species; }
  std::string ErrorString(int) override { return error_text; }
  std::string WarningString(int) override { return warning_text; }

  // The calls recorded since `from`.
  std::vector<std::string> CallsFrom(std::size_t from) const {
    // Returns a copy. from must not exceed calls.size(); a test can take that size before a step
    // and pass it here to get the calls of that step alone.
    return {calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()};
  }

 private:
  int Record(const std::string& call, const std::string& name = "", int result = 0) {
    // Recorded before the status lookup, so a call that is made to fail still appears in the list.
    calls.push_back(call);
    const auto failing = status.find(name.empty() ? call : name);
    return failing != status.end() ? failing->second : result;
  }
  static std::string Call(const std::string& name, int value) {
    return name + "(" + std::to_string(value) + ")";
  }
  static std::string Flags(int w, int i, int u) {
    return std::to_string(w) + "," + std::to_string(i) + "," + std::to_string(u);
  }
  static std::string Text(double x) {
    std::string s = std::to_string(x);
    // std::to_string writes six decimals, so there is a point that stops the stripping of zeros:
    // "100.000000" becomes "100." and then "100", while "0.500000" becomes "0.5". Values that
    // round to zero at six decimals, such as 1e-7, read "0".
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
  // The values of an array that holds one value throughout, else "?".
  static std::string Text(std::span<const double> v) {
    if (v.empty()) return "";
    for (double x : v) {
      // The comparison is exact, so values that differ only by rounding also give "?".
      if (x != v[0]) return "?";
    }
    return Text(v[0]);
  }
  static std::string Trim(const std::string& text) {
    // Only trailing blanks go; leading blanks and line ends stay, and a text of blanks alone
    // becomes empty.
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
  }
};
