// Input without end or without bounds, run through an instance as a user
// would on a thread with the stack of a reaction-module worker: a device
// that never ends a line, lines beyond the limit, a NUL byte in a line, include files that
// include themselves, formulas and rate programs nested far deeper than
// any honest input. Each ends in an error that names the file and line,
// the formula or the program, instead of taking all the memory, every file
// descriptor or more stack than the thread has; input just within the
// limits runs.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/worker_stack.h"

namespace kestrim::test {
namespace {

void write_file(const std::string& name, const std::string& text) {
  std::ofstream file(name, std::ios::binary);
  file << text;
}

std::string repeat(const std::string& part, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += part;
  return text;
}

// A run of the kinetic rate "Deep" whose program saves the expression.
std::string rate_run(const std::string& expression) {
  return "RATES\nDeep\n -start\n 10 SAVE " + expression +
         "\n -end\nKINETICS 1\nDeep\n -formula NaCl\n -m 1\n -steps 10\nSOLUTION 1\nEND\n";
}

TEST(HostileInput, EndsInAnErrorNamingTheFileLineOrProgram) {
  using namespace std::string_literals;
  const std::size_t longest = KSTR_io::max_line_length;
  const int includes = KSTR_io::max_include_depth;
  // A chain of n include files, the last defining a solution.
  auto include_chain = [](const std::string& stem, int n) {
    for (int k = 1; k <= n; ++k)
      write_file(stem + std::to_string(k) + ".inc",
                 k < n ? "INCLUDE$ " + stem + std::to_string(k + 1) + ".inc\n"
                       : "SOLUTION 1\n Na 1\n Cl 1\n");
    return "INCLUDE$ " + stem + "1.inc\nEND\n";
  };
  write_file("self.inc", "SOLUTION 1\nINCLUDE$ self.inc\n");
  write_file("longest.kri", "TITLE within\n#" + std::string(longest - 1, 'x') + "\nSOLUTION 1\nEND\n");
  write_file("long.kri",
             "TITLE beyond\n# fine\nSOLUTION 1 \\\n  " + std::string(longest, 'x') + "\nEND\n");

  struct Case {
    std::string what;
    std::string database;  // empty: the test database
    std::string file;      // the input file; empty: the text below
    std::string text;
    std::string message;  // empty: the run succeeds
  };
  const std::string nested = "Expression nested deeper than 256 levels";
  const std::vector<Case> cases = {
      // (a device of NUL bytes: refused at its first byte)
      {"device as database", "/dev/zero", "", "", "A NUL byte in line 1 of file /dev/zero."},
      {"device included", "", "", "SOLUTION 1\nINCLUDE$ /dev/zero\nEND\n",
       "A NUL byte in line 1 of file /dev/zero."},
      {"NUL byte inside a number", "", "",
       "TRANSPORT\n -cells 2\n -multi_d true 1\0e-9 0.3 0.05 1.0\nEND\n"s,
       "A NUL byte in line 3 of the input."},
      {"line of the limit", "", "longest.kri", "", ""},
      {"joined line beyond the limit", "", "long.kri", "",
       "More than 1048576 characters in line 4 of file long.kri."},
      {"text beyond the limit", "", "", "TITLE x\n" + std::string(longest + 1, ' ') + "\nEND\n",
       "More than 1048576 characters in line 2 of the input."},
      {"include of itself", "", "", "INCLUDE$ self.inc\nEND\n",
       "Include files nested deeper than 32 levels: self.inc, included at line 2 of file "
       "self.inc."},
      {"includes at the limit", "", "", include_chain("within", includes), ""},
      {"includes beyond the limit", "", "", include_chain("beyond", includes + 1),
       "Include files nested deeper than 32 levels: beyond33.inc, included at line 1 of file "
       "beyond32.inc."},
      {"formula of 100,000 parentheses", "", "",
       "SOLUTION_SPECIES\nNa+ = " + repeat("(", 100000) + "Na" + repeat(")", 100000) +
           "+\n -log_k 0\nEND\n",
       "Formula nested deeper than 256 levels of parentheses and hydrate parts: ((((("},
      {"rate of 10,000 parentheses", "", "",
       rate_run(repeat("(", 10000) + "1" + repeat(")", 10000)), nested},
      {"rate of ABS( 10,000 times", "", "", rate_run(repeat("ABS(", 10000) + "1" + repeat(")", 10000)),
       nested},
      {"rate of 50,000 signs", "", "", rate_run(repeat("-", 50000) + "1"), nested},
  };
  run_on_worker_stack([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      IKestrim instance;
      const std::string database = c.database.empty() ? test_database_path() : c.database;
      int errors = instance.LoadDatabase(database);
      if (errors == 0)
        errors = c.file.empty() ? instance.RunString(c.text) : instance.RunFile(c.file);
      const std::string reported = instance.GetErrorString();
      if (c.message.empty()) {
        EXPECT_EQ(errors, 0) << reported;
        continue;
      }
      EXPECT_GT(errors, 0);
      EXPECT_TRUE(has(reported, (c.message == nested
                                     ? "ERROR: Rate Deep, line 10 (line 4 of the input): "
                                     : "ERROR: ") +
                                    c.message))
          << reported.substr(0, 600);
    }
  });
}

}  // namespace
}  // namespace kestrim::test
