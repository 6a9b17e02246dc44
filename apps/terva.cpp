// The simulator's command-line program.
#include "driver/main2d3d.h"

int main(int argc, char** argv) { return Main2D3D(argc, argv); }
