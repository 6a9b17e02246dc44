/*
 * Does the arithmetic, merging and output of a map from name to coefficient. Methods that work by
 * element take the text before the first "(" as the element, so plain and redox-state entries can
 * be summed, shifted or replaced together. The merges walk the other map and leave entries that it
 * lacks untouched. For bulk assignment, sort_entries must first put a list in order with unique
 * names, since set_entries walks list and map side by side.
 */
#include "engine/classes/NameCoef.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/classes/RawIO.h"
#include "engine/base/records.h"

namespace kestrim {

// The result points into name and must not outlive it. "S(6)" has just the four characters needed
// and gives "S"; a three-character "(a)" stays whole.
std::string_view cxxNameCoef::element_view(const std::string& name) {
  const std::size_t paren = name.find('(');
  if (name.size() >= 4 && paren != std::string::npos) return std::string_view(name).substr(0, paren);
  return name;
}

std::string cxxNameCoef::element_name(const std::string& name) {
  return std::string(element_view(name));
}

// The test for a redox state must stay in step with the one in element_view, or by_element would
// accept maps that from_totals_by_element still changes.
bool cxxNameCoef::is_plain_element(const std::string& name) {
  if (name.size() >= 4 && name.find('(') != std::string::npos) return false;
  return name != "H" && name != "O" && name != "Charge";
}

bool cxxNameCoef::by_element() const {
  for (const auto& entry : entries_)
    if (!is_plain_element(entry.first)) return false;
  // An empty map also counts as being by element.
  return true;
}

cxxNameCoef cxxNameCoef::from_token_list(const element_count* list) {
  cxxNameCoef result;
  // A null list gives an empty map.
  for (; list != nullptr && list->element != nullptr; ++list)
    result[list->element->name] = list->coef;
  return result;
}

cxxNameCoef cxxNameCoef::from_totals_by_element(const cxxNameCoef& source) {
  cxxNameCoef result;
  for (const auto& [name, value] : source) {
    std::string element = element_name(name);
    // The test comes after the state is cut off, so "H(0)" and "O(0)" are dropped along with "H"
    // and "O".
    if (element == "H" || element == "O" || element == "Charge") continue;
    result[element] += value;
  }
  return result;
}

void cxxNameCoef::accumulate(const std::string& name, double x) {
  entries_[name] += x;
}

void cxxNameCoef::sort_entries(entry_list& list, bool sum) {
  if (list.size() < 2) return;
  // A list in strict name order (the callers' usual one) has nothing to sort
  // or merge.
  std::size_t ordered = 1;
  // Equal names stop this walk too, because they still have to be merged below.
  while (ordered < list.size() && std::strcmp(list[ordered - 1].first, list[ordered].first) < 0)
    ++ordered;
  if (ordered == list.size()) return;
  // Insertion sort of the rest: stable, without allocating, and linear on
  // the lists in name order or nearly so that the callers hand in.
  for (std::size_t i = ordered; i < list.size(); ++i) {
    // A copy is needed, as the shifting overwrites slot i.
    const std::pair<const char*, double> entry = list[i];
    std::size_t j = i;
    // The strict comparison keeps equal names in their given order, on which "last value" depends.
    // The list a 1, b 2, a 3 becomes a 1, a 3, b 2, and then a 4, b 2 with sum or a 3, b 2
    // without.
    for (; j > 0 && std::strcmp(entry.first, list[j - 1].first) < 0; --j) list[j] = list[j - 1];
    list[j] = entry;
  }
  std::size_t kept = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (std::strcmp(list[i].first, list[kept].first) == 0)
      list[kept].second = sum ? list[kept].second + list[i].second : list[i].second;
    else
      list[++kept] = list[i];
  }
  list.resize(kept + 1);
}

void cxxNameCoef::set_entries(const entry_list& list) {
  // Both in name order: a walk through the two keeps the entries whose
  // names recur, removes the others and adds the new ones in place.
  // Each name is compared once with each entry it passes.
  // (strcmp orders names as the map does: no name holds a null character.)
  auto it = entries_.begin();
  // With a and c stored and a list of b and c, a is erased, b is inserted before c, and c just
  // gets its new value.
  for (const auto& [name, value] : list) {
    int order = 1;
    while (it != entries_.end() && (order = std::strcmp(it->first.c_str(), name)) < 0)
      it = entries_.erase(it);
    if (it != entries_.end() && order == 0) {
      it->second = value;
      ++it;
    } else {
      // Inserting leaves the iterator valid and on the same entry, which the next name is then
      // compared with.
      entries_.emplace_hint(it, name, value);
    }
  }
  while (it != entries_.end()) it = entries_.erase(it);
}

void cxxNameCoef::merge_scaled(const cxxNameCoef& other, double f) {
  // With a factor of 0 the names of other are not created either.
  if (f == 0.0) return;
  for (const auto& [name, value] : other) entries_[name] += f * value;
}

// Entries that other lacks are not multiplied by a. With a = b = 0.5, a 4 held just here stays 4,
// and a 2 held just in other comes in as 1.
void cxxNameCoef::merge_weighted(const cxxNameCoef& other, double a, double b) {
  for (const auto& [name, value] : other) {
    auto it = entries_.find(name);
    if (it == entries_.end())
      entries_.emplace(name, b * value);
    else
      it->second = a * it->second + b * value;
  }
}

