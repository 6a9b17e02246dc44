// The reaction coupling: the module's set-up before the first step, the
// exchange of every accepted step, and the RM_ routines behind them.
#include "timeloop/coupling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string_view>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fem/nodal_terms.h"
#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/timeloop_data.h"
#include "model/zone_data.h"
#include "reactmod/api/RM_interface.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

// ---- The module through the RM_ call interface ----------------------------

namespace {

RmVector<const double> In(std::span<const double> v) {
  return {v.data(), static_cast<int>(v.size())};
}
RmVector<double> Out(std::span<double> v) { return {v.data(), static_cast<int>(v.size())}; }

}  // namespace

int RmReactionModule::NewModule(int nxyz, int nthreads) { return RM_NewModule(nxyz, nthreads); }
int RmReactionModule::FreeModule(int id) { return RM_FreeModule(id); }
int RmReactionModule::EnableErrors(int id, int on) { return RM_EnableErrors(id, on); }
int RmReactionModule::SetErrorHandlerMode(int id, int mode) {
  return RM_SetErrorHandlerMode(id, mode);
}
int RmReactionModule::SetComponentH2O(int id, int on) { return RM_SetComponentH2O(id, on); }
int RmReactionModule::AssignRebalanceFraction(int id, double fraction) {
  return RM_AssignRebalanceFraction(id, fraction);
}
int RmReactionModule::EnableRebalanceByCell(int id, int on) {
  return RM_EnableRebalanceByCell(id, on);
}
int RmReactionModule::EnableDensityVolume(int id, int on) {
  return RM_EnableDensityVolume(id, on);
}
int RmReactionModule::EnableUZSolidsPartition(int id, int on) {
  return RM_EnableUZSolidsPartition(id, &on);
}
int RmReactionModule::SetFilePrefix(int id, const std::string& prefix) {
  return RM_SetFilePrefix(id, prefix);
}
int RmReactionModule::OpenFiles(int id) { return RM_OpenFiles(id); }
int RmReactionModule::CloseOutputFiles(int id) { return RM_CloseOutputFiles(id); }
int RmReactionModule::SetUnitsSolution(int id, int code) { return RM_SetUnitsSolution(id, code); }
int RmReactionModule::SetUnits(int id, ReactantUnits kind, int code) {
  switch (kind) {
    case ReactantUnits::PPassemblage: return RM_SetUnitsPPassemblage(id, code);
    case ReactantUnits::Exchange: return RM_SetUnitsExchange(id, code);
    case ReactantUnits::Surface: return RM_SetUnitsSurface(id, code);
    case ReactantUnits::GasPhase: return RM_SetUnitsGasPhase(id, code);
    case ReactantUnits::SSassemblage: return RM_SetUnitsSSassemblage(id, code);
    case ReactantUnits::Kinetics: return RM_SetUnitsKinetics(id, code);
  }
  return -3;
}
int RmReactionModule::SetRepresentativeVolume(int id, std::span<const double> v) {
  return RM_SetRepresentativeVolume(id, In(v));
}
int RmReactionModule::SetPorosity(int id, std::span<const double> p) {
  return RM_SetPorosity(id, In(p));
}
int RmReactionModule::SetSaturation(int id, std::span<const double> s) {
  return RM_SetSaturation(id, In(s));
}
int RmReactionModule::SetTemperature(int id, std::span<const double> t) {
  return RM_SetTemperature(id, In(t));
}
int RmReactionModule::SetDensity(int id, std::span<const double> d) {
  return RM_SetDensity(id, In(d));
}
int RmReactionModule::SetPressure(int id, std::span<const double> p) {
  return RM_SetPressure(id, In(p));
}
int RmReactionModule::SetPrintChemistryMask(int id, std::span<const int> mask) {
  return RM_SetPrintChemistryMask(id, RmVector<const int>(mask.data(), static_cast<int>(mask.size())));
}
int RmReactionModule::ErrorCodeText(int id, int status) { return RM_ErrorCodeText(id, status); }
int RmReactionModule::EnableChemistryPrint(int id, int workers, int initial, int utility) {
  return RM_EnableChemistryPrint(id, workers, initial, utility);
}
int RmReactionModule::LoadDatabase(int id, const std::string& name) {
  return RM_LoadDatabase(id, name);
}
int RmReactionModule::RunFile(int id, int workers, int initial, int utility,
                              const std::string& name) {
  return RM_RunFile(id, workers, initial, utility, name);
}
int RmReactionModule::RunString(int id, int workers, int initial, int utility,
                                const std::string& text) {
  return RM_RunString(id, workers, initial, utility, text);
}
int RmReactionModule::FindComponents(int id) { return RM_FindComponents(id); }
int RmReactionModule::GetGfw(int id, std::span<double> gfw) { return RM_GetGfw(id, Out(gfw)); }
int RmReactionModule::GetComponentCarriers(int id, std::span<double> carriers) {
  return RM_GetComponentCarriers(id, Out(carriers));
}
int RmReactionModule::ComponentName(int id, int i, std::string& name) {
  return RM_ComponentName(id, i, RmBuffer(name));
}
int RmReactionModule::WriteOutput(int id, const std::string& text) {
  return RM_WriteOutput(id, text);
}
int RmReactionModule::WriteLog(int id, const std::string& text) { return RM_WriteLog(id, text); }
int RmReactionModule::WriteScreen(int id, const std::string& text) {
  return RM_WriteScreen(id, text);
}
int RmReactionModule::InitialKestrim2Module(int id, std::span<const int> ic1,
                                            std::span<const int> ic2, std::span<const double> f1,
                                            int rows) {
  const RmMatrix<const int> first(ic1.data(), rows, 7);
  const RmMatrix<const int> second(ic2.data(), rows, 7);
  const RmMatrix<const double> fraction(f1.data(), rows, 7);
  return RM_InitialKestrim2Module(id, first, &second, &fraction);
}
int RmReactionModule::WarnUntakenDefinitions(int id, std::span<const int> taken) {
  return RM_WarnUntakenDefinitions(
      id, RmVector<const int>(taken.data(), static_cast<int>(taken.size())));
}
int RmReactionModule::AssignTime(int id, double time) { return RM_AssignTime(id, time); }
int RmReactionModule::AssignTimeStep(int id, double dt) { return RM_AssignTimeStep(id, dt); }
int RmReactionModule::EnableSelectedOutput(int id, int on) {
  return RM_EnableSelectedOutput(id, on);
}
int RmReactionModule::SetConcentrations(int id, std::span<const double> c, int rows, int columns) {
  return RM_SetConcentrations(id, RmMatrix<const double>(c.data(), rows, columns));
}
int RmReactionModule::GetConcentrations(int id, std::span<double> c, int rows, int columns) {
  return RM_GetConcentrations(id, RmMatrix<double>(c.data(), rows, columns));
}
int RmReactionModule::RunCells(int id) { return RM_RunCells(id); }
int RmReactionModule::GetDensity(int id, std::span<double> d) { return RM_GetDensity(id, Out(d)); }
int RmReactionModule::InitialConcentrations(int id, std::span<double> c, int n,
                                            std::span<const int> bc1) {
  const int columns = n > 0 ? static_cast<int>(c.size()) / n : 0;
  return RM_InitialKestrim2Concentrations(
      id, RmMatrix<double>(c.data(), n, columns), n,
      RmVector<const int>(bc1.data(), static_cast<int>(bc1.size())));
}
int RmReactionModule::SetDumpFileName(int id, const std::string& name) {
  return RM_SetDumpFileName(id, name);
}
int RmReactionModule::DumpModule(int id, int on, int append) {
  return RM_DumpModule(id, on, append);
}
std::string RmReactionModule::WarningString(int id) {
  const int length = RM_WarningStringLength(id);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), ' ');
  if (RM_CopyWarningString(id, RmBuffer(text)) < 0) return {};
  return text;
}
std::string RmReactionModule::CountedWarnings(int id) {
  const int length = RM_CountedWarningsLength(id);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), ' ');
  if (RM_CopyCountedWarnings(id, RmBuffer(text)) < 0) return {};
  return text;
}
int RmReactionModule::ExchangeSpeciesTotal(int id) { return RM_ExchangeSpeciesTotal(id); }
std::string RmReactionModule::ErrorString(int id) {
  const int length = RM_ErrorStringLength(id);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), ' ');
  if (RM_CopyErrorString(id, RmBuffer(text)) < 0) return {};
  return text;
}

