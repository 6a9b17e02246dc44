// Helpers shared by the module's source files.
#pragma once

#include <string>

namespace kestrim {

// A cell whose representative saturation is at or below this is dry: it is
// neither written by SetConcentrations nor reacted by RunCells.
inline constexpr double dry_saturation = 1e-6;
bool is_dry_saturation(double s);

// A number in the general format with six significant digits.
std::string general6(double value);
// A number with enough digits to read back the same double.
std::string round_trip(double value);

}  // namespace kestrim