void cxxNameCoef::merge_log_activities(const cxxNameCoef& other, double a,
                                       double b) {
  for (const auto& [name, value] : other) {
    auto it = entries_.find(name);
    // log10 of each weighted term; a weight of 0 or below has no term.
    bool has_this = it != entries_.end() && a > 0.0;
    bool has_other = b > 0.0;
    // With neither term, an existing entry keeps its value and an absent one is not created.
    if (!has_other && !has_this) continue;
    double term_other = has_other ? std::log10(b) + value : 0.0;
    double term_this = has_this ? std::log10(a) + it->second : 0.0;
    double result;
    if (has_this && has_other) {
      // The larger term is factored out so that the powers of ten do not underflow. For terms of
      // -400 and -401, 10^-400 would be 0 in a double; this way the result is -400 + log10(1.1),
      // about -399.96.
      double top = std::max(term_this, term_other);
      result = top + std::log10(std::pow(10.0, term_this - top) +
                                std::pow(10.0, term_other - top));
    } else {
      result = has_this ? term_this : term_other;
    }
    if (it == entries_.end())
      entries_.emplace(name, result);
    else
      it->second = result;
  }
}

void cxxNameCoef::add_log10_element(std::string name, double x) {
  if (name.empty()) return;
  // x must be above 0, as the logarithm is added to the entries unchecked. An x of 0.1 lowers them
  // by 1.
  double shift = std::log10(x);
  std::string redox_prefix = name + "(";
  // The scan covers the names with the same first character. For "C" it shifts "C" and "C(4)" and
  // passes over "Ca" and "Cl", which lack the "(" after the name.
  auto first = entries_.lower_bound(name.substr(0, 1));
  for (auto it = first; it != entries_.end() && !it->first.empty() &&
                        it->first[0] == name[0];
       ++it) {
    if (it->first == name || it->first.starts_with(redox_prefix))
      it->second += shift;
  }
}

// Assigning "Fe(3)" removes "Fe" but leaves "Fe(2)"; assigning "Fe" removes both states. other
// must be a different map, because entries are erased here while it is walked.
void cxxNameCoef::copy_element_entries(const cxxNameCoef& other) {
  for (const auto& [name, value] : other) {
    std::size_t paren = name.find('(');
    if (paren != std::string::npos) {
      entries_.erase(paren == 0 ? name : name.substr(0, paren));
    } else {
      std::string prefix = name + "(";
      // Names with the same prefix stand together in the map, so the loop can end at the first one
      // without it.
      for (auto it = entries_.lower_bound(prefix);
           it != entries_.end() && it->first.starts_with(prefix);)
        it = entries_.erase(it);
    }
    entries_[name] = value;
  }
}

void cxxNameCoef::scale(double f) {
  for (auto& entry : entries_) entry.second *= f;
}

void cxxNameCoef::write_raw(std::ostream& os, unsigned indent) const {
  os.precision(14);
  std::string blanks = indentation(indent);
  std::size_t width = option_width(indent);
  for (const auto& [name, value] : entries_) {
    os << blanks;
    // A name that fills the column gets blanks behind it instead of padding, so that name and
    // value stay separate words.
    if (name.size() < width)
      os << pad_right(name, width);
    else
      os << name << blanks << " ";
    os << value << "\n";
  }
}

void cxxNameCoef::write_xml(std::ostream& os, unsigned indent) const {
  os.precision(14);
  const char* tag = "";
  const char* name_attribute = "";
  const char* value_attribute = "";
  switch (kind) {
    case kind_totals:
      tag = "<soln_total ";
      name_attribute = " conc_desc=\"";
      value_attribute = " conc_moles=\"";
      break;
    case kind_log_activities:
      tag = "<soln_m_a ";
      name_attribute = " m_a_desc=\"";
      value_attribute = " m_a_la=\"";
      break;
    case kind_gammas:
      tag = "<soln_s_g ";
      name_attribute = " m_a_desc=\"";
      value_attribute = " m_a_la=\"";
      break;
    case kind_pairs:
      tag = "<NameCoef ";
      name_attribute = " name=\"";
      value_attribute = " coef=\"";
      break;
    default: break;
  }
  std::string blanks = indentation(indent);
  for (const auto& [name, value] : entries_)
    os << blanks << tag << name_attribute << name << "\"" << value_attribute
       << value << "\"/>\n";
}

bool cxxNameCoef::read_raw(CParser& parser, CParser::StreamPos& pos) {
  std::string name;
  if (parser.copy_token_at(name, pos) == CParser::empty_token) return true;
  // The value goes into a local first, because entries_[name] would create the entry even if
  // reading failed. A name read again replaces its value.
  double value;
  if (!parser.read_double(value)) return false;
  entries_[name] = value;
  return true;
}

std::vector<std::pair<std::string, double>> cxxNameCoef::sorted_by_value() const {
  std::vector<std::pair<std::string, double>> sorted(entries_.begin(),
                                                     entries_.end());
  // The values must not be NaN, for which this comparison gives std::sort no valid order.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

}  // namespace kestrim