// ---- The coupling ------------------------------------------------------------

namespace {

// Gravity of the pressure conversion: the single-precision 9.81 widened.
constexpr double kGravity = 9.8100004196167;
constexpr std::size_t kBufferLength = 100;
constexpr int kKinds = 7;  // reactant kinds of the initial-condition arrays

std::string Trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + Trimmed(name);
  return text;
}

// The species that are the module's components, 1 to this count: every
// species but the energy species, which the simulator alone transports and
// which follows them.
int ComponentSpecies() {
  const RunParameters& rp = gRunParameters;
  return rp.KENRGY > 0 ? rp.NSPEC - 1 : rp.NSPEC;
}

// A line to the console and the listing.
void Note(const std::string& line) { WriteToConsoleAndListing("(1X, A)", line); }

// Entry i of v, 0 past its end.
double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

}  // namespace

namespace {

// The distinct message lines of a module text that begin with `mark` (each
// instance that read the script reports the same lines), in order.
std::vector<std::string> MessageLines(const std::string& text, std::string_view mark) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(std::string_view(text).substr(at, end - at));
    at = end + 1;
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line.erase(0, start);
    // The module's own lines name its routines, and the engine closes a
    // script with errors with a line of its own: neither is a fault of the
    // script.
    if (!line.starts_with(mark) || line.find("KestrimRM") != std::string::npos ||
        line.find("terminating due to input errors") != std::string::npos) {
      continue;
    }
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  // The text of the module's status ("ERROR: Invalid argument.") follows the
  // message of the fault that caused it: it is no fault of its own, and
  // stands for one only where no message says more.
  static constexpr std::string_view kStatusTexts[] = {
      "Out of memory.", "Bad variable type.", "Invalid argument.", "Invalid row number.",
      "Invalid column number.", "Bad KestrimRM id."};
  const auto status_text = [mark](const std::string& line) {
    std::string_view text = std::string_view(line).substr(mark.size());
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    return std::find(std::begin(kStatusTexts), std::end(kStatusTexts), text) !=
           std::end(kStatusTexts);
  };
  if (!std::all_of(lines.begin(), lines.end(), status_text)) {
    std::erase_if(lines, status_text);
  }
  return lines;
}

// The first line of the module's messages without its "ERROR: " and the
// name of the method that wrote it ("RunFile: "), for a report of our own.
std::string FirstMessage(const std::string& messages, std::string_view method) {
  std::string line = messages.substr(0, messages.find('\n'));
  for (std::string_view lead : {std::string_view("ERROR: "), method}) {
    if (!lead.empty() && line.starts_with(lead)) line.erase(0, lead.size());
  }
  return line;
}

}  // namespace

ModuleCoupling::~ModuleCoupling() {
  Close();
  if (id_ >= 0) rm_.FreeModule(id_);
}

void ModuleCoupling::Require(int status, const std::string& what) {
  if (status >= 0) return;
  // The module's first message says why.
  const std::vector<std::string> errors =
      id_ >= 0 ? MessageLines(rm_.ErrorString(id_), "ERROR:") : std::vector<std::string>{};
  gErrorState.DSCODE = "TER";
  INPERR(what + " (status " + std::to_string(status) + ")" +
         (errors.empty() ? std::string() : ": " + errors.front()));
}

void ModuleCoupling::RequireInStep(int status, const char* what) {
  if (status >= 0) return;
  std::string message = rm_.ErrorString(id_);
  // The module names a failing cell by its 0-based grid cell: the mesh
  // node is one more, and the report says so.
  std::string where;
  static const std::string kGridCell = "grid cell(s) ";
  const std::size_t at = message.find(kGridCell);
  if (at != std::string::npos) {
    const char* digits = message.c_str() + at + kGridCell.size();
    char* end = nullptr;
    const long cell = std::strtol(digits, &end, 10);
    if (end != digits) {
      where = ", node " + std::to_string(cell + 1) + " (the module's grid cell " +
              std::to_string(cell) + ": it counts its cells from 0)";
    }
  }
  // One message line per module line, indented like the report.
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  for (std::size_t nl = message.find('\n'); nl != std::string::npos;
       nl = message.find('\n', nl + 6)) {
    message.replace(nl, 1, "\n     ");
  }
  gErrorState.DSCODE = "TER";
  gErrorState.IOSTS = 0;
  gErrorState.RunTime = true;
  INPERR("Reaction module failed in time step " + std::to_string(gRunParameters.ISTEP) + where +
         " (" + what + ", status " + std::to_string(status) + ")" +
         (message.empty() ? std::string() : ":\n     " + message));
}

