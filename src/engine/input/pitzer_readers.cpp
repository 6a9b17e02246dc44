// Readers of the PITZER and SIT blocks: interaction parameters between two
// or three species, each line under the option that names its kind, and the
// switches of the Pitzer model. A block, even an empty one, puts its model in
// force for the engine.

#include <memory>
#include <string>

#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// One option of the PITZER block: the kind of parameter and the number of
// species of its data lines, or a switch (kind PZ_OTHER) without data lines.
struct PitzerOption {
  const char* name;
  int type;
  int species;
};

enum pitzer_switch_option { SW_MACINNES, SW_REDOX, SW_ETHETA, SW_NONE };

constexpr PitzerOption pitzer_options[] = {
    {"b0", PZ_B0, 2},       {"b1", PZ_B1, 2},        {"b2", PZ_B2, 2},
    {"c0", PZ_C0, 2},       {"theta", PZ_THETA, 2},  {"lamda", PZ_LAMBDA, 2},
    {"zeta", PZ_ZETA, 3},   {"psi", PZ_PSI, 3},      {"macinnes", PZ_OTHER, 0},
    {"macinnis", PZ_OTHER, 0}, {"mac", PZ_OTHER, 0}, {"redox", PZ_OTHER, 0},
    {"pe", PZ_OTHER, 0},    {"alphas", PZ_ALPHAS, 2}, {"mu", PZ_MU, 3},
    {"eta", PZ_ETA, 3},     {"etheta", PZ_OTHER, 0}, {"use_etheta", PZ_OTHER, 0},
    {"lambda", PZ_LAMBDA, 2}, {"aphi", PZ_APHI, 0},
};

pitzer_switch_option switch_of(int option) {
  if (option >= 8 && option <= 10) return SW_MACINNES;
  if (option == 11 || option == 12) return SW_REDOX;
  if (option == 16 || option == 17) return SW_ETHETA;
  return SW_NONE;
}

constexpr PitzerOption sit_options[] = {
    {"epsilon", PZ_EPSILON, 2},
    {"epsilon1", PZ_EPSILON1, 2},
};

}  // namespace

void Kestrim::switch_activity_model(ActivityModel model) {
  AqueousModelTables& t = aqueous;
  if (specific_ion(t.activity_model) && t.activity_model != model) t.pitzer_and_sit_read = true;
  t.activity_model = model;
}

int Kestrim::read_pitzer_block() {
  const std::vector<const char*> names = option_names(pitzer_options);
  IonInteractionTables& t = ion_interaction;
  int type = PZ_OTHER;
  int species = 0;
  bool data_expected = false;
  const int result = read_block_lines(names, "PITZER", [&](int option, const char* next) {
    if (option >= 0) {
      const pitzer_switch_option flag = switch_of(option);
      if (flag == SW_NONE) {
        type = pitzer_options[option].type;
        species = pitzer_options[option].species;
        data_expected = true;
        return 0;
      }
      const int value = read_flag_token(next, 1);
      if (flag == SW_MACINNES) t.macinnes_on = value;
      if (flag == SW_REDOX) t.pitzer_redox = value;
      if (flag == SW_ETHETA) t.etheta_on = value;
      data_expected = false;
      return 0;
    }
    if (option == -3) {  // reported by the frame; its data lines are refused too
      data_expected = false;
      return 0;
    }
    if (!data_expected) {
      report_unknown_input("PITZER", option);
      return 0;
    }
    std::unique_ptr<pitzer_parameter> parameter =
        read_pitzer_parameter(read.line_text.c_str(), species);
    if (parameter == nullptr) return 0;
    parameter->type = type;
    if (type == PZ_APHI)
      t.aphi_param = std::move(parameter);
    else
      store_pitzer_parameter(std::move(parameter));
    return 0;
  });
  switch_activity_model(ActivityModel::pitzer);
  return result;
}

int Kestrim::read_sit_block() {
  const std::vector<const char*> names = option_names(sit_options);
  // The hydrogen balance is always solved with the SIT model.
  ion_interaction.pitzer_redox = 1;
  int type = PZ_OTHER;
  bool data_expected = false;
  const int result = read_block_lines(names, "SIT", [&](int option, const char*) {
    if (option >= 0) {
      type = sit_options[option].type;
      data_expected = true;
      return 0;
    }
    if (option == -3) {
      data_expected = false;
      return 0;
    }
    if (!data_expected) {
      report_unknown_input("SIT", option);
      return 0;
    }
    std::unique_ptr<pitzer_parameter> parameter = read_pitzer_parameter(read.line_text.c_str(), 2);
    if (parameter == nullptr) return 0;
    parameter->type = type;
    store_sit_parameter(std::move(parameter));
    return 0;
  });
  switch_activity_model(ActivityModel::sit);
  return result;
}

}  // namespace kestrim
