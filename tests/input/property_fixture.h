// A model as the start-up leaves it before data sets 8 to 15 are read: counts
// and modes set, initial and primary storage allocated, the zones sized
// without a zone file (one per node and element).
#pragma once

#include <string>
#include <vector>

#include "model/storage.h"
#include "input/zones.h"
#include "input_fixture.h"

struct ModelShape {
  int MSHTYP = 3;  // 2 or 3 (irregular); the sign does not matter to the readers
  int NN = 8;
  int NE = 1;
  int NSPEC = 1;
  int ME = -1;     // -1 solute, +1 energy, 0 both
  int KENRGY = 0;  // energy species
  int KUNSAT = 0;
  int NOBSIN = 0;  // observation nodes
  int MAXSTP = 100;
  int ITRMAX = 3;
  std::vector<std::string> names = {"SALT", "TRACER", "HEAT", "FOURTH"};
};

class PropertyTest : public InputTest {
 protected:
  // Starts afresh with the main input text and a model of the given shape.
  static void Model(const std::string& input, const ModelShape& shape = {}) {
    Fresh(input);
    RunParameters& rp = gRunParameters;
    rp.MSHTYP = shape.MSHTYP;
    rp.NN = shape.NN;
    rp.NE = shape.NE;
    rp.NSPEC = shape.NSPEC;
    rp.ME = shape.ME;
    rp.KENRGY = shape.KENRGY;
    rp.KUNSAT = shape.KUNSAT;
    rp.MAXSTP = shape.MAXSTP;
    rp.ITRMAX = shape.ITRMAX;
    ASSERT_TRUE(AllocateInitialStorage());
    for (int k = 1; k <= rp.NSPEC; ++k) {
      gInitialStorage.SPCNAM(k) = shape.names[static_cast<std::size_t>(k - 1)];
    }
    rp.NINCID = 8 * rp.NE;
    rp.NOBS = shape.NOBSIN + 1;
    const bool threeD = std::abs(rp.MSHTYP) == 3;
    rp.NPE = threeD ? 8 : 4;
    rp.NE3D = threeD ? rp.NE : 1;
    rp.NSOP = rp.NSOU = 1;
    rp.NBCNOD = 1;
    ASSERT_TRUE(AllocatePrimaryStorage());
    Read([] { TervaZoneModule::RdZoneData(); });
    modelLines() = ListingLines().size();
  }

  // The listing lines written since the model was set up.
  static std::vector<std::string> Echo() {
    const auto lines = ListingLines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(modelLines()),
                                    lines.end());
  }

 private:
  static std::size_t& modelLines() {
    static std::size_t n = 0;
    return n;
  }
};
