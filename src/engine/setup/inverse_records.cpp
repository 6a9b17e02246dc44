// The table of inverse-modelling definitions: creating, finding, clearing and
// deleting records, and the orders of their isotope lists.

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Comparing instead of subtracting keeps small differences: 13.5 - 13.2 cut to an int would be 0,
// a false tie.
int compare_numbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A null name sorts as an empty one.
int compare_names_nocase(const char* a, const char* b) {
  return compare_nocase(a != nullptr ? a : "", b != nullptr ? b : "");
}

}  // namespace

// The returned pointer lasts only until the table next grows or loses a record, since either can
// move the elements.
inverse_record* Kestrim::new_inverse() {
  inverse_table.resize(static_cast<std::size_t>(inverse_count) + 1);
  ++inverse_count;
  inverse_record& record = inverse_table.back();
  record.description.clear();
  record.solution_count = 0;
  return &record;
}

// Returns the first record with user number n; when there is none, index keeps the caller's value.
inverse_record* Kestrim::find_inverse(int n, int& index) {
  for (int i = 0; i < inverse_count && i < static_cast<int>(inverse_table.size()); ++i)
    if (inverse_table[i].n_user == n) {
      index = i;
      return &inverse_table[i];
    }
  return nullptr;
}

// Empties the description and the lists only; n_user, solution_count and the flags keep their
// values.
int Kestrim::clear_inverse(inverse_record& record) {
  record.description.clear();
  record.solutions.clear();
  record.uncertainties.clear();
  record.ph_uncertainties.clear();
  record.force_solutions.clear();
  record.elements.clear();
  record.isotopes.clear();
  record.isotope_uncertainties.clear();
  record.phases.clear();
  return 1;
}

// An index out of range is ignored and still gives 1. Erasing shifts later records down by one, so
// positions obtained earlier from find_inverse must be looked up again.
int Kestrim::delete_inverse(int index) {
  if (index < 0 || index >= inverse_count || index >= static_cast<int>(inverse_table.size()))
    return 1;
  clear_inverse(inverse_table[index]);
  inverse_table.erase(inverse_table.begin() + index);
  --inverse_count;
  return 1;
}

int Kestrim::compare_inverse_entries(const inverse_entry& a, const inverse_entry& b) {
  int by_label = compare_names_nocase(a.label, b.label);
  return by_label != 0 ? by_label : compare_numbers(a.number, b.number);
}

// Orders by element name without regard to case, then by isotope number; finish_inverse_models
// sorts each phase's isotopes with it.
int Kestrim::compare_inverse_isotopes(const inverse_isotope& a, const inverse_isotope& b) {
  int by_element = compare_names_nocase(a.elt_name, b.elt_name);
  return by_element != 0 ? by_element : compare_numbers(a.isotope_number, b.isotope_number);
}

}  // namespace kestrim
