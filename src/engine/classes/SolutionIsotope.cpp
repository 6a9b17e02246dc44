#include "engine/classes/SolutionIsotope.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

namespace {
constexpr std::size_t isotope_literal_width = 35;
}

const std::vector<std::string>& isotope_option_list() {
  static const std::vector<std::string> table = {
      "isotope_number",            "elt_name",          "total",
      "ratio",                     "ratio_uncertainty_defined",
      "ratio_uncertainty",         "x_ratio_uncertainty", "coef"};
  return table;
}

cxxSolutionIsotope::cxxSolutionIsotope(KSTR_io* io) : KSTR_base(io) {}

cxxSolutionIsotope::~cxxSolutionIsotope() = default;

void cxxSolutionIsotope::write_raw(std::ostream& os, unsigned indent) const {
  auto line = [&](const char* literal, const auto& value) {
    write_option(os, indent, literal, value, isotope_literal_width);
  };
  line("-isotope_number", isotope_number);
  line("-elt_name", elt_name);
  line("-total", total);
  line("-ratio", ratio);
  line("-ratio_uncertainty_defined", ratio_uncertainty_defined);
  if (ratio_uncertainty_defined) line("-ratio_uncertainty", ratio_uncertainty);
  line("-x_ratio_uncertainty", x_ratio_uncertainty);
  line("-coef", coef);
}

void cxxSolutionIsotope::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, isotope_option_list());
  bool number_read = false, element_read = false, total_read = false;
  bool ratio_read = false, uncertainty_read = false;
  // The first line that is not one of the isotope's own options ends it.
  for (int option; reader.next_option(option) && option >= 0;) {
    switch (option) {
      case 0:
        reader.read_double(isotope_number, 0.0,
                           "Expected numeric value for isotope_number.");
        number_read = true;
        break;
      case 1:
        reader.read_word(elt_name, "Expected character value for elt_name.");
        element_read = true;
        break;
      case 2:
        reader.read_double(total, 0.0, "Expected numeric value for total.");
        total_read = true;
        break;
      case 3:
        reader.read_double(ratio, 0.0, "Expected numeric value for ratio.");
        ratio_read = true;
        break;
      case 4:
        reader.read_bool(ratio_uncertainty_defined,
                         "Expected boolean value for ratio_uncertainty_defined.");
        break;
      case 5:
        reader.read_double(ratio_uncertainty, 0.0,
                           "Expected numeric value for ratio_uncertainty.");
        ratio_uncertainty_defined = true;
        uncertainty_read = true;
        break;
      case 6:
        reader.read_double(x_ratio_uncertainty, 0.0,
                           "Expected numeric value for x_ratio_uncertainty.");
        break;
      case 7:
        reader.read_double(coef, 0.0, "Expected numeric value for coef.");
        break;
    }
  }
  const char* const block = " not defined for isotopes SOLUTION_RAW input.";
  reader.require(check, number_read, std::string("isotope_number") + block);
  reader.require(check, element_read, std::string("elt_name") + block);
  reader.require(check, total_read, std::string("total") + block);
  reader.require(check, ratio_read, std::string("ratio") + block);
  reader.require(check, uncertainty_read || !ratio_uncertainty_defined,
                 std::string("ratio_uncertainty") + block);
}

}  // namespace kestrim
