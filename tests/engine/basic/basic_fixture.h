// An engine with a hub writing into strings, and one BASIC program of it
// that the tests compile and run; and a small water of that engine whose
// species and phase values are set by hand.
#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "engine/basic/KBasic.h"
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

// A water at 25 C: Ca+2 and CO3-2 with set molalities and activity
// coefficients, water, and calcite in the model with log K -8.48.
struct Water : BasicRun {
  Water() {
    water = add_species("H2O", 0.0, -0.01, 0.0, SK_WATER);
    engine.values_of(water).log_activity = -0.01;
    engine.tables.water_species = water;
    calcium = add_species("Ca+2", 2.0, -2.9, -0.1, SK_AQUEOUS);
    carbonate = add_species("CO3-2", -2.0, -4.8, -0.2, SK_AQUEOUS);
    calcium->gamma_a = 5.0;
    calcium->gamma_b = 0.165;
    engine.values_of(calcium).molar_volume_now = -18.0;
    calcium->elements = {{engine.find_or_add_element("Ca"), 1.0}, {}};

    calcite = engine.find_or_add_phase("Calcite");
    engine.values_of(calcite).in_model = 1;
    calcite->formula = engine.string_intern("CaCO3");
    engine.values_of(calcite).log_k_now = -8.48;
    calcite->log_k_terms[LOGK_25] = -8.48;
    calcite->log_k_terms[LOGK_DELTA_H] = -9.61;
    calcite->elements = {{engine.find_or_add_element("Ca"), 1.0},
                         {engine.find_or_add_element("C"), 1.0},
                         {engine.find_or_add_element("O"), 3.0},
                         {}};
    // The tidy copies the phase's log K into its reaction.
    std::copy(std::begin(calcite->log_k_terms), std::end(calcite->log_k_terms),
              std::begin(calcite->reaction.log_k_terms));
    for (reaction_record* reaction :
         {&calcite->reaction, &engine.values_of(calcite).model_reaction})
      reaction->tokens = {{nullptr, -1.0, calcite->name},
                          {calcium, 1.0, calcium->name},
                          {carbonate, 1.0, carbonate->name},
                          {}};
  }
  species_record* add_species(const char* name, double charge, double lm, double lg, int kind) {
    species_record* s = engine.find_or_add_species(name, charge, 1);
    s->kind = kind;
    engine.values_of(s).in_model = 1;
    engine.values_of(s).log_molality = lm;
    engine.values_of(s).log_gamma = lg;
    engine.values_of(s).log_activity = lm + lg;
    engine.values_of(s).moles = std::pow(10.0, lm);
    engine.model.model_species.push_back(s);
    return s;
  }
  double value(const std::string& expression) {
    EXPECT_EQ(run("10 SAVE " + expression), 0) << expression << "\n" << output();
    return saved();
  }
  species_record* water;
  species_record* calcium;
  species_record* carbonate;
  phase_record* calcite;
};

}  // namespace kestrim::test
