// What names stand for, found again cheaply when the names come in name
// order, as the keys of a map of names do. The names met before are kept
// sorted with what they stood for; a cursor walks along them with the names
// asked, so that each name costs a comparison or two instead of a search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

template <class T>
using named_values = std::vector<std::pair<std::string, T>>;

template <class T>
class NameCursor {
 public:
  explicit NameCursor(named_values<T>& seen) : seen_(seen) {}

  // What name stands for: the value kept for it, else what find() gives
  // (kept when it is not null).
  template <class Find>
  T operator()(const std::string& name, Find find) {
    int order = -1;
    while (at_ < seen_.size() && (order = seen_[at_].first.compare(name)) < 0) ++at_;
    if (at_ < seen_.size() && order == 0) return seen_[at_++].second;
    // Not met at the cursor: asked out of order, or new.
    auto place = std::lower_bound(seen_.begin(), seen_.end(), name,
                                  [](const std::pair<std::string, T>& entry,
                                     const std::string& key) { return entry.first < key; });
    at_ = static_cast<std::size_t>(place - seen_.begin());
    if (place != seen_.end() && place->first == name) return seen_[at_++].second;
    T value = find();
    if (value != nullptr) {
      seen_.emplace(place, name, value);
      ++at_;
    }
    return value;
  }

 private:
  named_values<T>& seen_;
  std::size_t at_ = 0;
};

}  // namespace kestrim
