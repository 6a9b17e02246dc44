// Fixtures shared by the engine tests: a hub writing into strings and a
// parser over a text.
#pragma once

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/classes/EngineServices.h"
#include "engine/classes/Parser.h"
#include "engine/base/KSTR_io.h"
#include "engine/base/records.h"
#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {

// A hub whose output, log and error streams are strings.
struct StringHub {
  std::ostringstream output, log, error;
  KSTR_io io;
  StringHub() {
    io.set_output_stream(&output);
    io.set_log_stream(&log);
    io.set_error_stream(&error);
    io.set_log_on(true);
  }
};

// Master records made by an engine, so that each has its number and with
// it its values in the engine's calculation, but owned by the test rather
// than by the master table. References stay valid as masters are added.
class EngineMasters {
 public:
  explicit EngineMasters(Kestrim& engine, std::size_t count = 0) : engine_(engine) {
    for (std::size_t i = 0; i < count; ++i) add();
  }
  master_record& add() { return *owned_.emplace_back(engine_.new_master()); }
  master_record& operator[](std::size_t i) { return *owned_[i]; }

 private:
  Kestrim& engine_;
  std::vector<std::unique_ptr<master_record>> owned_;
};

// A stream parser over a text, echo off, positioned on the first line.
struct TextParser {
  std::istringstream in;
  CParser parser;
  explicit TextParser(const std::string& text, KSTR_io* io = nullptr)
      : in(text), parser(in, io) {
    parser.set_echo_mode(CParser::echo_off);
    parser.next_line_classified("test", true, true);
  }
};

// An engine double: a small table of phases with their formulas' elements,
// and a record of the programs it was asked to release.
class TestEngine : public EngineServices {
 public:
  void add_phase(const std::string& name, const std::map<std::string, double>& formula) {
    phase_record& phase = phases_.emplace_back();
    phase.name = texts_.emplace_back(name).c_str();
    for (const auto& [element, coef] : formula) {
      element_record& record = elements_.emplace_back();
      record.name = texts_.emplace_back(element).c_str();
      phase.elements.push_back({&record, coef});
    }
    phase.elements.push_back({});  // the list ends with an entry without element
  }

  phase_record* find_phase_sorted(const std::string& name, int& index,
                                  int /*print*/) override {
    for (std::size_t i = 0; i < phases_.size(); ++i)
      if (compare_nocase(phases_[i].name, name.c_str()) == 0) {
        index = static_cast<int>(i);
        return &phases_[i];
      }
    index = -1;
    return nullptr;
  }

  int clear_rate_program(rate_record* rate) override {
    cleared.push_back(rate);
    if (rate == nullptr) return 0;
    rate->program.clear();
    rate->compiled_program = {};
    return 1;
  }

  std::vector<rate_record*> cleared;

 private:
  std::deque<std::string> texts_;
  std::deque<element_record> elements_;
  std::deque<phase_record> phases_;
};

// An engine writing into strings, reading the texts fed to it.
struct EngineWithHub {
  StringHub hub;
  Kestrim engine{&hub.io};
  void feed(const std::string& text) {
    hub.io.push_input_stream(new std::istringstream(text), true);
  }
  std::string output() const { return hub.output.str(); }
  std::string errors() const { return hub.error.str(); }
};

// Equal to 14 significant digits.
inline bool same14(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-13 * std::fmax(std::fabs(a), std::fabs(b));
}

// A file named relative to the tests folder (TERVA_TEST_DATA, else the
// folder the program was built from).
inline std::string test_data_path(const std::string& relative) {
  const char* root = std::getenv("TERVA_TEST_DATA");
  return std::string(root != nullptr ? root : TERVA_TEST_SOURCE_DIR) + "/" + relative;
}

// The path of the team's small test database (water, carbonate, calcium,
// sodium and chloride).
inline std::string test_database_path() { return test_data_path("engine/data/test_database.dat"); }

// The path of the project's database kestrim.dat.
inline std::string kestrim_database_path() { return test_data_path("../data/kestrim.dat"); }

// The path of the project's Pitzer database kestrim_pitzer.dat.
inline std::string kestrim_pitzer_database_path() {
  return test_data_path("../data/kestrim_pitzer.dat");
}

