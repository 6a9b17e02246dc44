// A fixture for the tests of the entity readers: an engine that has read one
// simulation of a script.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace kestrim::test {

struct ReadScript : EngineWithHub {
  int dispatch_result = 0;
  explicit ReadScript(const std::string& script) {
    feed(script);
    dispatch_result = engine.dispatch_keywords();
  }
  int errors() const { return engine.read.input_error_count; }
  bool has_error(const std::string& text) const {
    return output().find("ERROR: " + text) != std::string::npos;
  }
  bool has_warning(const std::string& text) const {
    return output().find("WARNING: " + text) != std::string::npos;
  }
  // An input error was counted and the error message written.
  ::testing::AssertionResult faulted_with(const std::string& message) const {
    if (errors() > 0 && has_error(message)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no counted error \"" << message << "\" in:\n"
                                         << output();
  }
};

}  // namespace kestrim::test
