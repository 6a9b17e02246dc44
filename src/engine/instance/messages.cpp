// The engine's message writers and its input line reader. Errors are
// counted and prefixed "ERROR: ", fatal errors stop the run, warnings are
// prefixed "WARNING: " and limited in number; every call goes through the
// engine's hub, so an engine instance's overrides apply.

#include <cctype>
#include <string>

#include "engine/base/keywords.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

int Kestrim::get_input_error_count() const {
  if (read.input_error_count != 0) return read.input_error_count;
  return io != nullptr ? io->get_error_count() : 0;
}

namespace {

// The first word of a line, up to white space.
std::string first_word(const std::string& line) {
  std::size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  std::size_t end = start;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(start, end - start);
}

}  // namespace

std::string Kestrim::no_keyword_line() const {
  const std::string word = first_word(read.line_text);
  std::string where = io != nullptr ? io->line_position() : std::string();
  if (where.empty()) where = "the line";
  where[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(where[0])));
  const std::string keyword = misspelt_keyword(word);
  return where + " begins with \"" + word + "\", which is no keyword" +
         (keyword.empty() ? std::string() : " (perhaps " + keyword + ")");
}

void Kestrim::tell_keyword_suspects(bool as_errors) {
  for (auto& suspect : read.keyword_suspects) {
    if (suspect.told) continue;
    suspect.told = true;
    if (as_errors)
      report_error(suspect.message);
    else
      report_warning(suspect.message);
  }
}

namespace {

// Counts and writes an error; the hub's error writer may end the run itself
// when stop is set. A misspelt keyword read as data explains the messages
// after it: it is named first.
void write_error_message(Kestrim& e, const std::string& text, bool stop) {
  e.tell_keyword_suspects(true);
  if (e.get_input_error_count() <= 0) e.read.input_error_count = 1;
  if (e.io != nullptr) {
    // An error about a definition of the input names the line it stands on.
    std::string place;
    if (e.read.definition_keyword != nullptr && !KSTR_io::names_input_line(text))
      place = e.io->definition_place(e.read.definition_keyword, e.read.definition_number, text);
    std::string message = "ERROR: " + text + "\n";
    e.io->write_output(message.c_str());
    e.io->write_log(message.c_str());
    if (e.messages.screen_line_open) e.io->write_screen("\n");
    e.messages.screen_line_open = 0;
    e.io->write_error(message.c_str(), stop && place.empty());
    if (place.empty()) return;
    message = "ERROR: " + place + "\n";
    e.io->write_output(message.c_str());
    e.io->write_log(message.c_str());
    e.io->write_error(message.c_str(), stop);
  }
}

}  // namespace

void Kestrim::report_error(const std::string& text) { write_error_message(*this, text, false); }

void Kestrim::report_error_and_stop(const std::string& text) {
  write_error_message(*this, text, true);
  throw KestrimStop();
}

void Kestrim::report_input_error(const std::string& text) {
  ++read.input_error_count;
  report_error(text);
}

void Kestrim::report_input_error_and_stop(const std::string& text) {
  ++read.input_error_count;
  report_error_and_stop(text);
}

void Kestrim::report_line_error(const std::string& message) {
  report_input_error(message);
  report_input_line();
}

void Kestrim::input_fault(const std::string& text, bool show_line) {
  if (show_line)
    report_line_error(text);
  else
    report_input_error(text);
}

void Kestrim::report_definition_error(const std::string& message, bool show_line,
                                      int errors_before) {
  ++read.definition_error_count;
  count_input_fault(errors_before);
  report_error(message);
  if (show_line) report_input_line();
}

void Kestrim::count_input_fault(int errors_before) {
  // The first error of a read raises the count to 1 as it is written
  // (report_error): that 1 is this fault's.
  if (read.input_error_count == errors_before) ++read.input_error_count;
}

void Kestrim::report_warning(const std::string& text) {
  if (run.run_state == RS_TRANSPORT && transport.warnings == 0) return;
  if (run.run_state == RS_ADVECTION && advection.warnings == 0) return;
  tell_keyword_suspects(false);
  ++read.warning_count;
  if (print.warning_limit >= 0 && read.warning_count > print.warning_limit) return;
  if (io != nullptr) {
    if (messages.screen_line_open) io->write_screen("\n");
    io->write_warning(("WARNING: " + text).c_str());
    messages.screen_line_open = 0;
  }
}

void Kestrim::report_out_of_memory() {
  report_error("NULL pointer returned from malloc or realloc.");
  report_error_and_stop("Program terminating.");
}

void Kestrim::write_output(const std::string& text) {
  if (io == nullptr) return;
  if (messages.output_to_log)
    io->write_log(text.c_str());
  else
    io->write_output(text.c_str());
}

void Kestrim::write_log(const std::string& text) {
  if (io != nullptr) io->write_log(text.c_str());
}

bool Kestrim::text_shown() const { return io != nullptr && io->text_shown(); }

void Kestrim::write_status(const std::string& text) {
  if (io != nullptr) io->write_screen(text.c_str());
}

void Kestrim::echo_input_line(const std::string& text) {
  if (io != nullptr && print.echo_input == 1) io->write_echo(text.c_str());
}

int Kestrim::read_input_line(const char* label, int allow_empty, int allow_eof,
                             int allow_keyword, int echo) {
  int type;
  for (;;) {
    type = io->read_line();
    read.line_keyword = io->get_next_keyword();
    read.line_text = io->get_line();
    read.line_as_read = io->get_raw_line();
    if (print.echo_input == 1 && ((echo == 1 && type != end_of_input) || type == keyword_line))
      echo_input_line("\t" + read.line_as_read + "\n");
    if (type == blank_line && allow_empty != 1) continue;
    break;
  }
  if (type == end_of_input && allow_eof == 0) {
    read.last_message = std::string("Unexpected eof while reading ") + label +
                        "\nExecution terminated.\n";
    report_error_and_stop(read.last_message);
  }
  if (type == keyword_line && allow_keyword == 0) {
    read.last_message = std::string("Expected data for ") + label +
                        ", but got a keyword ending data block.";
    input_fault(read.last_message, false);
  }
  // The first word of a data line that looks like a misspelt keyword: the
  // block being read takes the line as its own data.
  if (type == data_line && read.quiet_read == 0 &&
      !misspelt_keyword(first_word(read.line_text)).empty()) {
    std::string message = no_keyword_line();
    if (read.block_keyword > KEY_END)
      message += ": the " + keyword_name(read.block_keyword) + " block above reads it as its own data";
    read.keyword_suspects.push_back({io->line_position(), message + ".", false});
  }
  read.last_line_type = type;
  return type;
}

int Kestrim::read_input_line_checked(const char* label, int allow_empty, int allow_eof,
                                     int allow_keyword, int echo) {
  return read_input_line(label, allow_empty, allow_eof, allow_keyword,
                         read.echo_off ? 0 : echo);
}

}  // namespace kestrim
