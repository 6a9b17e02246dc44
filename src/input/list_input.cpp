#include "input/list_input.h"

#include <algorithm>
#include <cstdlib>

#include "model/errors.h"

namespace listinput {

std::string Num(long long n) { return std::to_string(n); }

std::string SpeciesName(int k) { return std::string(gInitialStorage.SPCNAM(k).trimmed()); }

std::vector<std::string> OtherSpeciesNames() {
  std::vector<std::string> names;
  for (int k = 2; k <= gRunParameters.NSPEC; ++k) names.push_back(SpeciesName(k));
  return names;
}

namespace {

std::string Where(const ListName& list, int line) {
  return "on line [" + Num(line) + "] of Data Set " + Num(list.dataSet);
}

}  // namespace

void UnreadableLine(const ListName& list, int line) {
  // A read of the line alone names that line; a read from the unit names
  // the line it met.
  const textio::ReadFault& fault = textio::last_read_fault();
  std::string met =
      fault.file.empty() ? LineFaultText() : ReadFaultText({"the number that begins the line"});
  if (fault.target != 0 && fault.file.empty() && !list.layout.empty()) {
    met += "; its lines read " + std::string(list.layout);
  }
  INPERR("Error specifying " + std::string(list.what) + " - error " + Where(list, line) + met);
}

void SkipComments(int unit, const ListName& list, int line) {
  // As SKIPCM, but the end of the file is reported as a missing line of
  // this list rather than as a failed comment read.
  std::string text;
  do {
    gErrorState.IOSTS = textio::read_line(unit, text);
    if (gErrorState.IOSTS != textio::kOk) UnreadableLine(list, line);
  } while (!text.empty() && text.front() == '#');
  textio::backspace(unit);
}

void CheckNode(int node, const ListName& list, int line) {
  const int nn = gRunParameters.NN;
  if (node != 0 && std::abs(static_cast<long long>(node)) <= nn) return;
  InputError("Error: node number [" + Num(node) + "] " + Where(list, line) +
             " is outside 1 to NN [" + Num(nn) + "]");
}

void CheckSpecies(int k, const ListName& list, int line) {
  if (k >= 0) return;
  InputError("Error: species number [" + Num(k) + "] " + Where(list, line) + " is negative");
}

void WriteValuePairs(int unit, std::string_view first, std::string_view next, int node,
                     std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const std::span<const double> pair =
        values.subspan(i, std::min<std::size_t>(2, values.size() - i));
    if (i == 0) {
      textio::write_fmt(unit, first, node, pair);
    } else {
      textio::write_fmt(unit, next, pair);
    }
  }
}

}  // namespace listinput
