// Small helpers that the readers of reactant entities share.
#pragma once

#include <cstdio>
#include <string>

#include "engine/instance/Use.h"

namespace kestrim {

// A token read with "%lf"; false when it does not start with a number.
inline bool read_double(const std::string& token, double& value) {
  return std::sscanf(token.c_str(), "%lf", &value) == 1;
}

// Marks a kind of the current selection in use with number n, unless a
// block or a USE line of this read chose one already.
template <class T>
void mark_in_use(use_item<T>& item, int n) {
  if (item.in_use) return;
  item.in_use = true;
  item.n_user = n;
}

}  // namespace kestrim
