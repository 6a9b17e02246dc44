/*
 * One table of options drives the reading of an isotope's raw lines: isotope_option_list takes the
 * option names from it for the RawReader, and read_raw_options stores values through its rows.
 * write_raw puts out the same fields by hand, so a new field needs both a row in the table and a
 * line there. The isotope's name is in neither; the enclosing solution writes it and sets it
 * before calling read_raw.
 */
#include "engine/classes/SolutionIsotope.h"

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/classes/RawOptions.h"

namespace kestrim {

namespace {

constexpr std::size_t isotope_literal_width = 35;

// A ratio's uncertainty, once given, is defined.
constexpr RawOption<cxxSolutionIsotope> isotope_raw_options[] = {
    raw_real("isotope_number", &cxxSolutionIsotope::isotope_number,
                "Expected numeric value for isotope_number."),
    raw_word("elt_name", &cxxSolutionIsotope::elt_name,
                "Expected character value for elt_name."),
    raw_real("total", &cxxSolutionIsotope::total, "Expected numeric value for total."),
    raw_real("ratio", &cxxSolutionIsotope::ratio, "Expected numeric value for ratio."),
    raw_bool("ratio_uncertainty_defined", &cxxSolutionIsotope::ratio_uncertainty_defined,
                "Expected boolean value for ratio_uncertainty_defined."),
    raw_custom<cxxSolutionIsotope>("ratio_uncertainty",
                                      [](cxxSolutionIsotope& isotope, RawLine& line) {
                                        line.reader.read_double(
                                            isotope.ratio_uncertainty, 0.0,
                                            "Expected numeric value for ratio_uncertainty.");
                                        // Lets a block give an uncertainty without the flag. In
                                        // the order write_raw uses, the flag comes first and this
                                        // agrees with it.
                                        isotope.ratio_uncertainty_defined = true;
                                      }),
    raw_real("x_ratio_uncertainty", &cxxSolutionIsotope::x_ratio_uncertainty,
                "Expected numeric value for x_ratio_uncertainty."),
    raw_real("coef", &cxxSolutionIsotope::coef, "Expected numeric value for coef."),
};

}  // namespace

const std::vector<std::string>& isotope_option_list() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // between reads.
  static const std::vector<std::string> names = raw_option_names(isotope_raw_options);
  return names;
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
  // Left out when the flag is false, because reading this option sets the flag and the isotope
  // would come back changed.
  if (ratio_uncertainty_defined) line("-ratio_uncertainty", ratio_uncertainty);
  line("-x_ratio_uncertainty", x_ratio_uncertainty);
  line("-coef", coef);
}

void cxxSolutionIsotope::read_raw(CParser& parser, bool check) {
  RawReader reader(parser, isotope_option_list());
  // The first line that is not one of the isotope's own options ends it.
  read_raw_options(reader, *this, isotope_raw_options, check);
  const char* const block = " not defined for isotopes SOLUTION_RAW input.";
  reader.require(check, reader.seen("isotope_number"), std::string("isotope_number") + block);
  reader.require(check, reader.seen("elt_name"), std::string("elt_name") + block);
  reader.require(check, reader.seen("total"), std::string("total") + block);
  reader.require(check, reader.seen("ratio"), std::string("ratio") + block);
  // With the flag read as true and no ratio_uncertainty line, this is an error; with the flag
  // false, its default, the uncertainty may be absent. x_ratio_uncertainty and coef are not
  // required at all.
  reader.require(check, reader.seen("ratio_uncertainty") || !ratio_uncertainty_defined,
                 std::string("ratio_uncertainty") + block);
}

}  // namespace kestrim