void ModuleCoupling::CheckTimeVaryingValues() {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  const InitialStorage& is = gInitialStorage;
  if (rp.KUBCTV >= 0) return;
  // Every negative entry, whatever its species and place: its value is not
  // read (it holds 0 until a transient block gives one), and the boundary
  // update fixes the first ones of species 1 and 2 at 0 and 0.1.
  std::string list;
  for (int k = 1; k <= rp.NSPEC && static_cast<std::size_t>(k) <= ps.UBCNodes.size(); ++k) {
    for (const SpecifiedUNode& record : ps.UBCNodes(k)) {
      if (record.node >= 0) continue;
      list += (list.empty() ? "" : ", ") + std::to_string(-record.node) + " (" +
              std::string(is.SPCNAM(k).stripped()) + ")";
    }
  }
  if (list.empty()) return;
  gErrorState.DSCODE = "BND";
  gErrorState.IOSTS = 0;
  std::string fixed = std::string(is.SPCNAM(1).stripped()) + " at 0";
  if (rp.NSPEC >= 2) fixed += " and " + std::string(is.SPCNAM(2).stripped()) + " at 0.1";
  const std::string start =
      "Error: time-varying specified values (negative node numbers in data set 20) at node(s) " +
      list + ": such a value holds 0 until a block of the transient boundary-condition file "
      "gives one, and the boundary update would fix " + fixed + " at the first of them every step";
  // Heat alone: the value is a temperature, and 0 C no temperature given.
  if (rp.ME == +1) {
    INPERR(start + ", which is 0 C; give the nodes positive numbers and their temperatures (the "
           "transient boundary-condition file can change them)");
  }
  INPERR(start + ", which is no water; give the nodes positive numbers and the mass fractions "
         "of a water (the transient boundary-condition file can change them), or make them "
         "time-varying specified-pressure nodes of data set 19, which take the sea water under "
         "the sea");
}

void ModuleCoupling::ReportScriptMessages(int status) {
  constexpr std::size_t kShown = 5;  // first lines shown of each kind
  const std::vector<std::string> errors =
      status < 0 ? MessageLines(rm_.ErrorString(id_), "ERROR:") : std::vector<std::string>{};
  const std::vector<std::string> warnings = MessageLines(rm_.WarningString(id_), "WARNING:");
  // A line that names where the errors before it are ("ERROR: In the
  // EQUILIBRIUM_PHASES block, line 20 of file ...: ...") is no fault of its
  // own: the listing shows it with them, the count leaves it out.
  const auto faults = std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
    return !line.starts_with("ERROR: In the ");
  });
  Note("Reaction script \"" + std::string(kScript) + "\": " + std::to_string(faults) +
       " error(s), " + std::to_string(warnings.size()) + " warning(s)");
  // The module has shown every message on the console as it came: the
  // listing alone takes their first lines.
  const int lst = ListingUnit();
  for (const auto* kind : {&errors, &warnings}) {
    for (std::size_t i = 0; i < kind->size() && i < kShown && lst != 0; ++i) {
      textio::write_fmt(lst, "(1X, A)", "   " + (*kind)[i]);
    }
    if (kind->size() > kShown && lst != 0) {
      textio::write_fmt(lst, "(1X, A)", "   ... " + std::to_string(kind->size() - kShown) +
                                            " more in " + std::string(kFilePrefix) + ".chem.txt");
    }
  }
  if (status >= 0) return;
  gErrorState.DSCODE = "TER";
  gErrorState.IOSTS = 0;
  // The first error leads: the console shows the start of the message.
  const std::string first =
      errors.empty() ? std::string("it could not be run") : FirstMessage(errors.front(), "");
  INPERR(first + " (reaction script \"" + std::string(kScript) + "\": " +
         std::to_string(faults) + " error(s), module status " + std::to_string(status) + ")");
}

std::string ModuleCoupling::MissingDatabase() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  if (std::filesystem::exists(kDatabase, ec)) return {};
  std::string text = ", which is not in the run's folder " + folder.string();
  // The build puts the database beside the program.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path beside = program.parent_path() / kDatabase;
  if (!ec && std::filesystem::exists(beside, ec)) {
    text += "; copy the program's database " + beside.string() + " into it";
  } else {
    text += "; the build puts the program's database beside the program";
  }
  return text;
}

bool ModuleCoupling::SolutionInComponents(int number, std::vector<double>& water) {
  water.assign(ComponentNames_.size(), 0.0);
  const int solutions[] = {number};
  // Asked quietly: a script without the solution is no error.
  rm_.EnableErrors(id_, 0);
  const int status = rm_.InitialConcentrations(id_, water, 1, solutions);
  rm_.EnableErrors(id_, 1);
  return status >= 0 && !water.empty() && water[0] > 0.0;
}

void ModuleCoupling::ListWater(const std::string& title, const std::vector<double>& water) {
  std::vector<std::string> lines{title};
  for (std::size_t k = 1; k <= water.size() && k <= ComponentNames_.size(); ++k) {
    char text[64];
    std::snprintf(text, sizeof text, "%-10s %22.15E", Trimmed(ComponentNames_[k - 1]).c_str(),
                  water[k - 1]);
    lines.push_back(std::string("   ") + text);
  }
  for (const std::string& line : lines) Note(line);
}

void ModuleCoupling::SetUpSeaWater() {
  RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  rp.SEAWAT = {};
  rp.LANDWAT = {};
  // Only time-varying specified-pressure nodes meet the sea.
  if (rp.KPBCTV >= 0) return;
  // The sea gives the components; the energy species keeps the inflow
  // temperature of the node's data set 19 entry.
  const int components = ComponentSpecies();
  const auto nspec = static_cast<std::size_t>(std::max(components, 0));
  std::vector<double> water;
  auto name = [&](int k) { return std::string(is.SPCNAM(k).stripped()); };
  if (SolutionInComponents(2, water)) {
    rp.SEAWAT.allocate(nspec);
    for (std::size_t k = 1; k <= nspec; ++k) rp.SEAWAT(k) = water[k - 1];
    ListWater("Sea boundary: nodes under the sea take solution 2 of \"" + std::string(kScript) +
                  "\", as mass fractions of the species:",
              water);
  } else {
    const char* const expected[] = {"H2O", "H", "O", "Charge"};
    bool fits = components == 10;
    for (int k = 1; k <= 4 && fits; ++k) fits = name(k) == expected[k - 1];
    if (!fits) {
      std::string all;
      for (int k = 1; k <= components; ++k) all += (k > 1 ? ", " : "") + name(k);
      gErrorState.DSCODE = "TER";
      gErrorState.IOSTS = 0;
      INPERR("Error: define the sea water as SOLUTION 2 in \"" + std::string(kScript) +
             "\": the sea boundary's fixed sea-water table fits only ten species, H2O, H, O,"
             " Charge and six elements, the tenth the sea salt (the model has " +
             std::to_string(components) + ": " + all + ")");
    }
    water.resize(nspec);
    for (std::size_t k = 1; k <= nspec; ++k) {
      water[k - 1] = SeaWaterTable(static_cast<int>(k), rp.TIDE(7));
    }
    ListWater("Sea boundary: \"" + std::string(kScript) +
                  "\" defines no solution 2; nodes under the sea take the fixed sea water:",
              water);
  }
  // Above the sea a seepage face lets in water without solutes: species 1
  // is the module's water, the others 0 (0 in every species, water
  // included, would be no water at all).
  water.assign(nspec, 0.0);
  if (nspec > 0) water[0] = 1.0;
  rp.LANDWAT.allocate(nspec);
  for (std::size_t k = 1; k <= nspec; ++k) rp.LANDWAT(k) = water[k - 1];
  ListWater("Sea boundary: water entering at a seepage face above the sea has no solutes:",
            water);
}

