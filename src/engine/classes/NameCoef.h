// A map from name to coefficient: element totals, formula totals, reactant
// lists, master-species log activities and species activity coefficients.
//
// Element totals are held either under the element's name ("Fe") or split
// into redox-state entries ("Fe(2)", "Fe(3)"); "Charge" may stand beside
// them. Iteration is in byte-wise name order.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/classes/Parser.h"

namespace kestrim {

struct element_count;

class cxxNameCoef {
 public:
  using map_type = std::map<std::string, double>;
  using iterator = map_type::iterator;
  using const_iterator = map_type::const_iterator;

  // What the map holds; selects the tags of the XML form.
  enum : int {
    kind_totals = 1,
    kind_log_activities = 2,
    kind_gammas = 3,
    kind_pairs = 4,
  };

  explicit cxxNameCoef(int kind = kind_totals) : kind(kind) {}
  explicit cxxNameCoef(map_type entries, int kind = kind_totals)
      : kind(kind), entries_(std::move(entries)) {}

  // The element an entry of element totals counts for: the text before "("
  // of a redox-state name of at least four characters ("Fe(3)" -> "Fe"),
  // otherwise the whole name.
  static std::string element_name(const std::string& name);
  // The same as a view into name.
  static std::string_view element_view(const std::string& name);

  // Element name to coefficient of an element list ended by an entry without
  // element; a later entry of the same element replaces an earlier one.
  static cxxNameCoef from_token_list(const element_count* list);
  // One entry per element: plain and redox-state totals summed, "H", "O" and
  // "Charge" left out.
  static cxxNameCoef from_totals_by_element(const cxxNameCoef& source);
  // True for a name that from_totals_by_element keeps as it is: neither a
  // redox state nor "H", "O" or "Charge".
  static bool is_plain_element(const std::string& name);
  // True when every entry is a plain element: the map is already by element.
  bool by_element() const;

  // entry += x, created with x when absent.
  void accumulate(const std::string& name, double x);
  // Each entry of other: this += f * other. Nothing for f == 0.
  void merge_scaled(const cxxNameCoef& other, double f);
  // Each entry of other: this = a * this + b * other (b * other when absent).
  void merge_weighted(const cxxNameCoef& other, double a, double b);
  // The same in activity for maps of log10 values: this = log10(a 10^this +
  // b 10^other). Terms whose weight is 0 or below are left out of the sum.
  void merge_log_activities(const cxxNameCoef& other, double a, double b);
  // Adds log10(x) to the entry of the element and to its redox-state entries.
  void add_log10_element(std::string name, double x);
  // Assigns the entries of other; an element is afterwards never held both as
  // a plain total and as redox-state totals.
  void copy_element_entries(const cxxNameCoef& other);
  void scale(double f);
  // Names with their values, in any order, as set_entries takes them.
  using entry_list = std::vector<std::pair<const char*, double>>;
  // Sorts list by name and leaves one entry per name: the sum of its
  // values with sum, else its last value.
  static void sort_entries(entry_list& list, bool sum);
  // Makes the entries those of list, sorted by sort_entries, keeping the
  // storage of the entries whose names stay: set to the same names again
  // (as a calculation that runs again sets them), the map allocates nothing.
  void set_entries(const entry_list& list);

  // One line per entry, values from column 30.
  void write_raw(std::ostream& os, unsigned indent) const;
  void write_xml(std::ostream& os, unsigned indent) const;
  // Reads one name and value from the parser's current line from pos: true
  // when read or when the line holds nothing more; false when the value
  // cannot be read (nothing changes then).
  bool read_raw(CParser& parser, CParser::StreamPos& pos);

  // Entries by decreasing coefficient (equal coefficients in any order).
  std::vector<std::pair<std::string, double>> sorted_by_value() const;

  // Map access.
  double& operator[](const std::string& name) { return entries_[name]; }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator find(const std::string& name) { return entries_.find(name); }
  const_iterator find(const std::string& name) const { return entries_.find(name); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  std::size_t erase(const std::string& name) { return entries_.erase(name); }
  const map_type& entries() const { return entries_; }

  bool operator==(const cxxNameCoef& other) const = default;

  int kind;

 private:
  map_type entries_;
};

}  // namespace kestrim
