/*
 * Stores nodal velocities, testing vzNode apart from the other two components because a 2-D mesh
 * leaves it unallocated.
 */
#include "model/tecplot_data.h"

void Tecplot::SetNodalVelocity(int node, double vx, double vy) {
  Data& t = gTecplot;
  if (!t.vxNode.allocated()) return;
  t.vxNode(node) = vx;
  t.vyNode(node) = vy;
}

void Tecplot::SetNodalVelocity(int node, double vx, double vy, double vz) {
  SetNodalVelocity(node, vx, vy);
  Data& t = gTecplot;
  if (t.vzNode.allocated()) t.vzNode(node) = vz;
}
