// Start of an engine, reading of a database and the end-of-run report.

#include <ctime>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

// Sets up an engine, reads its database and writes the closing lines of a run. The steps that can
// stop early catch KestrimStop and return the count of input errors, with 0 for success, so a stop
// does not travel further as an exception. start_engine must have run before keywords are read,
// since it creates the records that reading builds on.
void Kestrim::start_engine() {
  model.units_text = "Mol/kgw";
  user_print_program = rate_record();
  user_print_program.name = string_intern("User_print");
  engine_basic_new();
  change_surf_requests.assign(2, change_surf_request());
  change_surf_requests[0].more_follows = 1;
  change_surf_requests[1].more_follows = 0;
  named_logk_record* constant = find_or_add_named_logk("XconstantX", 1);
  constant->log_k_terms[LOGK_25] = 1.0;
  // Copies the record as it stands, so the constant must be set first.
  copy_log_k_as_read(*constant);
}

int Kestrim::run_engine_initialise() {
  try {
    run.run_state = RS_START;
    start_engine();
  } catch (const KestrimStop&) {
    return get_input_error_count();
  }
  return 0;
}

int Kestrim::read_database_and_tidy() {
  try {
    run.simulation = 0;
    int echo = print.echo_input;
    // Echoing is off while the database is read, and the old setting returns afterwards as 0 or 1.
    print.echo_input = 0;
    print_message_heading("Reading data base.", 1);
    read.quiet_read = 1;
    dispatch_keywords();
    tidy_after_read();
    read.quiet_read = 0;
    messages.status_line.clear();
    print.echo_input = echo == 0 ? 0 : 1;
  } catch (const KestrimStop&) {
    read.quiet_read = 0;
    print.echo_input = 1;
    return get_input_error_count();
  }
  return 0;
}

int Kestrim::report_run_end() {
  try {
    if (print.status == 1) write_status("\nDone.\n");
    // Reading the process clock costs a system call: only a run whose text
    // is shown somewhere reads it.
    if (text_shown()) {
      // std::clock counts processor time used by the process, not elapsed time.
      double t = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
      print_message_heading(format_string("End of Run after %g Seconds.", t), 1);
      write_status(format_string("\nEnd of Run after %g Seconds.\n", t));
    }
    if (io != nullptr) {
      io->flush_output_stream();
      io->flush_error_stream();
    }
  } catch (const KestrimStop&) {
    return get_input_error_count();
  }
  return 0;
}

void Kestrim::print_message_heading(const std::string& text, int framed) {
  if (print.headings != 1 || !text_shown()) return;
  std::string written;
  if (framed == 1) {
    // The rule is as long as the text in bytes.
    std::string rule(text.size(), '-');
    written = rule + "\n" + text + "\n" + rule + "\n\n";
  } else {
    written = text + "\n\n";
  }
  write_output(written);
  write_log(written);
}

void Kestrim::write_centered_heading(const std::string& text) {
  constexpr std::size_t width = 79;
  std::string row = text.substr(0, width);
  // An odd remainder goes to the right: 10 characters get 34 dashes before and 35 after, 79 in
  // all. Longer text is cut to 79.
  std::size_t left = (width - row.size()) / 2;
  row = std::string(left, '-') + row;
  row.append(width - row.size(), '-');
  write_output(row + "\n\n");
}

}  // namespace kestrim
