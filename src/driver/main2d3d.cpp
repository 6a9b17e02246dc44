#include "driver/main2d3d.h"

#include <cstdio>

int Main2D3D(int, char**) {
  std::puts("     Abnormal Model Termination");
  return 1;
}
