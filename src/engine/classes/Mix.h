// MIX: a list of entity numbers, each with a mixing fraction.
#pragma once

#include <map>
#include <ostream>
#include <vector>

#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;

class cxxMix : public cxxNumKeyword {
 public:
  explicit cxxMix(KSTR_io* io = nullptr);
  ~cxxMix() override;
  cxxMix(const cxxMix&) = default;
  cxxMix& operator=(const cxxMix&) = default;

  // Adds f to member n, creating it with f when absent.
  void add_fraction(int n, double f);
  // Multiplies every fraction by factor.
  void scale_fractions(double factor);
  // The members as two parallel vectors in ascending number order.
  void to_vectors(std::vector<int>& numbers, std::vector<double>& fractions) const;

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void read_raw(CParser& parser);

  std::map<int, double> fractions;
};

}  // namespace kestrim
