// Data sets 8 to 15 of the main input, read in one pass.
#include <cstdlib>

#include "input/datasets.h"
#include "input/input_utils.h"
#include "input/property_sections.h"
#include "input/sobio.h"

void RDPROP() {
  // The random numbers of the element lines are drawn first, in every run.
  const std::vector<double> random = DrawElementRandomNumbers();
  ReadOutputControls();
  ReadFluidSolidProperties();
  ReadGravity();
  ReadNodeData();
  ReadElementData(random);

  // Observation points given by their coordinates are matched to nodes now
  // that the node coordinates are known.
  if (gFileTables.UnitTable(iSOB) > 0) {
    gErrorState.DSCODE = "SB3";
    if (!SOBIO::LocateSobPoints())
      InputError("Error calculating observation nodes from SOB x,y,z data");
  }
}

void WriteRecords(std::string_view layout, std::span<const textio::Arg> values) {
  textio::write_args(ListUnit(), textio::cached_format(layout), values);
}

void WriteRegionCount(int changes, std::string_view items) {
  textio::write_fmt(ListUnit(),
                    changes == 1
                        ? R"f((33X, "ONLY ONE REGION OF UNSATURATED PROPERTIES HAS ", )f"
                          R"f("BEEN SPECIFIED AMONG THE ", A, "."))f"
                        : R"f((33X, "MORE THAN ONE REGION OF UNSATURATED PROPERTIES HAS ", )f"
                          R"f("BEEN SPECIFIED AMONG THE ", A, "."))f",
                    items);
}
