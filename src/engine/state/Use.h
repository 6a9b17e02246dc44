// The selection of reactants that the next calculation uses (USE keyword,
// and the reactants a simulation defines). It lasts for one simulation.
#pragma once

namespace kestrim {

class cxxSolution;
class cxxPPassemblage;
class cxxMix;
class cxxReaction;
class cxxExchange;
class cxxKinetics;
class cxxSurface;
class cxxPressure;
class cxxTemperature;
class cxxGasPhase;
class cxxSSassemblage;
struct inverse_record;

// One kind's selection: whether it is used, the user number (-999 none) and
// the entity found in the engine's map (null until looked up).
template <class T>
struct use_item {
  bool in_use = false;
  int n_user = -999;
  T* entity = nullptr;

  // The entity when the kind is in use, else null.
  T* entity_in_use() const { return in_use ? entity : nullptr; }
  void clear() { *this = use_item(); }
};

class cxxUse {
 public:
  cxxUse() = default;
  virtual ~cxxUse() = default;

  // Every flag false, every number -999, every reference null.
  void clear_selection() { *this = cxxUse(); }

  use_item<cxxSolution> solution;
  use_item<cxxPPassemblage> pp_assemblage;
  use_item<cxxMix> mix;
  int mix_in_use_n_user = -999;  // the mix actually used, set with the mix reference
  use_item<cxxReaction> reaction;
  use_item<cxxExchange> exchange;
  use_item<cxxKinetics> kinetics;
  use_item<cxxSurface> surface;
  use_item<cxxPressure> pressure;
  use_item<cxxTemperature> temperature;
  use_item<inverse_record> inverse;
  use_item<cxxGasPhase> gas_phase;
  use_item<cxxSSassemblage> ss_assemblage;
  bool transport_in_use = false;
  bool advection_in_use = false;
};

}  // namespace kestrim
