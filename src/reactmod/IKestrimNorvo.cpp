// The module-side engine instance: entity accessors and the copy of a
// selected-output table.

#include "reactmod/IKestrimNorvo.h"

#include "engine/base/handle_registry.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The module-side instances by instance number, beside the table of all
// instances: an instance is entered when it is made and leaves first thing
// when it is destroyed, so the table never hands out one that is half gone.
// Guarded like the other process-wide tables, it outlives every instance
// (see handle_registry.h).
HandleRegistry<std::uint64_t, IKestrimNorvo*>& module_instance_registry() {
  static auto* const registry = new HandleRegistry<std::uint64_t, IKestrimNorvo*>();
  return *registry;
}

}  // namespace

IKestrimNorvo::IKestrimNorvo() {
  engine().instance.norvo_mode = 1;
  module_instance_registry().insert(InstanceIndex(), this);
}

IKestrimNorvo* IKestrimNorvo::FindInstance(std::uint64_t index) {
  return module_instance_registry().find(index, nullptr);
}

IKestrimNorvo::~IKestrimNorvo() { module_instance_registry().erase_if_holds(InstanceIndex(), this); }

cxxSolution* IKestrimNorvo::FindSolution(int n) {
  return find_numbered(engine().entities.solutions, n);
}

cxxGasPhase* IKestrimNorvo::FindGasPhase(int n) {
  return find_numbered(engine().entities.gas_phases, n);
}

double IKestrimNorvo::FormulaGfw(std::string& formula) {
  std::string text;
  text.swap(formula);
  double gfw = 0.0;
  if (!engine().formula_gfw_cached(text.c_str(), gfw)) return 0.0;
  return gfw;
}

void IKestrimNorvo::StoreCellInBin(cxxStorageBin& bin, int n) {
  engine().engine_cell_to_storage_bin(bin, n);
}

void IKestrimNorvo::LoadCellFromBin(cxxStorageBin& bin, int n) {
  engine().storage_bin_cell_to_engine(bin, n);
}

const std::vector<std::string>& IKestrimNorvo::NameList(int which) {
  RefreshComponentLists();
  return ComponentLists.at(static_cast<std::size_t>(which));
}

void copy_selected_output(const CSelectedOutput& source, CSelectedOutput& target) {
  const long long columns = static_cast<long long>(source.CountColumns());
  const long long rows = static_cast<long long>(source.get_row_count());
  std::vector<std::string> headings;
  Var value;
  for (long long c = 0; c < columns; ++c) {
    source.ValueAt(0, c, &value);
    headings.emplace_back(value.type == VarString && value.text != nullptr ? value.text : "");
    VarClear(&value);
    target.StoreEmpty(headings.back().c_str());
  }
  if (columns == 0) return;
  for (long long r = 1; r <= rows; ++r) {
    for (long long c = 0; c < columns; ++c) {
      source.ValueAt(r, c, &value);
      target.StoreValue(headings[static_cast<std::size_t>(c)].c_str(), value);
      VarClear(&value);
    }
    target.CloseRow();
  }
}

}  // namespace kestrim
