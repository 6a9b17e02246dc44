// Readers of the blocks that carry BASIC programs: RATES, USER_PRINT and
// USER_PUNCH. They collect program text and headings only; the interpreter
// compiles a program before its first run. Each program line is kept as ";"
// followed by the line as read.

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// "start" and "end" bracket the program lines of a rate; in USER_PRINT and
// USER_PUNCH, where every data line is program text, they only mark where a
// new program begins.
enum class program_line_action { start, end, heading };

struct program_block_option {
  const char* name;
  program_line_action action;
};

// Options in their list order, which decides abbreviations.
constexpr program_block_option rate_program_options[] = {
    {"start", program_line_action::start},
    {"end", program_line_action::end},
};

constexpr program_block_option user_punch_options[] = {
    {"start", program_line_action::start},
    {"end", program_line_action::end},
    {"heading", program_line_action::heading},
    {"headings", program_line_action::heading},
};

constexpr auto rate_program_option_names = option_name_array(rate_program_options);
constexpr auto user_punch_option_names = option_name_array(user_punch_options);

// The option of the next line: its index in the names, or get_option's codes
// (-1 end of input, -2 keyword, -3 unknown option, -4 data line).
template <std::size_t N>
int next_program_option(Kestrim& engine, const std::array<const char*, N>& names,
                        const char*& next_char) {
  return engine.get_option(names.data(), static_cast<int>(N), next_char);
}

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
  std::vector<int> defined;  // the rates of this block, in their order
  std::map<int, program_sites> sites;  // where the lines of each were read
  int option;
  const char* next_char = nullptr;
  while ((option = next_program_option(*this, rate_program_option_names, next_char)) != -1 &&
         option != -2) {
    if (option == -3) {
      report_unknown_input("RATES", option);
      naming = true;
      continue;
    }
    if (option >= 0) {
      naming = rate_program_options[option].action == program_line_action::end;
      continue;
    }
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
      if (std::find(defined.begin(), defined.end(), index) == defined.end())
        defined.push_back(index);
      naming = false;
    } else if (current < 0) {
      input_fault("RATES: No rate name has been defined before this program line.", true);
    } else {
      append_program_line(tables.rate_table[current].program, sites[current]);
    }
  }
  tables.rate_index_cache.clear();
  // A line no run takes as written is named now, not at the first step.
  for (int index : defined) {
    const rate_record& rate = tables.rate_table[static_cast<std::size_t>(index)];
    check_program("Rate " + std::string(rate.name), rate.program, sites[index]);
  }
  return option == -1 ? end_of_input : keyword_line;
}

int Kestrim::read_user_print_block() {
  bool first_line = true;  // the next data line starts a new program
  bool defined = false;
  program_sites sites;
  int option;
  const char* next_char = nullptr;
  while ((option = next_program_option(*this, rate_program_option_names, next_char)) != -1 &&
         option != -2) {
    if (option == -4) {
      if (first_line)
        renew_program(*this, user_print_program,
                      string_intern("user defined Basic print routine"));
      append_program_line(user_print_program.program, sites);
      first_line = false;
      defined = true;
      continue;
    }
    if (option == -3) report_unknown_input("USER_PRINT", option);
    first_line = true;
  }
  if (defined) check_program("USER_PRINT", user_print_program.program, sites);
  return option == -1 ? end_of_input : keyword_line;
}

int Kestrim::read_user_punch_block() {
  UserPunch punch(1, io);
  if (!punch.read_number_description_text(read.line_text)) {
    input_fault("Reading number range for " + keyword_name(KEY_USER_PUNCH) + ".", false);
  }
  punch.rate = OwnedRateProgram(new rate_record(), RateProgramRelease{this});
  renew_program(*this, *punch.rate, string_intern("user defined Basic punch routine"));

  bool first_line = true;
  program_sites sites;
  int option;
  const char* next_char = nullptr;
  while ((option = next_program_option(*this, user_punch_option_names, next_char)) != -1 &&
         option != -2) {
    if (option == -4) {
      if (first_line) punch.rate->program.clear();
      append_program_line(punch.rate->program, sites);
      first_line = false;
      continue;
    }
    if (option == -3) report_unknown_input("USER_PUNCH", option);
    if (option >= 0 && user_punch_options[option].action == program_line_action::heading) {
      std::istringstream words(next_char);
      std::string word;
      while (words >> word) punch.headings.push_back(word);
    }
    first_line = true;
  }
  const int number = punch.n_user;
  if (!punch.rate->program.empty())
    check_program("USER_PUNCH " + std::to_string(number), punch.rate->program, sites);
  user_punch_map.erase(number);
  user_punch_map.emplace(number, std::move(punch));
  return option == -1 ? end_of_input : keyword_line;
}

}  // namespace kestrim
