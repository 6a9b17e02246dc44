// An engine with a hub writing into strings, and one BASIC program of it
// that the tests compile and run.
#pragma once

#include <string>

#include "engine/engine_test_support.h"

namespace kestrim::test {

struct BasicRun {
  StringHub hub;
  Kestrim engine{&hub.io};
  compiled_basic_program program;

  int compile(const std::string& text) { return engine.engine_basic_compile(text, program); }
  int execute(const std::string& commands) {
    return engine.engine_basic_execute(commands, program);
  }
  // Compiles text and, when that succeeds, runs it.
  int run(const std::string& text) {
    const int code = compile(text);
    return code != 0 ? code : execute("run");
  }
  std::string output() const { return hub.output.str(); }
  std::string errors() const { return hub.error.str(); }
  double saved() const { return engine.basic.save_value; }
  // How often text occurs in the output.
  int count_in_output(const std::string& text) const {
    const std::string out = output();
    int n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
};

}  // namespace kestrim::test
