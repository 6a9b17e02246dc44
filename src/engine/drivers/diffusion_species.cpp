// The species of a TRANSPORT cell for multicomponent diffusion: after each
// calculation of a cell its aqueous species, with their molalities,
// activities, charges and diffusion coefficients at the cell's temperature,
// porosity and viscosity, are copied into the cell's diffusion record, with
// interlayer diffusion also the exchange species of the interlayers. The
// diffusion routines work only on these records. For the implicit method
// every cell lists the same species in the same (name) order.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/constants.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// A stand-in for a species that a cell lacks: another cell's entry without
// any amount.
diffusing_species diffusion_placeholder_of(const diffusing_species& entry, double min_log_molality) {
  diffusing_species copy = entry;
  copy.activity = 0.0;
  copy.molality = 0.0;
  copy.log_molality = min_log_molality;
  copy.log_gamma = -0.04;
  return copy;
}

bool diffusion_name_before(const diffusing_species& entry, const char* name) {
  return std::strcmp(entry.name, name) < 0;
}

}  // namespace

int Kestrim::collect_diffusing_species(int cell, int reference) {
  TransportWork& w = transport_work;
  const TransportSettings& t = transport;
  auto& records = w.cell_diffusion_records;
  if (cell < 0 || static_cast<std::size_t>(cell) >= records.size()) return 1;
  cell_diffusion_record& record = records[static_cast<std::size_t>(cell)];
  const bool implicit = t.implicit == 1;
  if (implicit && cell == 0) w.implicit_species_order.clear();
  record.entries.clear();
  record.species_count = 0;
  record.interlayer_count = 0;
  record.cell_temperature_k = model.temperature_k;

  // Porosities: the boundary cells take those of their neighbours.
  const int n = t.cells;
  const auto& cells = t.transport_cells;
  const int porosity_cell = cell == 0 ? 1 : (cell == n + 1 ? n : cell);
  double porosity = static_cast<std::size_t>(porosity_cell) < cells.size()
                        ? cells[static_cast<std::size_t>(porosity_cell)].porosity
                        : 0.0;
  const double aqueous_share = porosity >= t.diffusion_porosity_limit ? 1.0 : 0.0;
  if (aqueous_share == 0.0) porosity = 0.0;
  const double viscosity =
      water.water_viscosity > 0.0
          ? water.water_viscosity_25 * model.temperature_k / (water.water_viscosity * reference_kelvin)
          : 1.0;
  record.viscosity_factor = viscosity;
  const double f_aq = aqueous_share * viscosity;
  const double min_lm = t.mcd_min_log_molality;

  // With interlayer diffusion, the exchange species of X in the interlayers.
  const bool interlayer = t.interlayer_d == 1;
  record.exchanger_total = 0.0;
  const double il_porosity = static_cast<std::size_t>(porosity_cell) < cells.size()
                                 ? cells[static_cast<std::size_t>(porosity_cell)].interlayer_porosity
                                 : 0.0;
  const double f_il = (il_porosity >= t.interlayer_porosity_limit ? 1.0 : 0.0) * viscosity;
  bool reference_done = false;

  // The species of the calculation, by name.
  std::vector<const species_list_entry*> listed;
  listed.reserve(work.species_list.size());
  for (const species_list_entry& entry : work.species_list)
    if (entry.species != nullptr) listed.push_back(&entry);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const species_list_entry* a, const species_list_entry* b) {
                     return std::strcmp(a->species->name, b->species->name) < 0;
                   });
  if (t.correct_dw == 1) basic_conductance();

  const char* previous = nullptr;
  for (const species_list_entry* item : listed) {
    const species_record* s = item->species;
    const bool exchange = interlayer && s->kind == SK_EXCHANGE;
    if (s->kind != SK_AQUEOUS && s->kind != SK_HYDROGEN_ION && !exchange) continue;
    if (previous != nullptr && std::strcmp(previous, s->name) == 0) continue;
    previous = s->name;
    if (!(values_of(s).log_molality > min_lm)) continue;
    if (exchange) {
      collect_interlayer_species(cell, *item, f_il, reference_done);
      continue;
    }
    diffusing_species entry;
    entry.name = s->name;
    entry.species = s;
    entry.entry_kind = 0;
    entry.molality = values_of(s).moles / model.water_mass_aq;
    entry.log_molality = values_of(s).log_molality;
    entry.log_gamma = values_of(s).log_gamma;
    entry.activity = std::pow(10.0, values_of(s).log_molality + values_of(s).log_gamma);
    entry.charge = s->charge;
    const double dw = s->dw_terms[0];
    const double temperature_coef = s->dw_terms[1];
    if (dw == 0.0) {
      entry.dw_cell = f_aq * t.default_dw;
    } else if (temperature_coef == 0.0) {
      entry.dw_cell = f_aq * dw;
    } else {
      entry.dw_cell = std::exp(temperature_coef / model.temperature_k -
                               temperature_coef / reference_kelvin) *
                      dw * f_aq;
      entry.dw_temperature_factor = temperature_coef;
    }
    if (t.correct_dw == 1) entry.dw_cell = f_aq * values_of(s).dw_now;
    if (cell <= n + 1)
      w.max_effective_dw =
          std::max(w.max_effective_dw, std::pow(porosity, t.porosity_exponent) * entry.dw_cell);
    entry.ddl_enrichment = s->erm_ddl;
    record.entries.push_back(entry);
  }
  record.species_count = static_cast<int>(record.entries.size());
  if (implicit) align_implicit_species(cell, reference);
  return 1;
}

