// The program with a reaction coupling that does nothing, for the
// whole-program cases whose models cannot be coupled: their transported
// quantities (single or named tracers, alone or beside a temperature) are
// not the reaction module's components, and their checks compare with
// closed-form answers of conservative or linearly decaying transport.
#include "driver/main2d3d.h"
#include "timeloop/coupling.h"

int main(int argc, char** argv) {
  NullCoupling none;
  return Main2D3D(argc, argv, &none);
}
