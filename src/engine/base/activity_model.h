// The activity model of the aqueous species. It is chosen once, when a
// database or input is read: the ion-association model unless a PITZER or a
// SIT block switched on its specific-ion interaction model. Everything that
// differs between the models follows from this one value.
#pragma once

namespace kestrim {

enum class ActivityModel {
  ion_association,  // per-species equations (Debye-Hueckel family, Davies, ...)
  pitzer,           // Pitzer specific-ion interactions (PITZER block)
  sit,              // specific-ion interaction theory (SIT block)
};

// Whether the activity coefficients of the aqueous species come from a
// specific-ion interaction model, which makes them Newton unknowns.
constexpr bool specific_ion(ActivityModel model) {
  return model != ActivityModel::ion_association;
}

}  // namespace kestrim
