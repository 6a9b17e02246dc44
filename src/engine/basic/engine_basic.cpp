// The engine's side of its BASIC interpreter: making and replacing the
// interpreter, handing it programs to compile and run, and filing the values
// that PUNCH writes under the USER_PUNCH headings.

#include <cstdint>
#include <string>

#include "engine/basic/KBasic.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

void KBasicDelete::operator()(KBasic* interpreter) const noexcept { delete interpreter; }

void Kestrim::engine_basic_new() {
  engine_basic_delete();
  basic.interpreter.reset(new KBasic(*this, io));
}

void Kestrim::engine_basic_delete() { basic.interpreter.reset(); }

KBasic& Kestrim::basic_interpreter() {
  if (basic.interpreter == nullptr) engine_basic_new();
  return *basic.interpreter;
}

int Kestrim::engine_basic_compile(const std::string& text, compiled_basic_program& program,
                                  bool hold_errors) {
  program.reset(new BasicProgram());
  return basic_interpreter().compile(text, *program, hold_errors);
}

int Kestrim::engine_basic_execute(const std::string& commands, compiled_basic_program& program,
                                  bool hold_errors) {
  if (program == nullptr) program.reset(new BasicProgram());
  return basic_interpreter().run(commands, *program, hold_errors);
}

std::string Kestrim::program_failure(const std::string& program, KBasic* interpreter) {
  const KBasic::Failure& failure =
      (interpreter != nullptr ? *interpreter : basic_interpreter()).failure();
  std::string message = program + ": its program failed";
  if (failure.line != 0) message += " in line " + std::to_string(failure.line);
  message += ": " + (failure.error.empty() ? std::string("an error of the program") : failure.error);
  if (failure.line != 0) message += "\n " + std::to_string(failure.line) + " " + failure.text;
  return message;
}

void Kestrim::append_program_line(std::string& text, program_sites& sites) {
  if (text.empty()) sites.assign(1, program_line_site());
  text += ";" + read.line_as_read;
  if (io != nullptr)
    sites.push_back({io->line_position(), io->line_follows_semicolon()});
  else
    sites.emplace_back();
}

namespace {

// "Rate Calcite, line 20 (line 14 of file advect.kri)": the program, its
// line and where that was read; a line without a usable number has none.
std::string program_place(const std::string& program, std::uint32_t line,
                          const Kestrim::program_sites& sites, std::size_t segment) {
  std::string place = program;
  if (line != 0) place += ", line " + std::to_string(line);
  if (segment < sites.size() && !sites[segment].position.empty())
    place += " (" + sites[segment].position + ")";
  return place;
}

// The line as a message shows it, after its first line: its number, if it
// has one, and its text.
std::string shown_line(std::uint32_t line, const std::string& text) {
  return "\n " + (line != 0 ? std::to_string(line) + " " : std::string()) + text;
}

}  // namespace

void Kestrim::check_program(const std::string& program, const std::string& text,
                            const program_sites& sites) {
  KBasic& interpreter = basic_interpreter();
  for (const KBasic::Failure& fault : interpreter.check_statements(text)) {
    std::string message = program_place(program, fault.line, sites, fault.segment) + ": " +
                          fault.error + ".";
    // A line that a ";" began: most often a value of PRINT, PUNCH or SAVE
    // cut off from its statement.
    if (fault.segment < sites.size() && sites[fault.segment].after_semicolon)
      message += " A \";\" ends a line of the input, as a line end does, so the text after it is "
                 "a line of its own; \",\" separates the values of PRINT, PUNCH and SAVE.";
    report_input_error(message + shown_line(fault.line, fault.text));
  }
  // A name that nothing sets reads as 0, most often a misspelt function or
  // variable: said, though the program runs.
  for (const KBasic::Failure& name : interpreter.unset_names(text)) {
    const bool text_name = !name.error.empty() && name.error.back() == '$';
    report_warning(program_place(program, name.line, sites, name.segment) + ": " + name.error +
                   " is read, but no statement of the program sets it (a misspelt function or "
                   "variable?): it reads as " +
                   (text_name ? "an empty text" : "0") + "." + shown_line(name.line, name.text));
  }
}

bool Kestrim::engine_basic_reads_clock(const compiled_basic_program& program) const {
  return program == nullptr || program_reads_clock(*program);
}

bool Kestrim::engine_basic_keeps_values(const compiled_basic_program& program) const {
  return program == nullptr || program_keeps_values(*program);
}

std::string Kestrim::zero_divide_warning(const std::string& rate, std::uint32_t line,
                                         const std::string& text, const std::string& counted) {
  const std::string number = std::to_string(line);
  return "Zero divide in rate " + rate + ", BASIC line " + number +
         ": value set to zero (said once for the rate and line" + counted + ").\n " + number +
         " " + text;
}

void Kestrim::basic_zero_divide(std::uint32_t line, const std::string& text) {
  if (basic.running_rate == nullptr) {
    report_warning("Zero divide in BASIC line\n " + std::to_string(line) + " " + text +
                   ".\nValue set to zero.");
    return;
  }
  auto& divides = basic.zero_divides[{*basic.running_rate, line}];
  if (divides.count++ != 0) return;
  const std::size_t first = text.find_first_not_of(' ');
  divides.text = first == std::string::npos ? std::string() : text.substr(first);
  if (!basic.zero_divides_held)
    report_warning(zero_divide_warning(*basic.running_rate, line, divides.text));
}

namespace {

// The heading of the n-th PUNCH value of a row; found is false without a
// USER_PUNCH definition being written.
std::string user_punch_heading(Kestrim& engine, int n, bool& found) {
  found = engine.current_user_punch != nullptr;
  if (!found) return std::string();
  const auto& headings = engine.current_user_punch->headings;
  if (n >= 0 && static_cast<std::size_t>(n) < headings.size()) return headings[n];
  if (engine.messages.punch_headings_warned == 0) {
    engine.read.last_message =
        "USER_PUNCH: Headings count does not match number of calls to PUNCH.\n";
    engine.report_warning(engine.read.last_message);
    engine.messages.punch_headings_warned = 1;
  }
  return "no_heading_" + std::to_string(n - static_cast<int>(headings.size()) + 1);
}

}  // namespace

void Kestrim::user_punch_value(int n, const char* format, double value) {
  bool found;
  const std::string heading = user_punch_heading(*this, n, found);
  if (found) punch_value(heading.c_str(), format, value);
}

void Kestrim::user_punch_text(int n, const char* format, const std::string& value) {
  bool found;
  const std::string heading = user_punch_heading(*this, n, found);
  if (found) punch_text_value(heading.c_str(), format, value.c_str());
}

}  // namespace kestrim