// The whole text of a file; empty when it cannot be read.
inline std::string file_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// How often part occurs in text (overlapping occurrences count).
// True when part occurs in text.
inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True when text names a line of the input given as a text (RunString) as
// the location of its errors: "In the <block> block, line <n> of the
// input:" followed by after (the line as read, after one blank).
inline bool names_input_line(const std::string& text, const std::string& block,
                             const std::string& after) {
  const std::string start = "In the " + block + " block, line ";
  for (std::size_t at = text.find(start); at != std::string::npos;
       at = text.find(start, at + 1)) {
    std::size_t end = at + start.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + start.size() && text.compare(end, 13, " of the input") == 0 &&
        text.compare(end + 13, after.size() + 1, ":" + after) == 0)
      return true;
  }
  return false;
}

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The reactant entities of an engine numbered first to last, kind by kind
// (solutions, exchangers, surfaces, gas phases, solid solutions, equilibrium
// phases, kinetics), in raw form with numbers to 17 digits: what two
// engines' cells are compared by.
inline std::string raw_entities(const Kestrim& e, int first, int last) {
  std::ostringstream os;
  os.precision(17);
  const auto write = [&](const auto& map) {
    for (auto it = map.lower_bound(first); it != map.end() && it->first <= last; ++it)
      it->second.write_raw(os, 0);
  };
  write(e.entities.solutions);
  write(e.entities.exchangers);
  write(e.entities.surfaces);
  write(e.entities.gas_phases);
  write(e.entities.ss_assemblages);
  write(e.entities.pp_assemblages);
  write(e.entities.kinetics);
  return os.str();
}

// Two texts of raw entities word by word: the same words, and numbers that
// agree to tolerance relative to the larger of the two (any two below 1e-13
// agree). The lines that differ are shown. With absent_estimates false, an
// entry of a solution's log activities (the first estimates of the next
// calculation) at the absent level (-29 or below) in either text is not
// compared: a valence state that no calculation solved keeps an estimate
// that depends on the cell's history.
inline ::testing::AssertionResult same_raw_entities(const std::string& a, const std::string& b,
                                                    double tolerance,
                                                    bool absent_estimates = true) {
  std::istringstream lines_a(a), lines_b(b);
  std::string line_a, line_b;
  std::ostringstream differences;
  int line = 0, differing = 0;
  bool in_activities = false;
  const auto number = [](const std::string& word, double& value) {
    std::istringstream in(word);
    return static_cast<bool>(in >> value) && in.eof();
  };
  for (;;) {
    const bool more_a = static_cast<bool>(std::getline(lines_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(lines_b, line_b));
    ++line;
    if (!more_a && !more_b) break;
    if (more_a != more_b) {
      differences << "one text ends at line " << line << "\n";
      ++differing;
      break;
    }
    std::string name_a, name_b;
    double la_a = 0.0, la_b = 0.0;
    std::istringstream(line_a) >> name_a >> la_a;
    std::istringstream(line_b) >> name_b >> la_b;
    if (name_a.starts_with('-'))
      in_activities = name_a == "-activities";
    else if (!absent_estimates && in_activities && name_a == name_b &&
             (la_a <= -29.0 || la_b <= -29.0))
      continue;
    std::istringstream words_a(line_a), words_b(line_b);
    std::string x, y;
    bool same = true;
    for (;;) {
      const bool has_x = static_cast<bool>(words_a >> x);
      const bool has_y = static_cast<bool>(words_b >> y);
      if (!has_x && !has_y) break;
      double u = 0.0, v = 0.0;
      if (has_x && has_y && number(x, u) && number(y, v))
        same = std::fabs(u - v) <= std::fmax(tolerance * std::fmax(std::fabs(u), std::fabs(v)), 1e-13);
      else
        same = has_x && has_y && x == y;
      if (!same) break;
    }
    if (!same && ++differing <= 20)
      differences << "line " << line << ":\n  " << line_a << "\n  " << line_b << "\n";
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " lines differ\n" << differences.str();
}

}  // namespace kestrim::test