void ModuleCoupling::ListScriptWaters() {
  std::vector<double> water;
  for (int number : {1, 2}) {
    // A sea boundary lists its sea water itself, once the species are known
    // to be the components.
    if (number == 2 && gRunParameters.KPBCTV < 0) break;
    if (SolutionInComponents(number, water)) {
      ListWater("Solution " + std::to_string(number) + " of \"" + std::string(kScript) +
                    "\", as mass fractions of the components:",
                water);
    }
  }
}

void ModuleCoupling::SetBuffer(const std::string& text) {
  CHBUF100_ = text.substr(0, std::min(text.size(), kBufferLength));
  CHBUF100_.resize(kBufferLength, ' ');
}

void ModuleCoupling::ConvertPressures() {
  const PrimaryStorage& ps = gPrimaryStorage;
  for (std::size_t i = 0; i < RMPRES_.size(); ++i) {
    const double p = ps.PVEC(i + 1);
    // Under suction the water stands at no less than the atmosphere's
    // pressure: a pressure head below -10 m would send 0 atm or less.
    RMPRES_[i] = p < 0.0 ? 1.0 : ((p / RMDENS_[i]) / 1000.0 / kGravity) / 10.0 + 1.0;
  }
}

void ModuleCoupling::FindHeldNodes() {
  const PrimaryStorage& ps = gPrimaryStorage;
  held_.assign(RMDENS_.size(), 0);
  const int components = ComponentSpecies();
  for (int k = 1; k <= components && static_cast<std::size_t>(k) <= ps.UBCNodes.size(); ++k) {
    for (const SpecifiedUNode& record : ps.UBCNodes(k)) {
      const auto node = static_cast<std::size_t>(std::abs(record.node));
      if (node >= 1 && node <= held_.size()) held_[node - 1] = 1;
    }
  }
  std::string list;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i] != 0) list += (list.empty() ? "" : ", ") + std::to_string(i + 1);
  }
  if (!list.empty()) {
    Note("Data set 20 holds the water of node(s) " + list +
         ": the reaction module does not react them");
  }
}

void ModuleCoupling::CheckSpecies() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  auto name = [&](int k) { return std::string(is.SPCNAM(k).stripped()); };
  auto refuse = [](const char* code, const std::string& message) {
    gErrorState.DSCODE = code;
    gErrorState.IOSTS = 0;
    INPERR(message);
  };
  // The energy species follows the components: the module takes the
  // columns before it.
  if (rp.KENRGY > 0 && rp.KENRGY != rp.NSPEC) {
    refuse(" 3B", "Error: the energy species is species " + std::to_string(rp.KENRGY) + " of " +
                      std::to_string(rp.NSPEC) + " in data set 3B; it must be the last, species " +
                      std::to_string(rp.NSPEC) + ", after the components of the reaction module (" +
                      List(ComponentNames_) + ")");
  }
  // A species named for energy in a run of solutes alone would be a solute.
  for (int k = 1; k <= rp.NSPEC && rp.ME == -1; ++k) {
    if (name(k).find("ENERGY") == std::string::npos) continue;
    refuse(" 3B", "Error: species " + std::to_string(k) + " \"" + name(k) +
                      "\" is a solute: data set 2A asks for solute transport only; to transport "
                      "heat write 'TERVA SOLUTE ENERGY TRANSPORT' and make the energy species the "
                      "last species, after the components of the reaction module");
  }
  const int count = ComponentSpecies();
  bool match = static_cast<int>(ComponentNames_.size()) == count;
  std::vector<std::string> species;
  for (int k = 1; k <= count; ++k) {
    species.emplace_back(name(k));
    if (match && species.back() != Trimmed(ComponentNames_[static_cast<std::size_t>(k - 1)])) {
      match = false;
    }
  }
  if (match) return;
  refuse("TER", "Species do not match the components of the reaction module: expected " +
                    std::to_string(ComponentNames_.size()) + " species, in this order: " +
                    List(ComponentNames_) + "; the model has " + std::to_string(count) + ": " +
                    List(species) +
                    (rp.KENRGY > 0 ? std::string(", then the energy species") : std::string()));
}

void ModuleCoupling::NodeTemperatures() {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  for (std::size_t i = 0; i < temperature_.size(); ++i) {
    temperature_[i] = rp.KENRGY > 0 ? ps.UVEC(i + 1, rp.KENRGY) : kTemperature;
  }
}

