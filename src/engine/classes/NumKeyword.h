// The base of every numbered entity: a user number, the end of its number
// range and a description, read from the keyword line that defines it.
#pragma once

#include <ostream>
#include <string>

#include "engine/base/KSTR_io.h"

namespace kestrim {

class CParser;

class cxxNumKeyword : public KSTR_base {
 public:
  explicit cxxNumKeyword(KSTR_io* io = nullptr);
  ~cxxNumKeyword() override;
  cxxNumKeyword(const cxxNumKeyword&) = default;
  cxxNumKeyword& operator=(const cxxNumKeyword&) = default;

  void assign_description(std::string text);

  // Reads "n", "n-m" and the description from the parser's current line (the
  // keyword line). A number field with a "-" that no digit follows is counted
  // and reported as an input error and skipped.
  void parse_number_description(CParser& parser);
  // The same from a whole keyword line; false when the number field was
  // malformed (the caller reports it).
  bool read_number_description_text(const std::string& line);

  virtual void write_xml(std::ostream& os, unsigned indent) const;

  int n_user = 1;      // negative numbers mark entities whole dumps leave out
  int n_user_end = 1;  // never below n_user after a parse
  std::string description;

 protected:
  // The header line of a raw block: the keyword padded to 29 characters, the
  // number (n_out when given), a blank and the description.
  void write_raw_header(std::ostream& os, unsigned indent, const char* keyword,
                        const int* n_out) const;
  // Counts and reports a malformed number field of the parser's line.
  static void report_number_range_error(CParser& parser);
};

}  // namespace kestrim
