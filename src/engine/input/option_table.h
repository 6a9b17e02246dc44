// Option tables of the block readers: entries of a name and what the option
// does, in list order (the order decides abbreviations).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kestrim {

// The names of an option table, in its order, for get_option.
template <typename Entry>
std::vector<const char*> option_names(const Entry* table, std::size_t count) {
  std::vector<const char*> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(table[i].name);
  return names;
}

template <typename Entry, std::size_t N>
std::vector<const char*> option_names(const Entry (&table)[N]) {
  return option_names(table, N);
}

// The same as a constant array, for a table known when compiling.
template <typename Entry, std::size_t N>
constexpr std::array<const char*, N> option_name_array(const Entry (&table)[N]) {
  std::array<const char*, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].name;
  return names;
}

}  // namespace kestrim