void ModuleCoupling::SetUp() {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int nn = rp.NN;
  const auto n = static_cast<std::size_t>(std::max(nn, 0));

  // Heat alone carries no water composition to react; its time-varying
  // specified temperatures would be 0 C as well.
  if (rp.ME == +1) {
    CheckTimeVaryingValues();
    Note("Energy transport alone: no chemistry, the reaction module is not used");
    return;
  }

  id_ = rm_.NewModule(nn, kThreads);
  Require(id_, "The reaction module could not be created for " + std::to_string(nn) + " cells");
  rm_.EnableErrors(id_, 1);
  // Failures of the set-up are reported here, through INPERR; the module
  // ends the process itself only from the first exchange on.
  rm_.SetErrorHandlerMode(id_, 0);
  Require(rm_.SetComponentH2O(id_, 1), "RM_SetComponentH2O failed");
  rm_.AssignRebalanceFraction(id_, 0.5);
  rm_.EnableRebalanceByCell(id_, 1);
  rm_.EnableDensityVolume(id_, 0);
  rm_.EnableUZSolidsPartition(id_, 0);
  // The files are written under names of their own until the set-up has
  // passed (Publish): a start refused on its way leaves those of an earlier
  // run.
  RequireFilesWritable();
  rm_.SetFilePrefix(id_, kStagedFilePrefix);
  Require(rm_.OpenFiles(id_), "The reaction module could not open its files " +
                                  std::string(kStagedFilePrefix) + ".chem.txt and .log.txt");
  open_ = true;
  rm_.SetUnitsSolution(id_, 3);
  for (ReactantUnits kind : {ReactantUnits::PPassemblage, ReactantUnits::Exchange,
                             ReactantUnits::Surface, ReactantUnits::GasPhase,
                             ReactantUnits::SSassemblage, ReactantUnits::Kinetics}) {
    rm_.SetUnits(id_, kind, 1);
  }

  rv_.assign(n, kRepresentativeVolume);
  porosity_.assign(n, kPorosity);
  temperature_.assign(n, kTemperature);
  NodeTemperatures();
  rm_.SetRepresentativeVolume(id_, rv_);
  rm_.SetPorosity(id_, porosity_);
  RMDENS_.resize(n);
  for (std::size_t i = 0; i < n; ++i) RMDENS_[i] = ps.RHONOD(i + 1) / 1000.0;
  // Every cell takes its solution in the water its node holds.
  TakeCellWater(true);
  rm_.SetSaturation(id_, saturation_);
  Require(rm_.SetTemperature(id_, temperature_),
          "The reaction module refused the temperatures of the initial conditions");
  rm_.SetDensity(id_, RMDENS_);
  RMPRES_.resize(n);
  ConvertPressures();
  rm_.SetPressure(id_, RMPRES_);
  const std::vector<int> mask(n, 0);
  const int status = rm_.SetPrintChemistryMask(id_, mask);
  if (status < 0) rm_.ErrorCodeText(id_, status);
  rm_.EnableChemistryPrint(id_, 0, 1, 0);

  Require(rm_.LoadDatabase(id_, kDatabase),
          "The reaction module could not load the database \"" + std::string(kDatabase) + "\"" +
              MissingDatabase());
  const int script = rm_.RunFile(id_, 1, 1, 1, kScript);
  // Every cell takes solution 1, exchange 1 and kinetics 1 of the script (the
  // initial conditions below): warnings counted with the script's name the
  // blocks no cell takes and the output blocks, which write nothing.
  if (script >= 0) {
    rm_.WarnUntakenDefinitions(id_, std::array<int, kKinds>{1, -1, 1, -1, -1, -1, 1});
  }
  ReportScriptMessages(script);
  // The utility instance keeps no definitions of the script; nor do the
  // workers, so that a cell holds only what its initial conditions give it
  // (an EQUILIBRIUM_PHASES 1 of the script would otherwise join cell 1).
  SetBuffer("DELETE; -all");
  Require(rm_.RunString(id_, 1, 0, 1, CHBUF100_),
          "The reaction module could not delete the script's definitions");

  const int ncomp = rm_.FindComponents(id_);
  Require(ncomp, "The reaction module found no transported components");
  ComponentNames_.assign(static_cast<std::size_t>(std::max(ncomp, 0)),
                         std::string(kBufferLength, ' '));
  ComponentGfw_.assign(ComponentNames_.size(), 0.0);
  if (ncomp > 0) rm_.GetGfw(id_, ComponentGfw_);
  for (int i = 1; i <= ncomp; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    rm_.ComponentName(id_, i, ComponentNames_[at]);
    textio::write_list(textio::kConsole, ComponentNames_[at], ComponentGfw_[at]);
    SetBuffer("Transported component " + std::to_string(i) + ": " +
              Trimmed(ComponentNames_[at]) + ", gram formula weight " +
              Number(ComponentGfw_[at]));
    rm_.WriteOutput(id_, CHBUF100_);
  }
  // The columns of the fixed components, and what a part of each element
  // carried through a reaction step brings with it.
  columnH_ = columnO_ = columnCharge_ = 0;
  for (int k = 1; k <= ncomp; ++k) {
    const std::string name = Trimmed(ComponentNames_[static_cast<std::size_t>(k - 1)]);
    if (name == "H") columnH_ = k;
    if (name == "O") columnO_ = k;
    if (name == "Charge") columnCharge_ = k;
  }
  firstElement_ = columnCharge_ > 0 ? columnCharge_ + 1 : std::max(ncomp, 0) + 1;
  carriers_.assign(3 * ComponentNames_.size(), 0.0);
  if (ncomp > 0 && rm_.GetComponentCarriers(id_, carriers_) < 0) {
    std::fill(carriers_.begin(), carriers_.end(), 0.0);
  }
  exchanger_ = rm_.ExchangeSpeciesTotal(id_) > 0;
  FindFixedWater();
  ListScriptWaters();
  CheckSpecies();
  FindHeldNodes();
  CheckTimeVaryingValues();
  SetUpSeaWater();

  // The module's clock is the model's time, on a cold start as on a warm
  // one: a rate that reads the total time sees the same time in a run and
  // in its continuation from a restart.
  RMTIME_ = rp.TIME;
  bool given = false;  // the cells take their entities from the script
  if (rp.KSTART == -1 && ReadRestartCells()) {
    // The cells go on from the restart state: their entities as dumped.
  } else {
    given = true;
    // Every cell: solution 1, exchange 1 (when the script has an exchanger)
    // and kinetics 1 of the script, unmixed.
    std::vector<int> ic1(n * kKinds, -1), ic2(n * kKinds, -1);
    const std::vector<double> f1(n * kKinds, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
      ic1[i] = 1;
      if (exchanger_) ic1[i + 2 * n] = 1;
      ic1[i + 6 * n] = 1;
    }
    Require(rm_.InitialKestrim2Module(id_, ic1, ic2, f1, nn),
            "The reaction module could not give every cell " + InitialEntities() + " of \"" +
                std::string(kScript) + "\"");
  }

  // The cells' solutions have just been given: they too react at the
  // nodes' temperatures, whatever temperature the script gave them.
  rm_.SetTemperature(id_, temperature_);
  rm_.AssignTime(id_, RMTIME_);
  rm_.AssignTimeStep(id_, 0.0);
  const int components = ComponentSpecies();
  std::vector<double> before;
  if (given) {
    before.assign(n * static_cast<std::size_t>(std::max(components, 0)), 0.0);
    Require(rm_.GetConcentrations(id_, before, nn, components),
            "The reaction module gave no concentrations of the initial solutions");
  }
  Require(rm_.RunCells(id_), "The reaction module could not react the initial solutions");
  if (given) KeepSetUpReaction(before, components);
  Require(rm_.GetDensity(id_, RMDENS_), "The reaction module gave no solution densities");
  ps.RHONOD.allocate(n);
  for (std::size_t i = 0; i < n; ++i) ps.RHONOD(i + 1) = RMDENS_[i] * 1000.0;
  // A failure of the module in a time step is reported by the exchange
  // (RequireInStep): the module keeps returning its statuses.
}

