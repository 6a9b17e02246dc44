// Readers of the blocks that carry BASIC programs: RATES, USER_PRINT and
// USER_PUNCH. They collect program text and headings only; the interpreter
// compiles a program before its first run. Each program line is kept as ";"
// followed by the line as read.

#include <sstream>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr const char* program_options[] = {"start", "end", "heading", "headings"};
constexpr int start_end_count = 2;
constexpr int punch_option_count = 4;

// A program record emptied for a new definition under the given name.
void renew_program(Kestrim& engine, rate_record& program, const char* name) {
  engine.clear_rate_program(&program);
  program.name = name;
  program.program.clear();
  program.compiled_program = compiled_basic_program();
  program.needs_compile = 1;
}

}  // namespace

int Kestrim::read_rates_block() {
  bool naming = true;  // a data line names the next rate
  int current = -1;    // the rate being read, none before the first name
  int option;
  const char* next_char = nullptr;
  while ((option = get_option(program_options, start_end_count, next_char)) != -1 &&
         option != -2) {
    switch (option) {
      case 0: naming = false; break;
      case 1: naming = true; break;
      case -3:
        report_unknown_input("RATES");
        naming = true;
        break;
      default:
        if (naming) {
          std::string token;
          const char* cursor = read.line_text.c_str();
          copy_token_string(token, cursor);
          const char* name = string_intern(token);
          int index;
          rate_record* rate = find_rate(name, index);
          if (rate == nullptr) {
            index = static_cast<int>(tables.rate_table.size());
            rate = &tables.rate_table.emplace_back();
            tables.rate_index_cache[name] = index;
          }
          renew_program(*this, *rate, name);
          current = index;
          naming = false;
        } else if (current < 0) {
          report_error("No rate name has been defined.");
          ++read.input_error_count;
        } else {
          tables.rate_table[current].program += ";" + read.line_as_read;
        }
        break;
    }
  }
  tables.rate_index_cache.clear();
  return option == -1 ? end_of_input : keyword_line;
}

int Kestrim::read_user_print_block() {
  bool first_line = true;  // the next data line starts a new program
  int option;
  const char* next_char = nullptr;
  while ((option = get_option(program_options, start_end_count, next_char)) != -1 &&
         option != -2) {
    if (option == -4) {
      if (first_line)
        renew_program(*this, user_print_program,
                      string_intern("user defined Basic print routine"));
      user_print_program.program += ";" + read.line_as_read;
      first_line = false;
      continue;
    }
    if (option == -3) report_unknown_input("USER_PRINT");
    first_line = true;
  }
  return option == -1 ? end_of_input : keyword_line;
}

int Kestrim::read_user_punch_block() {
  UserPunch punch(1, io);
  if (!punch.read_number_description_text(read.line_text)) {
    report_error("Reading number range for " + keyword_name(KEY_USER_PUNCH) + ".");
    ++read.input_error_count;
  }
  punch.rate = OwnedRateProgram(new rate_record(), RateProgramRelease{this});
  renew_program(*this, *punch.rate, string_intern("user defined Basic punch routine"));

  bool first_line = true;
  int option;
  const char* next_char = nullptr;
  while ((option = get_option(program_options, punch_option_count, next_char)) != -1 &&
         option != -2) {
    switch (option) {
      case -4:
        if (first_line) punch.rate->program.clear();
        punch.rate->program += ";" + read.line_as_read;
        first_line = false;
        continue;
      case 2:
      case 3: {
        std::istringstream words(next_char);
        std::string word;
        while (words >> word) punch.headings.push_back(word);
        break;
      }
      case -3: report_unknown_input("USER_PUNCH"); break;
      default: break;
    }
    first_line = true;
  }
  const int number = punch.n_user;
  user_punch_map.erase(number);
  user_punch_map.emplace(number, std::move(punch));
  return option == -1 ? end_of_input : keyword_line;
}

}  // namespace kestrim
