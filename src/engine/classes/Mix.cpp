/*
 * Keeps mixing fractions in a map keyed by entity number and writes and reads them as a raw block.
 * The map holds each number once and gives the ascending order of the written lines and of the
 * vectors. Adding a fraction sums with what is there, while reading a line replaces it.
 */
#include "engine/classes/Mix.h"

#include <sstream>
#include <string>

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"

namespace kestrim {

cxxMix::cxxMix(KSTR_io* io) : cxxNumKeyword(io) {}

cxxMix::~cxxMix() = default;

void cxxMix::add_fraction(int n, double f) { fractions[n] += f; }

void cxxMix::scale_fractions(double factor) {
  for (auto& [n, f] : fractions) f *= factor;
}

void cxxMix::to_vectors(std::vector<int>& numbers,
                        std::vector<double>& values) const {
  numbers.clear();
  values.clear();
  for (const auto& [n, f] : fractions) {
    numbers.push_back(n);
    values.push_back(f);
  }
}

void cxxMix::write_raw(std::ostream& os, unsigned indent, const int* n_out) const {
  os.precision(14);
  write_raw_header(os, indent, "MIX_RAW", n_out);
  for (const auto& [n, f] : fractions)
    os << indentation(indent + 1) << n << "     " << f << "\n";
}

void cxxMix::read_raw(CParser& parser) {
  parse_number_description(parser);
  // The block has no named options, so the reader gets an empty table, and an option line ends the
  // read with an error.
  static const std::vector<std::string> no_options;
  RawReader reader(parser, no_options);
  reader.continue_with(CParser::option_none);
  for (int option; reader.next_option(option);) {
    if (option == CParser::option_unknown) {
      reader.unknown_input("MIX_COMP_RAW");
      return;
    }
    std::string token;
    if (parser.copy_token_at(token, reader.pos()) == CParser::empty_token) continue;
    std::istringstream number_text(token);
    // Both values are read before the map is touched, so a bad line is reported and changes
    // nothing. Lines "1 0.3" and "1 0.5" leave 0.5 for number 1.
    int n;
    double f;
    if (!(number_text >> n))
      reader.input_error("Expected integer value for solution number.");
    else if (!(parser.get_line_stream() >> f))
      reader.input_error("Expected numeric value for solution fraction.");
    else
      fractions[n] = f;
  }
}

}  // namespace kestrim