void ModuleCoupling::KeepSetUpReaction(const std::vector<double>& before, int ncomp) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const std::size_t n = held_.size();
  std::vector<double> after(before.size(), 0.0);
  Require(rm_.GetConcentrations(id_, after, rp.NN, ncomp),
          "The reaction module gave no concentrations of the initial solutions");
  transported_ = ps.UVEC;
  // The held nodes are known now: they keep their water.
  TakeCellWater(true);
  // The set-up makes the initial state: what its reaction moved between a
  // cell's water and its reactants joins the mass fractions of the node's
  // water, whose mass is that of the initial conditions (a closed model
  // could give no flow the water a change of mass would ask of it).
  reactedWater_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (!Reacted(i)) continue;
    for (int k = 1; k <= ncomp; ++k) {
      const std::size_t at = i + n * static_cast<std::size_t>(k - 1);
      ps.UVEC(static_cast<int>(i) + 1, k) += after[at] - before[at];
    }
  }
  ShareWithSorbedPhase(ncomp);
  // The budgets' reaction line is that of the steps' exchanges.
  transported_ = arrays::Array2<double>{};
}

void ModuleCoupling::Exchange(double dt) {
  if (id_ < 0) return;
  const auto start = std::chrono::steady_clock::now();
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int nn = rp.NN;
  const std::size_t n = RMDENS_.size();

  RequireInStep(rm_.EnableSelectedOutput(id_, 0), "RM_EnableSelectedOutput");
  RequireInStep(rm_.SetRepresentativeVolume(id_, rv_), "RM_SetRepresentativeVolume");
  RequireInStep(rm_.SetPorosity(id_, porosity_), "RM_SetPorosity");
  // The water each node holds, as the transport's storage and the budgets
  // take it, its density included (under steady flow the density the flow
  // gave the water, which a warm start reads back): a held node is sent
  // none (the module neither writes nor reacts a cell without water, as it
  // reacts no dry cell).
  TakeCellWater(false);
  RequireInStep(rm_.SetSaturation(id_, saturation_), "RM_SetSaturation");
  NodeTemperatures();
  RequireInStep(rm_.SetTemperature(id_, temperature_), "RM_SetTemperature");
  ConvertPressures();
  RequireInStep(rm_.SetPressure(id_, RMPRES_), "RM_SetPressure");
  for (std::size_t i = 0; i < n; ++i) RMDENS_[i] = cellWater_[i].rho / 1000.0;
  RequireInStep(rm_.SetDensity(id_, RMDENS_), "RM_SetDensity");
  // The components' columns of UVEC, before the energy species.
  const int ncomp = ComponentSpecies();
  const std::span<double> water =
      ps.UVEC.span().subspan(0, n * static_cast<std::size_t>(std::max(ncomp, 0)));
  transported_ = ps.UVEC;
  TakeCarriedParts(ncomp);
  arrays::Array2<double> sent(n, static_cast<std::size_t>(std::max(ncomp, 0)), 0.0);
  std::copy(water.begin(), water.end(), sent.span().begin());
  RequireInStep(rm_.SetConcentrations(id_, water, nn, ncomp), "RM_SetConcentrations");
  RequireInStep(rm_.AssignTimeStep(id_, dt), "RM_AssignTimeStep");
  // The step ends at the model's time (a step cut to a print or boundary
  // time ends exactly there, not at the sum of the step lengths).
  RMTIME_ = rp.TIME;
  RequireInStep(rm_.AssignTime(id_, RMTIME_), "RM_AssignTime");
  SetBuffer("Step " + std::to_string(rp.ISTEP) + ": reacting the cells over " + Number(dt) +
            " s to time " + Number(RMTIME_) + " s");
  rm_.WriteLog(id_, CHBUF100_);
  rm_.WriteScreen(id_, CHBUF100_);

  const auto run = std::chrono::steady_clock::now();
  RequireInStep(rm_.RunCells(id_), "RM_RunCells");
  const double reaction = SecondsSince(run);

  RequireInStep(rm_.GetConcentrations(id_, water, nn, ncomp), "RM_GetConcentrations");
  // The cells the module did not react, held or dry, are left out of the
  // exchange both ways: their water stays as the transport left it.  The
  // nodes it reacted take the water the reaction made or used, and the
  // parts they carried.
  SettleReaction(sent, ncomp);
  ShareWithSorbedPhase(ncomp);
  TakeGains(ncomp);
  RequireInStep(rm_.GetDensity(id_, RMDENS_), "RM_GetDensity");
  gTimeLoopClock.Reaction += reaction;
  gTimeLoopClock.Coupling += SecondsSince(start) - reaction;
}

void ModuleCoupling::TakeCellWater(bool setUp) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const PrimaryStorage& ps = gPrimaryStorage;
  const std::size_t n = RMDENS_.size();
  const int nn = static_cast<int>(n);
  const bool shared = water_ != nullptr && water_->Holds(nn);
  // Without the time loop's water (at set-up, or a module driven alone):
  // the saturations of SW, the specific storage's water at the node's
  // pressure where the model's nodes are known, and the density of RHONOD
  // at set-up, else that of the water stored.
  const bool nodes = zones.NodeZoneNo.size() >= n && ps.PVEC.size() >= n;
  cellWater_.resize(n);
  saturation_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int node = static_cast<int>(i) + 1;
    const bool heldNode = i < held_.size() && held_[i] != 0;
    const double pores = nodes ? zones.NodeZone(zones.NodeZoneNo(node)).POR : kPorosity;
    NodeWaterValue& w = cellWater_[i];
    if (shared) {
      w = water_->nodes[i];
    } else {
      const double rho = setUp ? ps.RHONOD(node) : StoredWaterDensity(node, flow_);
      w = nodes ? NodeWaterAt(node, ps.PVEC(node), rho, false) : NodeWaterValue{};
      w.S = i < ps.SW.size() ? ps.SW(node) : 1.0;
      w.pores = pores * w.S;
      w.rho = rho;
    }
    saturation_[i] = heldNode || !(pores > 0.0) ? 0.0 : std::max(0.0, w.Volume() / pores);
  }
}

bool ModuleCoupling::Reacted(std::size_t i) const {
  return !(i < held_.size() && held_[i] != 0) && saturation_[i] > kDrySaturation;
}

