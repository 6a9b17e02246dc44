// The module's database, input and output files: loading the database and
// running files and texts in the chosen instances (in parallel), the module's
// output and log files, and the dump of every cell in raw form.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"
#include "reactmod/parallel.h"

namespace kestrim {

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// While it lives, the instances (from the first one given on) write their
// errors and warnings nowhere as they go; they still gather them. When
// every instance reads the same input the module then reports each message
// once, not once per instance.
class QuietInstances {
 public:
  explicit QuietInstances(const std::vector<std::unique_ptr<IKestrimNorvo>>& instances,
                          std::size_t first = 0)
      : instances_(instances) {
    for (std::size_t i = 0; i < instances_.size(); ++i) {
      streams_.push_back(instances_[i]->get_error_stream());
      if (i >= first) instances_[i]->set_error_stream(&nowhere_.emplace_back(nullptr));
    }
  }
  ~QuietInstances() {
    for (std::size_t i = 0; i < instances_.size(); ++i) instances_[i]->set_error_stream(streams_[i]);
  }
  QuietInstances(const QuietInstances&) = delete;
  QuietInstances& operator=(const QuietInstances&) = delete;

 private:
  const std::vector<std::unique_ptr<IKestrimNorvo>>& instances_;
  std::vector<std::ostream*> streams_;
  // A stream of no buffer for each instance silenced: the instances write
  // at once, and each write sets its stream's state.
  std::deque<std::ostream> nowhere_;
};

}  // namespace

void KestrimRM::ReportWarnings(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) ReportWarning(line);
}

int KestrimRM::LoadDatabase(const std::string& name) {
  error_string.clear();
  int status = 0;
  try {
    database_file_name = trimmed(name);
    CollectWorkerStatus(
        {HandleResult(database_file_name.empty() ? -3 : 0, "KestrimRM::SetDatabaseFileName")});
    // Every instance loads the same database: the first one's warnings
    // and errors show as they come (a load keeps no warnings to report
    // after it), the others' only through the report of the failed ones.
    std::vector<int> statuses;
    {
      const QuietInstances quiet(workers, 1);
      statuses = parallel_statuses(*team, nthreads, [this](int w) {
        return workers[static_cast<std::size_t>(w)]->LoadDatabaseAndReset(database_file_name);
      });
      statuses.push_back(
          workers[static_cast<std::size_t>(nthreads)]->LoadDatabaseAndReset(database_file_name));
      statuses.push_back(
          workers[static_cast<std::size_t>(nthreads) + 1]->LoadDatabaseAndReset(database_file_name));
    }
    CollectWorkerStatus(statuses);
  } catch (...) {
    status = -7;
  }
  // Loading resets the engines: they take the species-save switch again.
  for (int i = 0; i <= nthreads; ++i)
    workers[static_cast<std::size_t>(i)]->engine().species_save = species_save_on;
  return HandleResult(status, "KestrimRM::LoadDatabase");
}

int KestrimRM::CheckDumps(std::string_view text, const std::string& source, bool on_workers) {
  std::vector<int> cells;
  std::string reason = check_dumps(text, cells);
  // Raw blocks alone are the cells of a dump whose seal lines are gone: read
  // as ordinary input they would replace the cells they name and leave the
  // others (a block left out, the rest of a cut file) as they were.
  if (reason.empty() && cells.empty() && on_workers && holds_only_raw_blocks(text))
    reason = "it holds cells in raw form without the line before them that gives their count "
             "and the end line after them; the workers take cells only from a whole dump";
  if (!reason.empty()) {
    ReportError(source + " is damaged: " + reason + ".", true);
    return -3;
  }
  // The workers hold the cells of this module only.
  for (int count : cells)
    if (on_workers && count != count_chemistry) {
      ReportError(source + " holds the cells of a module of " + std::to_string(count) +
                      " cells; this module has " + std::to_string(count_chemistry) + ".",
                  true);
      return -3;
    }
  return 0;
}

