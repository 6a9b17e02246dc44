// Small helpers that the readers of input blocks share.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "engine/instance/Kestrim.h"
#include "engine/state/Use.h"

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

// The frame of a block whose reader copies it over its number range
// (REACTION, MIX, REACTION_TEMPERATURE, REACTION_PRESSURE): the header is
// read and the entity selected for use when nothing was selected yet. A
// block that counted an input error is not copied over its range and gives
// back the selection it made.
template <class T>
class RangedBlock {
 public:
  RangedBlock(Kestrim& engine, T& entity, use_item<T>& selection)
      : engine_(engine),
        selection_(selection),
        before_(selection),
        errors_before_(engine.read.input_error_count) {
    engine.read_entity_header(entity);
    mark_in_use(selection, entity.n_user);
  }

  bool failed() const { return engine_.read.input_error_count > errors_before_; }
  // Stores entity under its number, and copies it over its range unless the
  // block failed.
  void store(std::map<int, T>& map, const T& entity) {
    map[entity.n_user] = entity;
    if (failed())
      discard();
    else
      Kestrim::copy_entity_to_range(map, entity.n_user, entity.n_user_end);
  }
  // Gives back the selection the block made.
  void discard() { selection_ = before_; }

 private:
  Kestrim& engine_;
  use_item<T>& selection_;
  const use_item<T> before_;
  const int errors_before_;
};

}  // namespace kestrim
