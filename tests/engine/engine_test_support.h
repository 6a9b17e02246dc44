// Fixtures shared by the engine tests: a hub writing into strings and a
// parser over a text.
#pragma once

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "engine/classes/Parser.h"
#include "engine/instance/KSTR_io.h"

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

// Equal to 14 significant digits.
inline bool same14(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-13 * std::fmax(std::fabs(a), std::fabs(b));
}

}  // namespace kestrim::test