int KestrimRM::RunFile(bool on_workers, bool initial, bool utility, const std::string& name) {
  error_string.clear();
  failed_workers = 0;
  chemistry_file_name = trimmed(name);
  HandleResult(chemistry_file_name.empty() ? -3 : 0, "KestrimRM::SetChemistryFileName");
  warning_string.clear();
  // A dump of cells is read whole or not at all, and a file with a line the
  // engine refuses (longer than its limit, a NUL byte: a file without end)
  // is refused before any instance reads it (a file that cannot be opened
  // is reported by the instances).
  if (on_workers || initial || utility) {
    std::ifstream file(chemistry_file_name, std::ios::binary);
    if (file) {
      InputLineCheck lines(chemistry_file_name);
      std::string text;
      char piece[1 << 16];
      while (file.read(piece, sizeof piece) || file.gcount() > 0) {
        const std::string_view read(piece, static_cast<std::size_t>(file.gcount()));
        if (!lines.add(read)) {
          ReportError("RunFile: " + lines.fault, true);
          return HandleResult(-3, "KestrimRM::RunFile");
        }
        text += read;
      }
      if (CheckDumps(text, "RunFile: \"" + chemistry_file_name + "\"", on_workers) != 0)
        return HandleResult(-3, "KestrimRM::RunFile");
    }
  }
  const int status = RunSelected(on_workers, initial, utility,
                                 [this](int i) { return RunFileWorker(i); }, "KestrimRM::RunFile");
  return status;
}

int KestrimRM::RunString(bool on_workers, bool initial, bool utility, const std::string& input) {
  error_string.clear();
  failed_workers = 0;
  const std::string text = input;
  if (on_workers || initial || utility) {
    InputLineCheck lines{std::string()};
    if (!lines.add(text)) {
      ReportError("RunString: " + lines.fault, true);
      return HandleResult(-3, "KestrimRM::RunString");
    }
    if (CheckDumps(text, "RunString: the input", on_workers) != 0)
      return HandleResult(-3, "KestrimRM::RunString");
  }
  return RunSelected(on_workers, initial, utility,
                     [this, &text](int i) { return RunStringWorker(i, text); },
                     "KestrimRM::RunString");
}

int KestrimRM::RunSelected(bool on_workers, bool initial, bool utility,
                           const std::function<int(int)>& body, const char* method) {
  const bool selected[3] = {on_workers, initial, utility};
  std::vector<int> statuses;
  {
    const QuietInstances quiet(workers);
    statuses = parallel_statuses(*team, nthreads + 2, [&](int i) {
      return selected[i < nthreads ? 0 : i - nthreads + 1] ? body(i) : 0;
    });
  }
  // Every instance read the same input: one instance's warnings tell them.
  const int reader = initial ? nthreads : on_workers ? 0 : utility ? nthreads + 1 : -1;
  warning_string.clear();
  if (reader >= 0) warning_string = workers[static_cast<std::size_t>(reader)]->GetWarningString();
  ReportWarnings(warning_string);
  int status = 0;
  try {
    CollectWorkerStatus(statuses);
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, method);
}

namespace {

void prepare_run(IKestrimNorvo& instance, bool print) {
  instance.EnableOutputFile(false);
  instance.EnableLogFile(false);
  instance.EnableSelectedOutputString(false);
  instance.EnableSelectedOutputFile(false);
  instance.EnableOutputString(print);
}

}  // namespace

int KestrimRM::RunFileWorker(int i) {
  IKestrimNorvo& instance = *workers[static_cast<std::size_t>(i)];
  try {
    prepare_run(instance, PrintSwitchOf(i));
    if (instance.RunFile(chemistry_file_name) > 0) return -7;
    if (instance.OutputStringIsOn()) WriteOutputLocked(instance.GetOutputString());
    return 0;
  } catch (...) {
    ReportError("RunFile failed in worker " + std::to_string(i) +
                    "from an unhandled exception.\n",
                true);
    return -7;
  }
}

