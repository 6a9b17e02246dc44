#include "driver/meshan.h"

#include <algorithm>
#include <cstddef>

#include "model/modules.h"

void MESHAN(const arrays::Array1<int>& INCID) {
  RunParameters& rp = gRunParameters;
  const int lst = gFileTables.UnitTable(iLST);
  const std::size_t npe = static_cast<std::size_t>(std::max(rp.NPE, 0));

  textio::write_fmt(lst, R"L((/, /, /, /, 11X, "**** MESH ANALYSIS ****", /, /))L");

  // Spread of the first element counts even when it is 0, so that the first
  // of several elements with the same largest spread is the one reported.
  int spread = -1;
  int element = 0;
  const int* corners = INCID.data();
  for (int L = 1; L <= rp.NE; ++L, corners += npe) {
    const auto [low, high] = std::minmax_element(corners, corners + npe);
    const int d = npe == 0 ? 0 : *high - *low;
    if (d > spread) {
      spread = d;
      element = L;
    }
  }
  spread = std::max(spread, 0);
  rp.NBAND = 2 * spread + 1;
  rp.NBHLF = spread + 1;

  textio::write_fmt(
      lst,
      R"L((/, /, 13X, "ACTUAL MAXIMUM FULL BANDWIDTH, ", I5, ", WAS CALCULATED IN ELEMENT ", I9, /, 13X, 7("-"), "INPUT FULL BANDWIDTH IS ", I5))L",
      rp.NBAND, element, rp.NBAND);
  textio::write_fmt(
      lst,
      R"L((/, /, /, /, /, /, /, /, 132("-"), /, /, /, 42X, "E N D   O F   I N P U T   ", "F R O M   U N I T - 5", /, /, 132("-")))L");
}
