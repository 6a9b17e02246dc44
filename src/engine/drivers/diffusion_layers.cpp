// The water of the diffuse layers of surfaces in multicomponent diffusion:
// the layers of a cell pair and their share of each species' conductance,
// and the moles a Donnan layer gives up when a cell's solution runs short
// of an element.

#include <cmath>
#include <string>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

pair_layer_water Kestrim::pair_diffuse_layers(int first, int second, double w1, double w2) const {
  pair_layer_water layers;
  // A plane counts when one of its sites stays in the cell (no diffusion
  // coefficient): the layers of mobile surfaces move with their surfaces.
  auto collect = [&](int cell, double& water, std::vector<const cxxSurfaceCharge*>& planes) {
    const cxxSurface* surface = find_numbered(entities.surfaces, cell);
    if (surface == nullptr || surface->dl_type == cxxSurface::dl_none) return;
    if (surface->only_counter_ions) layers.only_counter_ions = true;
    for (const cxxSurfaceCharge& plane : surface->surface_charges) {
      bool immobile = false;
      for (const cxxSurfaceComp& comp : surface->surface_comps)
        if (comp.charge_name == plane.name && comp.Dw == 0.0) {
          immobile = true;
          break;
        }
      if (!immobile) continue;
      water += plane.mass_water;
      planes.push_back(&plane);
    }
  };
  collect(first, layers.dl1, layers.planes1);
  collect(second, layers.dl2, layers.planes2);
  layers.W1 = w1 + layers.dl1;
  layers.W2 = w2 + layers.dl2;
  layers.f1 = layers.W1 > 0.0 ? w1 / layers.W1 : 1.0;
  layers.f2 = layers.W2 > 0.0 ? w2 / layers.W2 : 1.0;
  return layers;
}

void Kestrim::pair_layer_sums(const pair_layer_water& layers, double z, double r1, double r2,
                              int one_sided, double& d, double& e) {
  auto factor = [](const cxxSurfaceCharge& plane, double charge) {
    const auto found = plane.dl_z_factors.find(charge);
    return found != plane.dl_z_factors.end() ? found->second : 0.0;
  };
  // A charge the cell does not hold has no factor of its own there: it is
  // taken from the Boltzmann factor of charge 1, exp(-psi)^z.
  const bool extrapolate = z != 0.0 && std::fabs(z) != 1.0 && !layers.only_counter_ions;
  auto sum = [&](const std::vector<const cxxSurfaceCharge*>& planes, double water, bool absent,
                 double r) {
    double s = 0.0;
    for (const cxxSurfaceCharge* plane : planes) {
      if (absent && extrapolate) {
        const double v = water > 0.0 ? plane->mass_water / water : 0.0;
        if (v > 0.0) s += v * std::pow(factor(*plane, 1.0) / v, z);
      } else {
        s += factor(*plane, z);
      }
    }
    return s * r;
  };
  d = layers.dl1 != 0.0 ? sum(layers.planes1, layers.W1, one_sided > 0, r1) : 0.0;
  e = layers.dl2 != 0.0 ? sum(layers.planes2, layers.W2, one_sided < 0, r2) : 0.0;
}

double Kestrim::layer_storage_factor(int cell, const diffusing_species& entry) const {
  const cxxSolution* solution = find_numbered(entities.solutions, cell);
  if (solution == nullptr || !(solution->mass_water > 0.0)) return 1.0;
  const pair_layer_water layers =
      pair_diffuse_layers(cell, cell, solution->mass_water, solution->mass_water);
  if (layers.dl1 == 0.0) return 1.0;
  // d is the layer's share of the species relative to the cell's total
  // water, as the conductances count it; f the free water's share.
  double d = 0.0;
  double unused = 0.0;
  pair_layer_sums(layers, entry.charge, entry.ddl_enrichment, entry.ddl_enrichment, 0, d, unused);
  return 1.0 + d / layers.f1;
}

double Kestrim::drain_diffuse_layer_entry(int cell, const std::string& key) {
  cxxSurface* surface = find_numbered(entities.surfaces, cell);
  if (surface == nullptr || surface->dl_type != cxxSurface::dl_donnan || key == "H" || key == "O")
    return 0.0;
  double moved = 0.0;
  for (cxxSurfaceCharge& plane : surface->surface_charges) {
    auto& totals = plane.diffuse_layer_totals;
    auto found = totals.find(key);
    if (found == totals.end()) continue;
    moved += found->second;
    found->second = 0.0;
  }
  return moved;
}

double Kestrim::take_from_diffuse_layer(cxxSurface& surface, const char* element, double amount) {
  if (surface.dl_type != cxxSurface::dl_donnan || !(amount > 0.0)) return 0.0;
  const std::string name(element);
  if (name == "H" || name == "O") return 0.0;
  double taken = 0.0;
  for (cxxSurfaceCharge& plane : surface.surface_charges) {
    auto found = plane.diffuse_layer_totals.find(name);
    if (found == plane.diffuse_layer_totals.end()) continue;
    if (found->second > amount) {
      found->second -= amount;
      taken += amount;
    } else {
      taken += found->second;
      found->second = 0.0;
    }
  }
  return taken;
}

double Kestrim::top_up_from_diffuse_layer(int cell, double share, const char* element,
                                          double amount) {
  const auto& records = transport_work.cell_flux_records;
  if (cell < 0 || static_cast<std::size_t>(cell) >= records.size() ||
      !(records[static_cast<std::size_t>(cell)].dl_water > share))
    return 0.0;
  cxxSurface* surface = find_numbered(entities.surfaces, cell);
  return surface != nullptr ? take_from_diffuse_layer(*surface, element, amount) : 0.0;
}

}  // namespace kestrim