int KestrimRM::RunStringWorker(int i, const std::string& input) {
  IKestrimNorvo& instance = *workers[static_cast<std::size_t>(i)];
  try {
    prepare_run(instance, PrintSwitchOf(i));
    if (instance.RunString(input) > 0) return -7;  // its messages are collected after the run
    if (instance.OutputStringIsOn()) WriteOutputLocked(instance.GetOutputString());
    return 0;
  } catch (...) {
    ReportError("RunString failed in worker " + std::to_string(i) +
                    "from an unhandled exception.\n",
                true);
    return -7;
  }
}

int KestrimRM::OpenFiles() {
  error_string.clear();
  int status = 0;
  const std::string log_name = file_prefix + ".log.txt";
  const std::string output_name = file_prefix + ".chem.txt";
  // The system's reason of a failed open, as the stream left it in errno.
  auto reason = [] {
    return errno != 0 ? " (" + std::string(std::strerror(errno)) + ")" : std::string();
  };
  errno = 0;
  if (!hub->open_log(log_name.c_str(), std::ios_base::out | std::ios_base::trunc)) {
    const std::string why = reason();
    ErrorCodeText(-7);
    ReportError("Failed to open .log.txt file: " + log_name + why, true);
    status = -7;
  } else {
    hub->set_log_on(true);
    errno = 0;
    if (!hub->open_output(output_name.c_str(), std::ios_base::out | std::ios_base::trunc)) {
      const std::string why = reason();
      ErrorCodeText(-7);
      ReportError("Failed to open .chem.txt file: " + output_name + why, true);
      status = -7;
    }
  }
  return HandleResult(status, "KestrimRM::OpenFiles");
}

