// Per-cell state: porosity, representative volume, saturation, temperature,
// pressure and the print mask; solution density, saturation and volume read
// back; the gas phase of every cell.

#include <cmath>

#include "engine/instance/Kestrim.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"
#include "reactmod/parallel.h"

namespace kestrim {

// Takes the cell properties a caller gives per grid cell and reads results back out of the cells'
// solutions and gas phases. Setters check a whole vector before storing it; temperature and
// pressure are then also pushed into the workers' engines, whereas porosity, volume and saturation
// are only stored for later calculations. Several grid cells can share one chemistry cell: a value
// going in comes from the first grid cell in backward_mapping, and a result coming out is copied
// to all of them. Parallel work is split by start_cell and end_cell, so a worker touches only the
// cells of its own range.
int KestrimRM::SetPorosity(const std::vector<double>& values) {
  error_string.clear();
  return HandleResult(
      SetCheckedCellVector(values, porosity, "SetPorosity", "porosity", not_fraction),
      "KestrimRM::SetPorosity");
}

// Only stores the vector and leaves the solutions alone. The volume takes effect later, as a
// factor of the litres that WriteCellSolutions puts in a cell and of the pore volume in
// GetSaturation.
int KestrimRM::SetRepresentativeVolume(const std::vector<double>& values) {
  error_string.clear();
  // A cell of no volume holds no water to react.
  return HandleResult(SetCheckedCellVector(values, rv, "SetRepresentativeVolume",
                                           "representative volume", not_positive),
                      "KestrimRM::SetRepresentativeVolume");
}

int KestrimRM::SetSaturation(const std::vector<double>& values) {
  error_string.clear();
  // A saturation that is not a number would neither count as dry nor give a
  // water volume.
  return HandleResult(
      SetCheckedCellVector(values, saturation, "SetSaturation", "saturation", not_finite),
      "KestrimRM::SetSaturation");
}

// Calls push for the chemistry cells of each worker's range, on that worker's engine. Calls for
// different workers may run at the same time, so push may change only the worker and cell it is
// given. The solution can be null, which push has to test for itself.
int KestrimRM::PushIntoCells(
    const std::function<void(IKestrimNorvo&, int, std::size_t, cxxSolution*)>& push) {
  std::vector<int> statuses = parallel_statuses(*team, nthreads, [&](int w) {
    IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
    for_each_cell_solution(worker.engine().entities.solutions,
                           start_cell[static_cast<std::size_t>(w)],
                           end_cell[static_cast<std::size_t>(w)],
                           [&](int c, cxxSolution* solution) {
                             // Only the first grid cell mapped to c supplies the value; the other
                             // grid cells that share c have no say in it.
                             push(worker, c,
                                  static_cast<std::size_t>(
                                      backward_mapping[static_cast<std::size_t>(c)][0]),
                                  solution);
                           });
    return 0;
  });
  // The lambda returns 0 itself, so a nonzero status comes from parallel_statuses; whatever its
  // value, callers see -7.
  for (int s : statuses)
    if (s != 0) return -7;
  return 0;
}

int KestrimRM::SetTemperature(const std::vector<double>& values) {
  error_string.clear();
  int status =
      SetCheckedCellVector(values, tempc, "SetTemperature", "temperature", not_temperature);
  // The push reads the stored tempc, not the argument, so it has to follow a successful store. A
  // refused vector leaves both tempc and the solutions as they were.
  if (status == 0)
    status = PushIntoCells([this](IKestrimNorvo&, int, std::size_t g, cxxSolution* solution) {
      if (solution != nullptr) solution->tc = tempc[g];
    });
  return HandleResult(status, "KestrimRM::SetTemperature");
}

int KestrimRM::SetPressure(const std::vector<double>& values) {
  error_string.clear();
  int status = SetCheckedCellVector(values, pressure, "SetPressure", "pressure", not_pressure);
  if (status == 0)
    status = PushIntoCells([this](IKestrimNorvo& worker, int c, std::size_t g,
                                  cxxSolution* solution) {
      if (solution != nullptr) solution->pressure = pressure[g];
      // The test for an empty map spares a lookup per cell in runs without gas phases.
      cxxGasPhase* gas =
          worker.engine().entities.gas_phases.empty() ? nullptr : worker.FindGasPhase(c);
      // Only a phase held at fixed pressure takes the cell's pressure; one of another type keeps
      // its own total_p.
      if (gas != nullptr && gas->type == cxxGasPhase::fixed_pressure) gas->total_p = pressure[g];
    });
  return HandleResult(status, "KestrimRM::SetPressure");
}

int KestrimRM::SetPrintChemistryMask(const std::vector<int>& mask) {
  error_string.clear();
  int status = 0;
  // A longer mask is accepted and stored at its full length; a shorter one leaves the previous
  // mask in place.
  if (mask.size() < static_cast<std::size_t>(ngrid)) {
    ErrorCodeText(-3);
    ReportError("Wrong number of elements in vector argument for SetPrintChemistryMask", true);
    status = -3;
  } else {
    print_chem_mask = mask;
  }
  return HandleResult(status, "KestrimRM::SetPrintChemistryMask");
}

// Density (saturation false) or saturation of every grid cell from its
// chemistry cell's solution.
int KestrimRM::SolutionGetter(std::vector<double>& out, const char* method, bool saturation_of) {
  // Resizing fills only the elements it adds. Entries already in the caller's vector stay until a
  // mapped chemistry cell overwrites them.
  out.resize(static_cast<std::size_t>(ngrid), fill_value);
  // The workers write disjoint grid cells, each walking its own cells.
  const std::vector<int> statuses = parallel_statuses(*team, nthreads, [&](int w) {
    int status = 0;
    for_each_cell_solution(
        workers[static_cast<std::size_t>(w)]->engine().entities.solutions,
        start_cell[static_cast<std::size_t>(w)], end_cell[static_cast<std::size_t>(w)],
        [&](int c, const cxxSolution* solution) {
          // This return leaves only the callback, not the walk: after a failure the remaining
          // cells of this worker are still visited but passed over.
          if (status != 0) return;
          if (solution == nullptr) {
            ReportError("Solution not found for solution volume.", true);
            status = -7;
            return;
          }
          for (int g : backward_mapping[static_cast<std::size_t>(c)]) {
            const auto ug = static_cast<std::size_t>(g);
            if (!saturation_of) {
              out[ug] = solution->density;
              continue;
            }
            // With a representative volume of 2 and a porosity of 0.25 the pore volume is 0.5, so
            // a solution volume of 0.4 gives a saturation of 0.8. Grid cells that share a solution
            // can still differ here, because rv and porosity are their own.
            const double pore_volume = rv[ug] * porosity[ug];
            // Written as a negation so that a product that is not a number is refused along with
            // zero and negative ones, before the division.
            if (!(pore_volume > 0.0)) {
              ReportError("GetSaturation: grid cell " + std::to_string(g) + " has no pore volume.",
                          true);
              status = -7;
              out[ug] = fill_value;
              // The other grid cells of this chemistry cell are still worked out; the status stops
              // the work only from the next chemistry cell on.
              continue;
            }
            out[ug] = solution->soln_vol / pore_volume;
          }
        });
    return status;
  });
  for (int status : statuses)
    if (status != 0) return HandleResult(status, method);
  return 0;
}

int KestrimRM::GetDensity(std::vector<double>& out) {
  error_string.clear();
  return SolutionGetter(out, "KestrimRM::GetDensity", false);
}

int KestrimRM::GetSaturation(std::vector<double>& out) {
  error_string.clear();
  const int status = SolutionGetter(out, "KestrimRM::GetSaturation", true);
  // A failed run may have filled part of the vector, so it is emptied to keep partial saturations
  // from being used. GetDensity does not do this.
  if (status != 0) out.clear();
  return status;
}

// Returns a reference to a member, so the contents change with the next call; a caller that needs
// the old values has to copy them. It walks the workers' ranges one after another on the calling
// thread.
const std::vector<double>& KestrimRM::GetSolutionVolume() {
  error_string.clear();
  try {
    solution_volume.resize(static_cast<std::size_t>(ngrid), fill_value);
    for (int w = 0; w < nthreads; ++w)
      for (int c = start_cell[static_cast<std::size_t>(w)];
           c <= end_cell[static_cast<std::size_t>(w)]; ++c) {
        const cxxSolution* solution = workers[static_cast<std::size_t>(w)]->FindSolution(c);
        // A missing solution is no error here, unlike in SolutionGetter: its grid cells keep the
        // entry they had.
        if (solution == nullptr) continue;
        for (int g : backward_mapping[static_cast<std::size_t>(c)])
          solution_volume[static_cast<std::size_t>(g)] = solution->soln_vol;
      }
  } catch (...) {
    // There is no status to return, so an empty vector is how the caller sees the failure.
    solution_volume.clear();
    HandleResult(-7, "KestrimRM::GetSolutionVolume");
  }
  return solution_volume;
}

// which: 0 moles, 1 partial pressures, 2 fugacity coefficients, 3 volume.
int KestrimRM::GasGetter(std::vector<double>& out, int which, const char* method) {
  error_string.clear();
  // The volume belongs to the phase as a whole and takes one column; the other quantities take one
  // column of ngrid values per gas component.
  const std::size_t ngas = which == 3 ? 1 : gas_components.size();
  const auto ug = static_cast<std::size_t>(ngrid);
  int status = 0;
  try {
    // Grid cells that no chemistry cell maps to keep 1.0e30, which tells them apart from cells
    // without a gas phase, which get -1.
    out.assign(ngas * ug, 1.0e30);
    std::vector<int> statuses = parallel_statuses(*team, nthreads, [&](int w) {
      IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
      for (int c = start_cell[static_cast<std::size_t>(w)]; c <= end_cell[static_cast<std::size_t>(w)];
           ++c) {
        const cxxGasPhase* gas = worker.FindGasPhase(c);
        for (std::size_t j = 0; j < ngas; ++j) {
          double value = -1.0;
          if (gas != nullptr) {
            switch (which) {
              case 0: value = gas->Get_comp_moles_by_name(gas_components[j]); break;
              case 1: value = gas->Get_comp_p_by_name(gas_components[j]); break;
              case 2: value = gas->Get_comp_phi_by_name(gas_components[j]); break;
              default: value = gas->volume; break;
            }
          }
          // Columns lie ngrid apart: with 10 grid cells, component 1 of grid cell 3 goes to index
          // 3 + 1 * 10 = 13.
          for (int g : backward_mapping[static_cast<std::size_t>(c)])
            out[static_cast<std::size_t>(g) + j * ug] = value;
        }
      }
      return 0;
    });
    for (int s : statuses)
      if (s != 0) status = -7;
  } catch (...) {
    status = -7;
  }
  return HandleResult(status, method);
}

int KestrimRM::GetGasCompMoles(std::vector<double>& out) {
  return GasGetter(out, 0, "KestrimRM::GetGasCompMoles");
}
int KestrimRM::GetGasCompPressures(std::vector<double>& out) {
  return GasGetter(out, 1, "KestrimRM::GetGasCompPressures");
}
int KestrimRM::GetGasCompPhi(std::vector<double>& out) {
  return GasGetter(out, 2, "KestrimRM::GetGasCompPhi");
}
int KestrimRM::GetGasPhaseVolume(std::vector<double>& out) {
  return GasGetter(out, 3, "KestrimRM::GetGasPhaseVolume");
}

// Sets the gas moles per cell, creating and deleting gas phases as needed. A negative value means
// the component is absent, which matches the -1 that GasGetter writes for a cell without a gas
// phase, so its output can be passed back in.
int KestrimRM::SetGasCompMoles(const std::vector<double>& moles) {
  error_string.clear();
  const std::size_t ngas = gas_components.size();
  const auto ug = static_cast<std::size_t>(ngrid);
  if (moles.size() < ngas * ug) {
    ErrorCodeText(-3);
    ReportError("Wrong number of elements in vector argument for SetGasCompMoles", true);
    return HandleResult(-7, "KestrimRM::SetGasCompMoles");
  }
  if (RefuseValues(moles.data(), ngas * ug, ug, "SetGasCompMoles", "moles", not_finite,
                   &gas_components) != 0)
    return HandleResult(-3, "KestrimRM::SetGasCompMoles");
  std::vector<double> buffer(static_cast<std::size_t>(count_chemistry) * ngas, -1.0);
  // Turns the columns per component into a row per chemistry cell. With 10 grid cells and 2 gases,
  // chemistry cell 4 mapped to grid cell 7 takes moles[7] and moles[17] into buffer[8] and
  // buffer[9].
  for (int c = 0; c < count_chemistry; ++c) {
    const auto g = static_cast<std::size_t>(backward_mapping[static_cast<std::size_t>(c)][0]);
    for (std::size_t j = 0; j < ngas; ++j)
      buffer[static_cast<std::size_t>(c) * ngas + j] = moles[g + j * ug];
  }
  parallel_statuses(*team, nthreads, [&](int w) {
    IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
    auto& phases = worker.engine().entities.gas_phases;
    for (int c = start_cell[static_cast<std::size_t>(w)]; c <= end_cell[static_cast<std::size_t>(w)];
         ++c) {
      const double* values = &buffer[static_cast<std::size_t>(c) * ngas];
      if (cxxGasPhase* gas = worker.FindGasPhase(c)) {
        for (std::size_t j = 0; j < ngas; ++j) {
          // Zero counts as present: the component stays in the phase with no moles, and only a
          // negative value removes it.
          if (values[j] >= 0.0)
            gas->Set_comp_moles(gas_components[j], values[j]);
          else
            gas->remove_comp(gas_components[j]);
        }
        // A phase left without components is deleted from the engine. The erase also destroys what
        // gas points to, so gas must not be used after it.
        if (gas->gas_comps.empty()) phases.erase(c);
        continue;
      }
      // Built locally and stored only if at least one component is present, so a cell with only
      // negative values does not gain an empty phase.
      cxxGasPhase gas(&worker);
      for (std::size_t j = 0; j < ngas; ++j)
        if (values[j] >= 0.0) gas.Set_comp_moles(gas_components[j], values[j]);
      if (gas.gas_comps.empty()) continue;
      // The phase's own number has to agree with the key it is stored under, the chemistry cell.
      gas.n_user = gas.n_user_end = c;
      phases.insert_or_assign(c, gas);
    }
    return 0;
  });
  return HandleResult(0, "KestrimRM::SetGasCompMoles");
}

int KestrimRM::SetGasPhaseVolume(const std::vector<double>& volumes) {
  error_string.clear();
  if (volumes.size() < static_cast<std::size_t>(ngrid)) {
    ErrorCodeText(-3);
    ReportError("Wrong number of elements in vector argument for SetGasPhaseVolume", true);
    return HandleResult(-7, "KestrimRM::SetGasPhaseVolume");
  }
  if (RefuseValues(volumes.data(), static_cast<std::size_t>(ngrid), 0, "SetGasPhaseVolume",
                   "gas volume", not_finite) != 0)
    return HandleResult(-3, "KestrimRM::SetGasPhaseVolume");
  std::vector<double> buffer(static_cast<std::size_t>(count_chemistry), -1.0);
  for (int c = 0; c < count_chemistry; ++c)
    buffer[static_cast<std::size_t>(c)] =
        volumes[static_cast<std::size_t>(backward_mapping[static_cast<std::size_t>(c)][0])];
  parallel_statuses(*team, nthreads, [&](int w) {
    IKestrimNorvo& worker = *workers[static_cast<std::size_t>(w)];
    for (int c = start_cell[static_cast<std::size_t>(w)]; c <= end_cell[static_cast<std::size_t>(w)];
         ++c) {
      const double v = buffer[static_cast<std::size_t>(c)];
      // A negative volume leaves the cell's gas phase as it is, and does not create or delete one.
      if (v < 0.0) continue;
      cxxGasPhase* gas = worker.FindGasPhase(c);
      if (gas == nullptr) {
        cxxGasPhase fresh(&worker);
        fresh.n_user = fresh.n_user_end = c;
        // insert_or_assign stores a copy, so gas is pointed at the stored phase; writing to the
        // local one would be lost.
        gas = &worker.engine().entities.gas_phases.insert_or_assign(c, fresh).first->second;
      }
      gas->volume = v;
      // An existing fixed-pressure phase changes type here too, after which SetPressure no longer
      // sets its total_p.
      gas->type = cxxGasPhase::fixed_volume;
    }
    return 0;
  });
  return HandleResult(0, "KestrimRM::SetGasPhaseVolume");
}

}  // namespace kestrim
