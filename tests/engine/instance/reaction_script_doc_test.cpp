// The reference of the reaction script (docs/reaction_script.md) is run, so
// that it cannot drift from what the program accepts: every script of it
// runs without an error with the program's database, every example line of
// its option tables is a line of one of those scripts, every example line
// of its BASIC tables runs in a rate program of a cell, every word its
// BASIC tables name is a word of the interpreter, and its list of reserved
// names is the interpreter's.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/basic/basic_tokens.h"
#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The words of a line joined by single blanks.
std::string words_of(const std::string& line) {
  std::istringstream words(line);
  std::string joined;
  for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// The cells of a table row, trimmed ("| a | `b` |" gives "a", "`b`").
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t start = 1;
  for (std::size_t bar = row.find('|', start); bar != std::string::npos;
       bar = row.find('|', start)) {
    cells.push_back(trimmed(row.substr(start, bar - start)));
    start = bar + 1;
  }
  return cells;
}

std::string without_backticks(const std::string& cell) {
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
    return cell.substr(1, cell.size() - 2);
  return cell;
}

// What the page holds, by kind.
struct Reference {
  std::vector<std::string> scripts;          // the ```kri blocks
  std::vector<std::string> option_examples;  // examples of the option tables
  std::vector<std::string> basic_examples;   // examples of the BASIC tables
  std::vector<std::string> basic_words;      // the words the BASIC tables name
  std::set<std::string> reserved;            // the list of reserved names

  explicit Reference(std::istream& page) {
    enum class Table { none, options, basic } table = Table::none;
    bool in_script = false, in_reserved = false;
    std::string script;
    for (std::string line; std::getline(page, line);) {
      if (in_script) {
        if (line == "```") {
          scripts.push_back(script);
          in_script = false;
        } else {
          script += line + "\n";
        }
        continue;
      }
      if (line == "```kri") {
        in_script = true;
        script.clear();
        continue;
      }
      if (line.starts_with("#")) {
        in_reserved = line == "### Reserved names";
        continue;
      }
      if (!line.starts_with("|")) {
        table = Table::none;
        if (in_reserved)
          for (std::size_t open = line.find('`'); open != std::string::npos;
               open = line.find('`', open + 1)) {
            const std::size_t close = line.find('`', open + 1);
            reserved.insert(line.substr(open + 1, close - open - 1));
            open = close;
          }
        continue;
      }
      const std::vector<std::string> cells = cells_of(line);
      if (cells.size() != 3) continue;
      if (cells[0] == "option") {
        table = Table::options;
        continue;
      }
      if (cells[0] == "word") {
        table = Table::basic;
        continue;
      }
      if (cells[0].starts_with("---") || table == Table::none) continue;
      const std::string example = without_backticks(cells[2]);
      if (table == Table::options) {
        option_examples.push_back(example);
        continue;
      }
      basic_examples.push_back(example);
      std::istringstream words(without_backticks(cells[0]));
      for (std::string word; words >> word;) basic_words.push_back(word);
    }
  }
};

Reference read_reference() {
  std::ifstream page(test::test_data_path("../docs/reaction_script.md"));
  EXPECT_TRUE(page.is_open());
  return Reference(page);
}

// Every word of the interpreter, in lower case ("go to", two words, is no
// name).
std::set<std::string> interpreter_words() {
  std::set<std::string> words;
  for (const auto& [text, code] : basic_token_table())
    if (std::isalpha(static_cast<unsigned char>(text[0])) && text.find(' ') == std::string::npos)
      words.insert(text);
  return words;
}

TEST(ReactionScriptReference, EveryScriptRunsWithTheProgramsDatabase) {
  const Reference reference = read_reference();
  ASSERT_GE(reference.scripts.size(), 8u);
  for (const std::string& script : reference.scripts) {
    SCOPED_TRACE(script);
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    EXPECT_EQ(instance.GetErrorString(), "");
  }
}

TEST(ReactionScriptReference, EveryOptionExampleIsALineOfAScriptThatRuns) {
  const Reference reference = read_reference();
  ASSERT_GE(reference.option_examples.size(), 50u);
  std::set<std::string> lines;
  for (const std::string& script : reference.scripts) {
    std::istringstream text(script);
    for (std::string line; std::getline(text, line);) lines.insert(words_of(line));
  }
  for (const std::string& example : reference.option_examples)
    EXPECT_EQ(lines.count(words_of(example)), 1u) << example;
}

// Each example line is the program of a rate (after a SAVE that the
// example's own may replace), which a run of a cell evaluates.
TEST(ReactionScriptReference, EveryBasicExampleRunsInARateProgram) {
  const Reference reference = read_reference();
  ASSERT_GE(reference.basic_examples.size(), 60u);
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
  ASSERT_EQ(instance.RunString("SOLUTION 1\n units mmol/kgw\n pH 7.5 charge\n Na 1\n Ca 1\n"
                               " Cl 2\n C(4) 2\nEND\n"),
            0)
      << instance.GetErrorString();
  for (const std::string& example : reference.basic_examples) {
    SCOPED_TRACE(example);
    const std::string script = "RATES\nCalcite\n-start\n1 SAVE 0\n" + example +
                               "\n-end\nKINETICS 1\nCalcite\n-formula NaCl 0\n-m 1\n"
                               "-parms 1e-9 2\nEND\nRUN_CELLS\n-cells 1\n-time_step 100\nEND\n";
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    EXPECT_EQ(instance.GetErrorString(), "");
  }
}

TEST(ReactionScriptReference, TheWordsAreTheInterpretersAndTheReservedNamesAllOfThem) {
  const Reference reference = read_reference();
  const std::set<std::string> words = interpreter_words();
  const std::set<std::string> symbols = {"+", "-", "*", "/", "^", "=", "<>", "<", ">", "<=", ">="};
  for (std::string word : reference.basic_words) {
    if (symbols.count(word) != 0) continue;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(words.count(word), 1u) << word;
  }
  EXPECT_EQ(reference.reserved, words);
}

}  // namespace
}  // namespace kestrim
