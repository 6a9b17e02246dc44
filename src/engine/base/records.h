// Records of the engine's tables that the reactant classes hold or read.
// The tables themselves, and the other records, belong to the model set-up.
#pragma once

#include <string>
#include <vector>

namespace kestrim {

struct master_record;
struct species_record;
struct BasicLine;
struct BasicVariable;
struct BasicLoopRecord;

// One element or valence state ("Fe", "Fe(3)").
struct element_record {
  const char* name = nullptr;
  master_record* master = nullptr;
  master_record* primary_master = nullptr;
  double formula_weight = 0.0;
};

// One entry of an element list; a list ends with an entry without element.
struct element_count {
  element_record* element = nullptr;
  double coef = 0.0;
};

// A phase of the database (a mineral or a gas). The reactant classes read
// its name and the elements of its formula; the model set-up owns the rest.
struct phase_record {
  const char* name = nullptr;            // as the latest definition wrote it
  std::vector<element_count> elements;   // ended by an entry without element
};

// One term of a reaction.
struct reaction_token {
  species_record* species = nullptr;
  double coef = 0.0;
  const char* name = nullptr;
};

// A reaction: 21 log-K and analytical-expression values, the charge changes
// on the three surface planes and the terms (ended by an empty token).
struct reaction_record {
  double log_k_terms[21] = {};
  double plane_charges[3] = {};
  std::vector<reaction_token> tokens;
};

// The compiled form of a BASIC program, kept by the interpreter.
struct compiled_basic_program {
  BasicLine* lines = nullptr;
  BasicVariable* variables = nullptr;
  BasicLoopRecord* loops = nullptr;
};

// A named BASIC program (kinetic rate, user print or user punch).
struct rate_record {
  const char* name = nullptr;
  std::string program;  // lines joined with ";"
  int needs_compile = 0;
  compiled_basic_program compiled_program;
};

}  // namespace kestrim
