// The entities of one cell, one of each kind, and their summed element
// totals. The references designate entries of a storage bin's maps and are
// valid until those entries change.
#pragma once

#include "engine/classes/NameCoef.h"
#include "engine/base/KSTR_io.h"

namespace kestrim {

class EngineServices;
class cxxExchange;
class cxxGasPhase;
class cxxKinetics;
class cxxMix;
class cxxPPassemblage;
class cxxPressure;
class cxxReaction;
class cxxSSassemblage;
class cxxSolution;
class cxxSurface;
class cxxTemperature;

class cxxSystem : public KSTR_base {
 public:
  explicit cxxSystem(KSTR_io* io = nullptr);
  ~cxxSystem() override;
  cxxSystem(const cxxSystem&) = default;
  cxxSystem& operator=(const cxxSystem&) = default;

  void clear_pointers();
  // Recomputes totals: the solution's hydrogen, oxygen, charge balance and
  // element totals, plus the totals of the exchanger, the equilibrium
  // phases, the gas phase, the solid solutions and the surface (each
  // recomputed first). The other kinds carry no amounts of their own.
  void sum_totals(EngineServices& engine);

  cxxSolution* solution = nullptr;
  cxxExchange* exchange = nullptr;
  cxxPPassemblage* pp_assemblage = nullptr;
  cxxGasPhase* gas_phase = nullptr;
  cxxSSassemblage* ss_assemblage = nullptr;
  cxxKinetics* kinetics = nullptr;
  cxxSurface* surface = nullptr;
  cxxMix* mix = nullptr;
  cxxReaction* reaction = nullptr;
  cxxTemperature* temperature = nullptr;
  cxxPressure* pressure = nullptr;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
};

}  // namespace kestrim