void ModuleCoupling::TakeCarriedParts(int ncomp) {
  PrimaryStorage& ps = gPrimaryStorage;
  const std::size_t n = saturation_.size();
  carried_.allocate(n, static_cast<std::size_t>(std::max(ncomp, 0)), 0.0);
  deficit_.allocate(transported_.extent1(), transported_.extent2(), 0.0);
  const double gfwCharge = columnCharge_ > 0 ? ComponentGfw_[columnCharge_ - 1] : 0.0;
  const double gfwH = columnH_ > 0 ? ComponentGfw_[columnH_ - 1] : 0.0;
  const double gfwO = columnO_ > 0 ? ComponentGfw_[columnO_ - 1] : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!Reacted(i)) continue;
    for (int k = firstElement_; k <= ncomp; ++k) {
      const double below = transported_(i + 1, k);
      if (!(below < 0.0)) continue;
      // The part below 0 of the element, and what it brings: moles of it
      // (per unit of mass fraction) times the carrier's charge, hydrogen
      // and oxygen, in their mass fractions.
      const auto at = 3 * static_cast<std::size_t>(k - 1);
      const double moles = below / ComponentGfw_[static_cast<std::size_t>(k - 1)];
      carried_(i + 1, k) += below;
      if (columnCharge_ > 0) carried_(i + 1, columnCharge_) += moles * carriers_[at] * gfwCharge;
      if (columnH_ > 0) carried_(i + 1, columnH_) += moles * carriers_[at + 1] * gfwH;
      if (columnO_ > 0) carried_(i + 1, columnO_) += moles * carriers_[at + 2] * gfwO;
      deficit_(i + 1, k) = -below;
    }
    for (int k = 1; k <= ncomp; ++k) ps.UVEC(i + 1, k) -= carried_(i + 1, k);
  }
}

void ModuleCoupling::SettleReaction(const arrays::Array2<double>& sent, int ncomp) {
  PrimaryStorage& ps = gPrimaryStorage;
  const std::size_t n = saturation_.size();
  reactedWater_.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const int node = static_cast<int>(i) + 1;
    if (!Reacted(i)) {
      for (int k = 1; k <= ncomp; ++k) ps.UVEC(node, k) = transported_(node, k);
      continue;
    }
    // The mass of the cell's water before and after the reaction, as
    // shares of the water the cell was sent: every component but the
    // charge, which has no mass.
    double before = 0.0, after = 0.0;
    for (int k = 1; k <= ncomp; ++k) {
      if (k == columnCharge_) continue;
      before += sent(node, k);
      after += ps.UVEC(node, k);
    }
    const double M = cellWater_[i].Mass();
    const double gained = waterFixed_ ? 0.0 : M * (after - before);
    reactedWater_[i] = gained;
    const double scale = M + gained > 0.0 ? M / (M + gained) : 1.0;
    for (int k = 1; k <= ncomp; ++k) {
      ps.UVEC(node, k) = (ps.UVEC(node, k) + carried_(node, k)) * scale;
    }
  }
}

void ModuleCoupling::FindFixedWater() {
  const RunParameters& rp = gRunParameters;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  // The pressure of a closed, rigid, saturated model has nothing to give
  // or take water with: a mass its water gained would make the next
  // pressure solution diverge.  Steady flow is not solved again for it.
  const bool zoned = rp.NN > 0 && zones.NodeZoneNo.size() >= static_cast<std::size_t>(rp.NN);
  bool storage = false;
  for (int i = 1; zoned && i <= rp.NN && !storage; ++i) {
    storage = zones.NodeZone(zones.NodeZoneNo(i)).SOP != 0.0;
  }
  waterFixed_ = zoned && rp.KSTFLO == 0 && rp.KUNSAT == 0 && rp.NPBC == 0 && !storage;
  if (waterFixed_) {
    Note("NOTE: the water of this model can go nowhere (saturated flow without specified "
         "pressures or specific storage): it cannot take the mass its cells dissolve or "
         "precipitate, which stays in its mass fractions (their sum departs from 1 by it)");
  }
}

void ModuleCoupling::TakeGains(int ncomp) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const PrimaryStorage& ps = gPrimaryStorage;
  gains_.allocate(transported_.extent1(), transported_.extent2(), 0.0);
  for (std::size_t i = 0; i < saturation_.size(); ++i) {
    if (!Reacted(i)) continue;
    const int node = static_cast<int>(i) + 1;
    const double M = cellWater_[i].Mass();
    for (int k = 1; k <= ncomp; ++k) {
      const double from = transported_(node, k), to = ps.UVEC(node, k);
      double gained = (M + reactedWater_[i]) * to - M * from;
      if (SpeciesSorbs(k)) {
        const NodeZoneRecord& zone = zones.NodeZone(zones.NodeZoneNo(node));
        gained += (1.0 - zone.POR) * zone.RHOS *
                  (SorbedConcentration(node, k, to) - SorbedConcentration(node, k, from));
      }
      gains_(node, k) = gained;
    }
    // The mass a reaction moved between the rock and the water carries the
    // node's heat with it: the water holds it from now on.
    const int energy = gRunParameters.KENRGY;
    if (energy > ncomp && static_cast<std::size_t>(energy) <= gains_.extent2()) {
      gains_(node, energy) = reactedWater_[i] * ps.UVEC(node, energy);
    }
  }
}

void ModuleCoupling::ShareWithSorbedPhase(int ncomp) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  PrimaryStorage& ps = gPrimaryStorage;
  for (int k = 1; k <= ncomp; ++k) {
    if (!SpeciesSorbs(k)) continue;
    for (std::size_t i = 0; i < saturation_.size(); ++i) {
      if (!Reacted(i)) continue;
      const int node = static_cast<int>(i) + 1;
      // The masses of water and of solid per volume of the transport's
      // storage terms: the water of the pores and of the specific storage,
      // with what the reaction gave it.
      const NodeZoneRecord& zone = zones.NodeZone(zones.NodeZoneNo(node));
      const double water = cellWater_[i].Mass() + At(reactedWater_, i);
      const double solid = (1.0 - zone.POR) * zone.RHOS;
      ps.UVEC(node, k) =
          ShareWithSorbed(node, k, transported_(node, k), ps.UVEC(node, k), water, solid);
    }
  }
}

namespace {

// The first line of a file of cells: "# TIME <seconds>"; the module's dump
// follows from the second line on, beginning with the line that gives the
// count of its cells.
constexpr std::string_view kCellsTimeMark = "# TIME ";
constexpr std::string_view kCellsCountMark = "# Cells of the reaction module: ";

// The first two lines of a file.  A file of cells begins with two short
// lines: a line longer than 200 characters ends the reading (a file without
// line ends is not read on), and the lines after it are empty.
std::pair<std::string, std::string> FirstLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string lines[2];
  for (std::string& line : lines) {
    char c = 0;
    while (file.get(c) && c != '\n' && line.size() <= 200) line += c;
    if (c != '\n') break;
  }
  return {lines[0], lines[1]};
}

