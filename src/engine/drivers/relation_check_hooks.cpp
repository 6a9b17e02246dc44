// The relation checks of exchangers and surfaces tied to kinetic reactants
// or equilibrium phases. The engine cannot define such exchangers or
// surfaces yet (their readers and tidy come later), so there is nothing to
// rescale; the checks come with the exchange and surface tidy.

#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::check_kinetic_exchange() { return 1; }
int Kestrim::check_mineral_exchange() { return 1; }
int Kestrim::check_mineral_surface() { return 1; }
int Kestrim::check_kinetic_surface() { return 1; }

}  // namespace kestrim
