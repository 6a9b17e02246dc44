// MIX and the entity mixes (SOLUTION_MIX, EXCHANGE_MIX, ...): lists of
// user numbers with a fraction each. A MIX is a mixture of solutions for a
// batch reaction; an entity mix defines new entities of its kind at the end
// of the simulation.

#include <cstdio>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/input/reader_support.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The texts that differ between MIX and the entity mixes.
struct MixWords {
  const char* label;
  const char* bad_number;
  const char* empty_mix;
};

constexpr MixWords mix_words = {
    "Mixture data", "Expected a solution number in mix input.",
    "Must define at least one solution number and mixing fraction for MIX input."};
constexpr MixWords entity_mix_words = {
    "Mix raw data", "Expected a number in mix input.",
    "Must define at least one number and mixing fraction for mix input."};

// Reads the lines "number fraction" of a mix block into mix; returns the
// type of the line that ended the block.
int read_mix_lines(Kestrim& engine, cxxMix& mix, const MixWords& words) {
  int type;
  while ((type = engine.read_input_line_checked(words.label, 0, 1, 1, 1)) != end_of_input &&
         type != keyword_line) {
    const char* cursor = engine.read.line_text.c_str();
    std::string token;
    int n;
    if (copy_token_string(token, cursor) != number_token ||
        std::sscanf(token.c_str(), "%d ", &n) != 1) {
      engine.input_fault(words.bad_number, true);
      continue;
    }
    double fraction;
    if (copy_token_string(token, cursor) == empty_token || !read_double(token, fraction)) {
      engine.input_fault("Expected a mixing fraction.", true);
      continue;
    }
    if (!engine.finite_input(fraction, token)) continue;
    mix.add_fraction(n, fraction);
  }
  if (mix.fractions.empty()) engine.input_fault(words.empty_mix, false);
  return type;
}

}  // namespace

int Kestrim::read_mix_block() {
  cxxMix mix(nullptr);
  RangedBlock<cxxMix> block(*this, mix, use.mix);
  const int type = read_mix_lines(*this, mix, mix_words);
  block.store(entities.mixes, mix);
  return type;
}

int Kestrim::read_entity_mix_block(std::map<int, cxxMix>& mixes) {
  cxxMix mix(nullptr);
  const int errors_before = read.input_error_count;
  read_entity_header(mix);
  const int type = read_mix_lines(*this, mix, entity_mix_words);
  // A mix with errors stands for its first number only.
  if (read.input_error_count > errors_before) mix.n_user_end = mix.n_user;
  mixes[mix.n_user] = mix;
  return type;
}

}  // namespace kestrim
