#include "engine/classes/Solution.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/classes/Mix.h"

namespace kestrim {

namespace {

// Adds other's species values: an entry in both becomes the average weighted
// by the water masses, an entry only in other is taken over.
void merge_species_values(std::map<int, double>& mine,
                          const std::map<int, double>& other, double w_a,
                          double w_b) {
  for (const auto& [species, value] : other) {
    auto it = mine.find(species);
    if (it == mine.end())
      mine.emplace(species, value);
    else
      it->second = w_b * value + w_a * it->second;
  }
}

// Adds isotope b with factor x to isotope a: moles add, ratios become the
// averages weighted by the water masses (an uncertainty given on one side
// only is taken as it is).
void merge_isotope(cxxSolutionIsotope& a, const cxxSolutionIsotope& b, double x,
                   double w_a, double w_b) {
  a.total += x * b.total;
  a.ratio = w_a * a.ratio + w_b * b.ratio;
  if (a.ratio_uncertainty_defined && b.ratio_uncertainty_defined)
    a.ratio_uncertainty = w_a * a.ratio_uncertainty + w_b * b.ratio_uncertainty;
  else if (b.ratio_uncertainty_defined)
    a.ratio_uncertainty = b.ratio_uncertainty;
  a.ratio_uncertainty_defined = a.ratio_uncertainty_defined || b.ratio_uncertainty_defined;
}

}  // namespace

cxxSolution::cxxSolution(KSTR_io* io) : cxxNumKeyword(io) {}

cxxSolution::cxxSolution(const std::map<int, cxxSolution>& solutions,
                         const cxxMix& mix, int n, KSTR_io* io)
    : cxxNumKeyword(io) {
  n_user = n_user_end = n;
  tc = ph = pe = mu = ah2o = 0.0;
  total_h = total_o = cb = mass_water = soln_vol = total_alkalinity = 0.0;
  auto same = solutions.find(mix.n_user);
  if (same != solutions.end())
    potential = same->second.new_def ? 0.0 : same->second.potential;
  for (const auto& [number, fraction] : mix.fractions) {
    auto member = solutions.find(number);
    if (member == solutions.end()) {
      write_error("Solution " + std::to_string(number) +
                  " not found in mix_cxxSolutions.");
      continue;
    }
    accumulate(member->second, fraction);
  }
}

cxxSolution::cxxSolution(const cxxSolution& other) : cxxNumKeyword(nullptr) {
  *this = other;
}

cxxSolution& cxxSolution::operator=(const cxxSolution& other) {
  if (this == &other) return *this;
  take_fields(other);
  initial_data = other.initial_data
                     ? std::make_unique<cxxISolution>(*other.initial_data)
                     : nullptr;
  return *this;
}

cxxSolution::cxxSolution(cxxSolution&& other) noexcept : cxxNumKeyword(nullptr) {
  *this = std::move(other);
}

cxxSolution& cxxSolution::operator=(cxxSolution&& other) noexcept {
  if (this == &other) return *this;
  take_fields(std::move(other));
  initial_data = std::move(other.initial_data);
  return *this;
}

// Every field but the input data, copied from an lvalue and moved from an
// rvalue (each member is forwarded once). The error count stays this
// solution's own.
template <class Source>
void cxxSolution::take_fields(Source&& other) {
  Io = other.Io;
  n_user = other.n_user;
  n_user_end = other.n_user_end;
  description = std::forward<Source>(other).description;
  new_def = other.new_def;
  pressure = other.pressure;
  potential = other.potential;
  tc = other.tc;
  ph = other.ph;
  pe = other.pe;
  mu = other.mu;
  ah2o = other.ah2o;
  total_h = other.total_h;
  total_o = other.total_o;
  cb = other.cb;
  mass_water = other.mass_water;
  density = other.density;
  soln_vol = other.soln_vol;
  total_alkalinity = other.total_alkalinity;
  totals = std::forward<Source>(other).totals;
  activities = std::forward<Source>(other).activities;
  gammas = std::forward<Source>(other).gammas;
  isotopes = std::forward<Source>(other).isotopes;
  species_map = std::forward<Source>(other).species_map;
  log_gamma_map = std::forward<Source>(other).log_gamma_map;
  log_molalities_map = std::forward<Source>(other).log_molalities_map;
}

cxxSolution::~cxxSolution() = default;

void cxxSolution::accumulate(const cxxSolution& other, double x) {
  if (x == 0.0) return;
  // Weights from the water masses before the addition; equal weights when
  // both masses are 0.
  const double m_a = mass_water;
  const double m_b = x * other.mass_water;
  double w_a = 0.5, w_b = 0.5;
  if (m_a + m_b != 0.0) {
    w_b = m_b / (m_b + m_a);
    w_a = m_a / (m_b + m_a);
  }
  for (auto [field, value] :
       {std::pair{&tc, other.tc}, {&ph, other.ph}, {&pe, other.pe}, {&mu, other.mu},
        {&ah2o, other.ah2o}, {&density, other.density}, {&pressure, other.pressure}})
    *field = w_b * value + w_a * *field;

  total_h += x * other.total_h;
  total_o += x * other.total_o;
  cb += x * other.cb;
  soln_vol += x * other.soln_vol;
  total_alkalinity += x * other.total_alkalinity;
  mass_water = m_a + m_b;

  totals.merge_scaled(other.totals, x);
  activities.merge_log_activities(other.activities, w_a, w_b);
  gammas.merge_weighted(other.gammas, w_a, w_b);

  for (const auto& [name, isotope] : other.isotopes) {
    auto mine = isotopes.find(name);
    if (mine != isotopes.end()) {
      merge_isotope(mine->second, isotope, x, w_a, w_b);
    } else {
      cxxSolutionIsotope copy = isotope;
      copy.total = x * isotope.total;
      isotopes.insert_or_assign(isotope.isotope_name, copy);
    }
  }
  merge_species_values(species_map, other.species_map, w_a, w_b);
  merge_species_values(log_gamma_map, other.log_gamma_map, w_a, w_b);
  merge_species_values(log_molalities_map, other.log_molalities_map, w_a, w_b);
}

double cxxSolution::element_total(const std::string& name) const {
  auto it = totals.find(name);
  return it == totals.end() ? 0.0 : it->second;
}

namespace {

// Replaces the solution's totals by new_totals' element sums and shifts the
// log activities of elements whose totals changed by log10(new / old), then
// every log activity by -water_shift when shift_water: one pass over the
// activities.
void update_solution_totals(cxxSolution& solution, const std::map<std::string, double>& new_totals,
                            bool shift_water, double water_shift) {
  cxxNameCoef& totals = solution.totals;
  // The shift of each element whose total changed, log10(new / old); the
  // names point into maps that live to the end of this function.
  std::vector<std::pair<std::string_view, double>> shifts;
  auto shift = [&shifts](std::string_view element, double old_value, double new_value) {
    if (new_value != old_value && old_value > 0.0 && new_value > 0.0)
      shifts.emplace_back(element, std::log10(new_value / old_value));
  };
  // The reaction module refreshes every cell each step with totals keyed by
  // the same plain elements the solution already holds: those are updated
  // in place, giving what the general form gives.
  bool in_place = totals.size() == new_totals.size();
  auto b = new_totals.begin();
  for (auto a = totals.begin(); in_place && a != totals.end(); ++a, ++b)
    in_place = a->first == b->first && cxxNameCoef::is_plain_element(a->first);
  cxxNameCoef old_elements;
  if (in_place) {
    b = new_totals.begin();
    for (auto a = totals.begin(); a != totals.end(); ++a, ++b) {
      shift(a->first, a->second, b->second);
      a->second = b->second;
    }
  } else {
    old_elements = cxxNameCoef::from_totals_by_element(totals);
    cxxNameCoef new_elements = cxxNameCoef::from_totals_by_element(cxxNameCoef(new_totals));
    for (const auto& [element, old_value] : old_elements) {
      auto it = new_elements.find(element);
      if (it != new_elements.end()) shift(element, old_value, it->second);
    }
    totals = std::move(new_elements);
  }
  if (shifts.empty() && !shift_water) return;
  for (auto& [name, log_activity] : solution.activities) {
    if (!shifts.empty()) {
      const std::string_view element = cxxNameCoef::element_view(name);
      for (const auto& [shifted, by] : shifts)
        if (shifted == element) log_activity += by;
    }
    if (shift_water) log_activity -= water_shift;
  }
}

}  // namespace

void cxxSolution::Update_totals(const std::map<std::string, double>& new_totals) {
  update_solution_totals(*this, new_totals, false, 0.0);
}

void cxxSolution::refresh_from_totals(double h, double o, double charge,
                                      const std::map<std::string, double>& new_totals) {
  // A solution that holds the results of a calculation (its master
  // activities) keeps its mass of water in proportion to its oxygen, and its
  // activities follow the molalities, so that the next calculation starts
  // next to its answer; otherwise the water is the oxygen over 55.5.
  const bool calculated = !activities.empty() && total_o > 0.0 && mass_water > 0.0 && o > 0.0;
  const double water_ratio = calculated ? o / total_o : 0.0;
  total_h = h;
  total_o = o;
  cb = charge;
  mass_water = calculated ? mass_water * water_ratio : o / 55.5;
  const bool shift_water = calculated && water_ratio != 1.0;
  update_solution_totals(*this, new_totals, shift_water,
                         shift_water ? std::log10(water_ratio) : 0.0);
  for (auto& entry : totals)
    if (entry.second < 1e-25) entry.second = 0.0;  // a NaN stays as it is
}

}  // namespace kestrim
