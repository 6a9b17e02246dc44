// Element integration time per element and equation: hexahedra (3-D) and
// quadrilaterals (2-D) of a distorted mesh, with 1 and 10 species, for the
// integration alone and for the whole element routine with assembly into
// SLAP Column storage.
//
// The model is a demanding one for the element routines: a rotated
// anisotropic medium with directional dispersivities, upstream weighting,
// gravity, species-dependent density and viscosity, and a non-uniform flow
// field, so that every Gauss point has a velocity and a full dispersion
// tensor.  The counter "per_element" is the time of one element of one
// equation (flow and transport terms of one species, ML = 0).
#include <benchmark/benchmark.h>

#include <cmath>

#include "model/modules.h"
#include "fem/elements.h"
#include "fem/mesh_setup.h"
#include "textio/textio.h"

namespace {

void SetUpModel(int dim, int nspec) {
  ResetModules();
  if (dim == 3) {
    meshsetup::HexMesh(30, 30, 30, meshsetup::Distort, nspec);
  } else {
    meshsetup::QuadMesh(160, 160, meshsetup::Distort, 2.0, nspec);
  }
  RunParameters& rp = gRunParameters;
  rp.UPWFAC = 0.5;
  rp.GRAVX = 0.1, rp.GRAVY = dim == 3 ? 0.2 : -9.81, rp.GRAVZ = dim == 3 ? -9.81 : 0.0;
  meshsetup::SetPermeability(
      {3e-12, 0.5e-12, 0.2e-12, 0.5e-12, 2e-12, -0.3e-12, 0.2e-12, -0.3e-12, 1e-12});
  for (ElementZoneRecord& z : gTervaZoneModule.ElementZone) {
    z.ANGR1 = 0.4, z.ANGR2 = 0.3, z.ANGR3 = -0.2;
    z.ALMAX = 20, z.ALMID = 8, z.ALMIN = 3, z.ATMAX = 2, z.ATMID = 1, z.ATMIN = 0.5;
    z.AT2MAX = 2, z.AT2MID = 1, z.AT2MIN = 0.5;
  }
  InitialStorage& is = gInitialStorage;
  PrimaryStorage& ps = gPrimaryStorage;
  for (int k = 1; k <= nspec; ++k) {
    is.DRWDU(k) = 700.0 / k;
    is.VISC0(k) = 1e-4 / k;
    for (int n = 1; n <= rp.NN; ++n) ps.UITR(n, k) = 0.01 * k * std::sin(0.1 * n);
  }
  meshsetup::SetPressure([](double x, double y, double z) {
    return 2e5 - 1e4 * x * (1.0 + 0.3 * y) + 5e3 * std::sin(2.0 * z + y) - 9810.0 * z;
  });
  meshsetup::UseColumnStorage();
  // First call: the geometry pass, which every later call skips.
  PointStates states;
  GaussPointStates(states, true);
}

void SetPerElement(benchmark::State& state) {
  state.counters["per_element"] =
      benchmark::Counter(gRunParameters.NE, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_Integrate(benchmark::State& state) {
  const int dim = static_cast<int>(state.range(0));
  SetUpModel(dim, static_cast<int>(state.range(1)));
  const int ne = gRunParameters.NE;
  PointStates states;
  GaussPointStates(states, true);
  FlowField flow;  // of the pressure of the model
  KeepSolutionFlow(states, FlowFill{flow, gPrimaryStorage.PSNAP});
  for (auto _ : state) {
    for (int L = 1; L <= ne; ++L) {
      dim == 3 ? IntegrateHexahedron(L, 0, states, flow, false)
               : IntegrateQuadrilateral(L, 0, states, flow, false);
    }
    benchmark::DoNotOptimize(gElementIntegration.ELDISP.data());
  }
  SetPerElement(state);
}

void BM_ElementRoutine(benchmark::State& state) {
  const int dim = static_cast<int>(state.range(0));
  SetUpModel(dim, static_cast<int>(state.range(1)));
  PointStates states;
  GaussPointStates(states, true);
  FlowField flow;  // of the pressure of the model
  KeepSolutionFlow(states, FlowFill{flow, gPrimaryStorage.PSNAP});
  for (auto _ : state) {
    // The states of the iterate, then the sweep that reads them.
    GaussPointStates(states, true);
    dim == 3 ? ELEMN3(0, states, flow) : ELEMN2(0, states, flow);
    benchmark::DoNotOptimize(gSolverStorage.GMATU.data());
  }
  textio::flush(textio::kConsole);
  SetPerElement(state);
}

// 3-D and 2-D, with 1 and 10 species.
void Models(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dim", "nspec"})->Args({3, 1})->Args({3, 10})->Args({2, 1})->Args({2, 10});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Integrate)->Apply(Models);
BENCHMARK(BM_ElementRoutine)->Apply(Models);

}  // namespace

BENCHMARK_MAIN();