void Kestrim::align_implicit_species(int cell, int reference) {
  TransportWork& w = transport_work;
  auto& records = w.cell_diffusion_records;
  cell_diffusion_record& record = records[static_cast<std::size_t>(cell)];
  const double min_lm = transport.mcd_min_log_molality;
  // Names new to the column join every other cell that holds species.
  for (const diffusing_species& entry : record.entries) {
    if (!w.implicit_species_order.insert(entry.name).second) continue;
    for (std::size_t other = 0; other < records.size(); ++other) {
      if (other == static_cast<std::size_t>(cell) || records[other].entries.empty()) continue;
      auto& entries = records[other].entries;
      auto at = std::lower_bound(entries.begin(), entries.end(), entry.name, diffusion_name_before);
      entries.insert(at, diffusion_placeholder_of(entry, min_lm));
      records[other].species_count = static_cast<int>(entries.size());
    }
  }
  // This cell lists every name of the column, stand-ins where it has none.
  if (record.entries.size() < w.implicit_species_order.size()) {
    const cell_diffusion_record* ref =
        reference >= 0 && static_cast<std::size_t>(reference) < records.size()
            ? &records[static_cast<std::size_t>(reference)]
            : nullptr;
    std::vector<diffusing_species> aligned;
    aligned.reserve(w.implicit_species_order.size());
    auto own = record.entries.begin();
    for (const std::string& name : w.implicit_species_order) {
      if (own != record.entries.end() && name == own->name) {
        aligned.push_back(*own++);
        continue;
      }
      // A stand-in from the reference cell, else from any cell that has it.
      const diffusing_species* source = nullptr;
      auto find_in = [&name](const cell_diffusion_record& r) -> const diffusing_species* {
        auto at = std::lower_bound(r.entries.begin(), r.entries.end(), name.c_str(), diffusion_name_before);
        return at != r.entries.end() && name == at->name ? &*at : nullptr;
      };
      if (ref != nullptr && ref != &record) source = find_in(*ref);
      for (std::size_t other = 0; source == nullptr && other < records.size(); ++other)
        if (&records[other] != &record) source = find_in(records[other]);
      if (source != nullptr) aligned.push_back(diffusion_placeholder_of(*source, min_lm));
    }
    record.entries = std::move(aligned);
    record.species_count = static_cast<int>(record.entries.size());
  }
  // Every cell must list the same names in the same order.
  if (cell != 0 && reference >= 0 && static_cast<std::size_t>(reference) < records.size()) {
    const auto& ref = records[static_cast<std::size_t>(reference)].entries;
    for (std::size_t k = 0; k < record.entries.size() && k < ref.size(); ++k)
      if (std::strcmp(record.entries[k].name, ref[k].name) != 0) {
        report_error(format_string("Implicit diffusion: species %s in cell %d differs from "
                                   "species %s in previous cells.",
                                   record.entries[k].name, cell, ref[k].name));
        break;
      }
  }
}

double Kestrim::get_cell_species_diffusion(const char* name, int which) {
  if (run.run_state != RS_TRANSPORT || transport.multi_d != 1 || name == nullptr) return 0.0;
  const species_record* species = find_species(name);
  if (species == nullptr || values_of(species).in_model == 0 || species->kind >= 3) return 0.0;
  const auto& table = transport_work.species_flux_table;
  auto cell = table.find(run.current_cell);
  if (cell == table.end()) return 0.0;
  auto found = cell->second.find(species->name);
  if (found == cell->second.end()) return 0.0;
  if (which == 1) return found->second.first;
  if (which == 2) return found->second.second;
  return 0.0;
}

}  // namespace kestrim
