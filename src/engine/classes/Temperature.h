// REACTION_TEMPERATURE and REACTION_PRESSURE: the temperature or pressure of
// each step of a batch reaction.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NumKeyword.h"

namespace kestrim {

class CParser;

class cxxTemperature : public cxxNumKeyword {
 public:
  explicit cxxTemperature(KSTR_io* io = nullptr);
  ~cxxTemperature() override;
  cxxTemperature(const cxxTemperature&) = default;
  cxxTemperature& operator=(const cxxTemperature&) = default;

  static const std::vector<std::string>& option_table();

  // count_temps with equal increments, else the number of listed values.
  int temp_count() const;
  // The temperature of reaction step `step`, counted from 1.
  double temp_at_step(int step);
  // Reads the data lines of a REACTION_TEMPERATURE block; returns the type of
  // the line that ended it.
  int parse(CParser& parser);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void read_raw(CParser& parser, bool check);

  std::vector<double> temps;
  int count_temps = 0;
  bool equal_increments = false;
};

class cxxPressure : public cxxNumKeyword {
 public:
  explicit cxxPressure(KSTR_io* io = nullptr);
  ~cxxPressure() override;
  cxxPressure(const cxxPressure&) = default;
  cxxPressure& operator=(const cxxPressure&) = default;

  static const std::vector<std::string>& option_table();

  int pressure_count() const;
  double pressure_at_step(int step);
  int parse(CParser& parser);

  void write_raw(std::ostream& os, unsigned indent, const int* n_out = nullptr) const;
  void read_raw(CParser& parser, bool check);

  std::vector<double> pressures;
  int count = 0;
  bool equal_increments = false;
};

}  // namespace kestrim
