// A database file read through the dispatcher and tidied, for the tests of
// whole databases.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_test_support.h"

namespace kestrim::test {

class TidiedDatabase : public ::testing::Test {
 protected:
  void load(const std::string& path) {
    const std::string text = file_text(path);
    ASSERT_FALSE(text.empty()) << path;
    hub.feed(text);
    e.read.quiet_read = 1;
    e.dispatch_keywords();
    ASSERT_NO_THROW(e.tidy_after_read()) << hub.output();
  }

  EngineWithHub hub;
  Kestrim& e = hub.engine;
};

}  // namespace kestrim::test