// The time a file of cells records, or NaN when it records none.
double CellsTime(const std::string& first) {
  if (!first.starts_with(kCellsTimeMark)) return std::nan("");
  const char* number = first.c_str() + kCellsTimeMark.size();
  char* end = nullptr;
  const double t = std::strtod(number, &end);
  return end == number ? std::nan("") : t;
}

// Forces a file's contents to the disk.
bool SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool ModuleCoupling::ReadRestartCells() {
  const RunParameters& rp = gRunParameters;
  const std::string ics(gFileTables.FileTable(iICS).stripped());
  const std::string name = CellsFileOf(ics);
  // The restart's time to the ten digits the restart file gives it.
  auto same = [&](double t) {
    return std::fabs(t - rp.TSTART) <= 1.0e-9 * std::max(1.0, std::fabs(rp.TSTART));
  };
  // A restart interrupted between its files leaves the cells of the
  // previous restart under the ".old" name.  A file of the start time that
  // is cut short or changed is refused whole (the module reads nothing of
  // it); the other one is taken when it is whole and of the start time.
  std::string damaged;
  for (const std::string& path : {name, PreviousCellsOf(name)}) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    const auto [first, second] = FirstLines(path);
    const double t = CellsTime(first);
    std::string fault;
    if (std::isnan(t)) {
      fault = "\"" + path + "\" is damaged: it does not begin with the line \"" +
              std::string(kCellsTimeMark) + "<seconds>\".";
    } else if (!same(t)) {
      continue;  // the cells of another restart
    } else if (!second.starts_with(kCellsCountMark)) {
      // Without its seal lines the module could not tell cells left out.
      fault = "\"" + path + "\" is damaged: its second line is not the line \"" +
              std::string(kCellsCountMark) + "<count>\" before the cells.";
    } else {
      // Refused quietly: the coupling says what it does instead.
      rm_.EnableErrors(id_, 0);
      const int status = rm_.RunFile(id_, 1, 0, 0, path);
      fault = rm_.ErrorString(id_);  // before the next call empties it
      rm_.EnableErrors(id_, 1);
      if (status == 0) {
        Note("Warm start: the cells of the reaction module are read from \"" + path +
             "\" (their state at time " + Number(rp.TSTART) + " s)");
        return true;
      }
      if (status != -3) {
        Require(status, "The reaction module could not read the cells of the restart from \"" +
                            path + "\"");
      }
      fault = FirstMessage(fault, "RunFile: ");
    }
    if (fault.empty()) fault = "\"" + path + "\" is damaged.";
    Note("Warm start: " + fault);
    if (damaged.empty()) damaged = fault;
  }
  if (!damaged.empty()) {
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = 0;
    INPERR("Warm start: " + damaged +
           " No whole file of the cells of the reaction module at time " + Number(rp.TSTART) +
           " s is left beside the restart \"" + ics +
           "\". Restore the cells, or remove the damaged file to start the chemistry afresh "
           "from " + InitialEntities());
  }
  Note("Warm start: no file \"" + name + "\" of the cells at time " + Number(rp.TSTART) +
       " s: the chemistry starts afresh from " + InitialEntities() + " of \"" +
       std::string(kScript) + "\"");
  return false;
}

std::string ModuleCoupling::InitialEntities() const {
  return exchanger_ ? "solution 1, exchange 1 and kinetics 1" : "solution 1 and kinetics 1";
}

bool ModuleCoupling::WriteCells(const std::string& path, double time) {
  if (id_ < 0) return true;
  {
    std::ofstream file(path, std::ios::trunc);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", time);
    file << kCellsTimeMark << text << "\n";
    if (!file.flush()) return false;
  }
  return rm_.SetDumpFileName(id_, path) >= 0 && rm_.DumpModule(id_, 1, 1) >= 0 &&
         SyncToDisk(path);
}

void ModuleCoupling::RequireFilesWritable() {
  for (const std::string& name : ModuleFilesOf(kFilePrefix)) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) continue;
    const int reason =
        S_ISDIR(st.st_mode) ? EISDIR : ::access(name.c_str(), W_OK) != 0 ? errno : 0;
    if (reason == 0) continue;
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrOpen;
    INPERR("Error opening " + name + " (" + std::strerror(reason) +
           "): the reaction module's file of the run");
  }
}

void ModuleCoupling::Publish() {
  if (id_ < 0 || !open_ || published_) return;
  // What the module wrote reaches its files before they take their names
  // (a run killed after it keeps them whole); the module names its files
  // so in what it says from here on.
  rm_.SetFilePrefix(id_, kFilePrefix);
  const std::array<std::string, 2> staged = ModuleFilesOf(kStagedFilePrefix);
  const std::array<std::string, 2> named = ModuleFilesOf(kFilePrefix);
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (std::rename(staged[i].c_str(), named[i].c_str()) == 0) continue;
    const int reason = errno;
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrOpen;
    INPERR("Error writing " + named[i] + ": the reaction module's new file " + staged[i] +
           " could not take its name (" + std::strerror(reason) + ")");
  }
  published_ = true;
}

std::vector<std::string> ModuleCoupling::RunEndRemarks() {
  if (id_ < 0) return {};
  std::vector<std::string> remarks;
  std::istringstream lines(rm_.CountedWarnings(id_));
  for (std::string line; std::getline(lines, line);) {
    line = Trimmed(line);
    if (!line.empty()) remarks.push_back("WARNING: " + line);
  }
  return remarks;
}

std::string ModuleCoupling::Close() {
  if (id_ < 0) return {};
  const bool wasOpen = open_;
  open_ = false;
  const int closed = wasOpen ? rm_.CloseOutputFiles(id_) : 0;
  if (!published_) {
    // A refused start keeps them beside those of an earlier run (also what
    // a failed open made of them); a run ended otherwise drops them.
    const std::array<std::string, 2> staged = ModuleFilesOf(kStagedFilePrefix);
    const std::array<std::string, 2> named = ModuleFilesOf(kFilePrefix);
    for (std::size_t i = 0; i < staged.size(); ++i) {
      if (!gErrorState.StartRefused ||
          std::rename(staged[i].c_str(), RefusedFileOf(named[i]).c_str()) != 0) {
        std::remove(staged[i].c_str());
      }
    }
    return {};
  }
  if (closed >= 0) return {};
  const std::string message = FirstMessage(rm_.ErrorString(id_), "CloseOutputFiles: ");
  return "The reaction module's files are incomplete: " +
         (message.empty() ? std::string("they could not be closed") : message);
}