int KestrimRM::CloseOutputFiles() {
  error_string.clear();
  // A write that the system refused (a full disk, a file-size limit) leaves
  // a file cut short: that is a failure, not a completed file.
  std::string refused;
  {
    const std::pair<std::ostream*, const char*> files[] = {
        {hub->get_log_stream(), ".log.txt"}, {hub->get_output_stream(), ".chem.txt"}};
    for (const auto& [stream, suffix] : files) {
      if (stream == nullptr || stream == &std::cout || stream == &std::cerr) continue;
      if (!stream->flush()) refused += (refused.empty() ? "" : " and ") + file_prefix + suffix;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(message_lock_);
    hub->close_log_stream();
    hub->close_output_stream();
  }
  if (refused.empty()) return 0;
  ReportError("CloseOutputFiles: a write to " + refused +
                  " was refused (a full disk or a file-size limit); the file is incomplete.",
              true);
  return HandleResult(-7, "KestrimRM::CloseOutputFiles");
}

int KestrimRM::SetFilePrefix(const std::string& prefix) {
  error_string.clear();
  // Files open under the former prefix are given the new names by the
  // caller: what was written to them reaches them first.
  {
    const std::lock_guard<std::mutex> lock(message_lock_);
    if (std::ostream* log = hub->get_log_stream()) log->flush();
    hub->flush_output_stream();
  }
  file_prefix = prefix;
  if (prefix.empty()) ReportError("SetFilePrefix: the prefix is empty.", true);
  return HandleResult(prefix.empty() ? -3 : 0, "KestrimRM::SetFilePrefix");
}

int KestrimRM::SetDumpFileName(const std::string& name) {
  error_string.clear();
  int status = 0;
  if (name.empty()) {
    dump_file_name = file_prefix + ".dmp";
    ReportError("SetDumpFileName: the name is empty; the dump file is " + dump_file_name + ".",
                true);
    status = -3;
  } else {
    dump_file_name = name;
  }
  return HandleResult(status, "KestrimRM::SetDumpFileName");
}

int KestrimRM::DumpModule(bool dump_on, bool append) {
  error_string.clear();
  if (!dump_on) return 0;
  int status = 0;
  std::FILE* file = std::fopen(dump_file_name.c_str(), append ? "a" : "w");
  if (file == nullptr) {
    ErrorCodeText(-7);
    ReportError("Restart file could not be opened: " + dump_file_name, true);
    return HandleResult(-7, "KestrimRM::DumpModule");
  }
  // The cells go between a line that gives their count and an end line
  // that seals them, so that a dump cut short or changed is refused when it
  // is read.
  DumpSeal seal;
  auto put = [&](const std::string& text) {
    for (std::size_t at = 0; at < text.size(); at += 4094) {
      const std::string piece = text.substr(at, 4094);
      if (std::fprintf(file, "%s", piece.c_str()) < 1) return false;
    }
    return true;
  };
  auto refused = [&]() {
    ErrorCodeText(-7);
    ReportError("Restart file could not be written: " + dump_file_name +
                    (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string()),
                true);
    status = -7;
  };
  errno = 0;
  try {
    if (!put(dump_start_line(count_chemistry))) refused();
    const auto un = static_cast<std::size_t>(nthreads);
    std::vector<std::unique_ptr<cxxStorageBin>> bins(un);
    int longest = 0;
    for (std::size_t w = 0; w < un; ++w) {
      bins[w] = std::make_unique<cxxStorageBin>(nullptr);
      workers[w]->engine().engine_to_storage_bin(*bins[w]);
      if (partition_uz_solids) bins[w]->merge_reactants(workers[w]->stored_solids);
      longest = std::max(longest, end_cell[w] - start_cell[w] + 1);
    }
    constexpr int block = 10000;
    const int blocks = (longest + block - 1) / block;
    const long long denominator = std::max(1, end_cell[un - 1]);
    long long written = 0, next_threshold = 10;
    hub->write_screen("Dump 0% ");
    std::vector<std::string> texts(un);
    for (int b = 0; b < blocks && status == 0; ++b) {
      for (std::size_t w = 0; w < un; ++w) {
        const int first = start_cell[w] + block * b;
        const int last = std::min(end_cell[w], start_cell[w] + block * (b + 1) - 1);
        if (first <= end_cell[w]) written += last - first + 1;
      }
      parallel_statuses(*team, nthreads, [&](int w) {
        const auto uw = static_cast<std::size_t>(w);
        const int first = start_cell[uw] + block * b;
        const int last = std::min(end_cell[uw], start_cell[uw] + block * (b + 1) - 1);
        std::ostringstream raw;
        if (first <= end_cell[uw]) bins[uw]->write_raw_range(raw, first, last, 2);
        texts[uw] = raw.str();
        return 0;
      });
      for (std::size_t w = 0; w < un && status == 0; ++w) {
        seal.add(texts[w]);
        if (!put(texts[w])) refused();
      }
      if (status != 0) break;
      if (next_threshold < written * 100 / denominator) {
        const long long v = (written * 10 / denominator) * 10;
        if (v <= 98) hub->write_screen((std::to_string(v) + "% ").c_str());
        next_threshold = v + 10;
      }
    }
    if (status == 0 && !put(seal.end_line(count_chemistry))) refused();
    if (status == 0) {
      hub->write_screen("100% \n");
      for (std::size_t w = 0; w < un; ++w)
        if (workers[w]->RunString("END\n") != 0) ReportError(workers[w]->GetErrorString(), true);
    }
  } catch (...) {
    status = -7;
  }
  // A write the system refuses may show only when the file is completed.
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !flushed) {
    if (status == 0) refused();
  }
  return HandleResult(status, "KestrimRM::DumpModule");
}

void KestrimRM::WriteOutput(const std::string& text) { WriteOutputLocked(text); }

// The log takes a line at the start of each step: it and the output written
// before it reach their files at once, so that a run killed later leaves
// them whole up to that step rather than held in the streams' buffers.
void KestrimRM::WriteLog(const std::string& text) {
  const std::lock_guard<std::mutex> lock(message_lock_);
  hub->write_log(text.c_str());
  if (std::ostream* log = hub->get_log_stream()) log->flush();
  hub->flush_output_stream();
}

void KestrimRM::WriteScreen(const std::string& text) { hub->write_screen(text.c_str()); }

}  // namespace kestrim
