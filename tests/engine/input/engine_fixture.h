// An engine that writes into strings and reads keyword input from a text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {

class EngineFixture : public ::testing::Test {
 protected:
  StringHub hub;
  std::unique_ptr<Kestrim> engine = std::make_unique<Kestrim>(&hub.io);
  std::istringstream input;

  // Reads one unit of keyword input through the dispatcher.
  int read(const std::string& text) {
    input.clear();
    input.str(text);
    hub.io.push_input_stream(&input, false);
    return engine->dispatch_keywords();
  }

  std::string messages() const { return hub.output.str(); }
  bool said(const std::string& text) const { return messages().find(text) != std::string::npos; }
  std::size_t times_said(const std::string& text) const {
    std::size_t n = 0;
    const std::string all = messages();
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  int input_errors() const { return engine->read.input_error_count; }

  // Loads a record's reaction into the scratch reaction, the first term
  // named by first (a phase's formula), and runs the balance check.
  int balances(const reaction_record& reaction, const char* first, int association) {
    auto& scratch = engine->work.scratch_reaction;
    scratch.count = 0;
    for (std::size_t i = 0; i < reaction.term_count(); ++i) {
      scratch_token& term = engine->scratch_rxn_append();
      term = {};
      term.coef = reaction.tokens[i].coef;
      const species_record* s = reaction.tokens[i].species;
      term.name = i == 0 ? first : s->name;
      term.charge = i == 0 && s == nullptr ? 0.0 : s->charge;
    }
    return engine->check_equation_balance(association);
  }
  int definition_errors() const { return engine->read.definition_error_count; }
};

}  // namespace kestrim::test
