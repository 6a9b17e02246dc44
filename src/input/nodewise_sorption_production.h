// Data sets 14C and 14D: sorption and production coefficients node by node,
// for every species, in place of the species values of data sets 11 and 12.
// Read only without a zone file, where every node is its own zone: the
// ProdSorpZone record of zone n is that of node n.
#pragma once

struct ProdSorp {
  // Data set 14C (present when ME is not +1 and some species sorbs): per
  // line a node and CHI1, CHI2 of every species.
  static void ReadSorption();
  // Data set 14D (present when a production coefficient of data set 12 is
  // not zero): per line a node and PRODF0, PRODS0, PRODF1, PRODS1 of every
  // species.
  static void ReadProduction();
  // Whether data set 14C or 14D is present (without a zone file).
  static bool Present();
};
