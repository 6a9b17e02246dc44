// The water of one cell or one defined solution: temperature, pressure, pH,
// pe, ionic strength, water activity, hydrogen and oxygen, charge balance,
// water mass, density, volume and alkalinity; element and redox-state totals;
// the estimates of its last equilibrium calculation; its isotopes; and, for a
// solution defined by SOLUTION input, that input.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/ISolution.h"
#include "engine/classes/NameCoef.h"
#include "engine/classes/NumKeyword.h"
#include "engine/classes/SolutionIsotope.h"

namespace kestrim {

class CParser;
class cxxMix;

class cxxSolution : public cxxNumKeyword {
 public:
  explicit cxxSolution(KSTR_io* io = nullptr);
  // Solution n_user as the mixture that mix describes: the listed solutions
  // in ascending number order, each weighted by its fraction. A listed
  // number without solution is reported and skipped.
  cxxSolution(const std::map<int, cxxSolution>& solutions, const cxxMix& mix,
              int n_user, KSTR_io* io);
  // A copy reports to the source's hub and owns its own copy of the input.
  cxxSolution(const cxxSolution& other);
  cxxSolution& operator=(const cxxSolution& other);
  // A move takes the source's maps instead of copying them (a solution
  // saved after every calculation of a cell is stored this way).
  cxxSolution(cxxSolution&& other) noexcept;
  cxxSolution& operator=(cxxSolution&& other) noexcept;
  ~cxxSolution() override;

  static const std::vector<std::string>& option_table();

  // Adds x times other: amounts add, intensive values and estimates become
  // averages weighted by the masses of water.
  void accumulate(const cxxSolution& other, double x);
  // The totals entry of exactly this name, or 0.
  double element_total(const std::string& name) const;
  // Replaces the totals by their element sums and shifts the log activities
  // of elements whose totals changed by log10(new / old).
  void Update_totals(const std::map<std::string, double>& new_totals);
  // Sets the composition from transported quantities: hydrogen, oxygen,
  // charge balance and element totals; water mass follows the oxygen.
  void refresh_from_totals(double h, double o, double charge,
                           const std::map<std::string, double>& new_totals);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void read_raw(CParser& parser, bool check);
  void write_xml(std::ostream& os, unsigned indent) const override;

  bool new_def = false;
  double pressure = 1.0;
  double potential = 0.0;
  double tc = 25.0;
  double ph = 7.0;
  double pe = 4.0;
  double mu = 1e-7;
  double ah2o = 1.0;
  double total_h = 111.1;
  double total_o = 55.55;
  double cb = 0.0;
  double mass_water = 1.0;
  double density = 1.0;
  double soln_vol = 1.0;
  double total_alkalinity = 0.0;
  cxxNameCoef totals{cxxNameCoef::kind_totals};
  cxxNameCoef activities{cxxNameCoef::kind_log_activities};
  cxxNameCoef gammas{cxxNameCoef::kind_gammas};
  std::map<std::string, cxxSolutionIsotope> isotopes;
  std::unique_ptr<cxxISolution> initial_data;
  std::map<int, double> species_map;
  std::map<int, double> log_gamma_map;
  std::map<int, double> log_molalities_map;

 private:
  template <class Source>
  void take_fields(Source&& other);
};

}  // namespace kestrim
