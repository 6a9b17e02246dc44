// An engine that has read and tidied the team's test database and reads
// scripts one simulation at a time.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace kestrim::test {

struct LoadedEngine : EngineWithHub {
  LoadedEngine() {
    feed(file_text(test_database_path()));
    engine.read.quiet_read = 1;
    engine.dispatch_keywords();
    engine.tidy_after_read();
    engine.read.quiet_read = 0;
    engine.run.simulation = 1;
  }
  // Reads and tidies one simulation; the tidy throws KestrimStop after
  // input errors.
  void run(const std::string& script) {
    feed(script);
    engine.dispatch_keywords();
    engine.tidy_after_read();
  }
  bool has(const std::string& text) const { return output().find(text) != std::string::npos; }
  master_record* master(const char* name) { return engine.master_to_define(name); }
};

}  // namespace kestrim::test
