// The interpreter's program model: compile and run of a text, storing of
// program lines, the execution loop over statements and lines, and the
// error conventions.

#include <cctype>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"
#include "engine/basic/flag_scope.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

// Compiles and runs BASIC texts. execute_commands cuts a text into segments; store_line files a
// numbered one in the program's ordered lines, and run_statements executes an unnumbered one at
// once, going on through program lines while current_line_ is set. Errors set escape_code_ and
// throw KBasicStop, which ends the current segment but not the text. compile empties the program
// first, while run keeps its lines and resets the variables afterwards. Both put the interpreter's
// shared state aside in a CallScope, so one call can run inside another.
void BasicProgramDelete::operator()(BasicProgram* program) const noexcept { delete program; }

// Looks at the stored tokens, not at execution, so a mention in a line that is never reached
// counts too.
bool program_reads_clock(const BasicProgram& program) {
  for (const auto& [number, line] : program.lines)
    for (const BasicToken& token : line.tokens)
      switch (token.kind) {
        case basic_sim_time:
        case basic_total_time:
        case basic_callback:
        case basic_calc_value: return true;
        default: break;
      }
  return false;
}

bool program_keeps_values(const BasicProgram& program) {
  for (const auto& [number, line] : program.lines)
    for (const BasicToken& token : line.tokens)
      if (token.kind == basic_get || token.kind == basic_put) return true;
  return false;
}

namespace {

// The token a cleared cursor points at.
const BasicToken end_token{};

// Keeps the interpreter's per-call state for one compile or run and puts
// back what an enclosing call had, also when a fatal engine stop passes.
class CallScope {
 public:
  // The saved copies are taken in the initializer list, before the body overwrites the same
  // variables through the references.
  CallScope(BasicProgram*& program, BasicProgram& target, BasicLine*& current,
            BasicLine*& data_line, const BasicToken*& data_token, TokenCursor& cursor,
            std::vector<BasicToken>& command_tokens)
      : program_(program),
        current_(current),
        data_line_(data_line),
        data_token_(data_token),
        cursor_(cursor),
        command_tokens_(command_tokens),
        saved_program_(program),
        saved_current_(current),
        saved_data_line_(data_line),
        saved_data_token_(data_token),
        saved_cursor_(cursor) {
    program = &target;
    current = nullptr;
    data_line = nullptr;
    data_token = nullptr;
    // The cursor is parked on a real end token, so code that reads its kind never meets a null
    // pointer.
    cursor = TokenCursor{false, false, &end_token};
    // The enclosing command's tokens are swapped out, not copied: a swap leaves the elements where
    // they are, so the saved cursor, which may point at one of them, is still valid when it is put
    // back.
    saved_tokens_.swap(command_tokens);
  }
  ~CallScope() {
    program_ = saved_program_;
    current_ = saved_current_;
    data_line_ = saved_data_line_;
    data_token_ = saved_data_token_;
    cursor_ = saved_cursor_;
    command_tokens_.swap(saved_tokens_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  BasicProgram*& program_;
  BasicLine*& current_;
  BasicLine*& data_line_;
  const BasicToken*& data_token_;
  TokenCursor& cursor_;
  std::vector<BasicToken>& command_tokens_;
  BasicProgram* saved_program_;
  BasicLine* saved_current_;
  BasicLine* saved_data_line_;
  const BasicToken* saved_data_token_;
  TokenCursor saved_cursor_;
  std::vector<BasicToken> saved_tokens_;
};

}  // namespace

KBasic::KBasic(Kestrim& engine, KSTR_io* io) : KSTR_base(io), engine_(engine) {}

// A cursor set to this token reads as the end of a line, which stops the statement loop.
const BasicToken* KBasic::no_token() { return &end_token; }

int KBasic::compile(const std::string& text, BasicProgram& program, bool hold_errors) {
  const FlagScope hold(hold_errors_, hold_errors);
  // An earlier held failure is dropped only when this call holds errors itself; otherwise an
  // enclosing caller's failure stays.
  if (hold_errors) failure_ = Failure();
  const std::string saved_command = std::move(command_);
  const long long saved_statements = statements_run_;
  CallScope scope(program_, program, current_line_, data_line_, data_token_, cursor_,
                  command_tokens_);
  // Each call counts its statements from 0 and puts the outer count back at the end, so a nested
  // program does not use up the limit of the one around it.
  statements_run_ = 0;
  escape_code_ = 0;
  file_status_ = 0;
  exit_flag_ = false;
  program.lines.clear();
  program.variables.clear();
  program.stack.clear();
  execute_commands(text);
  command_ = saved_command;
  statements_run_ = saved_statements;
  // Still 0 unless raise_error ran; a later error replaces the code of an earlier one.
  return escape_code_;
}

int KBasic::run(const std::string& commands, BasicProgram& program, bool hold_errors) {
  const FlagScope hold(hold_errors_, hold_errors);
  if (hold_errors) failure_ = Failure();
  const std::string saved_command = std::move(command_);
  const long long saved_statements = statements_run_;
  CallScope scope(program_, program, current_line_, data_line_, data_token_, cursor_,
                  command_tokens_);
  statements_run_ = 0;
  escape_code_ = 0;
  file_status_ = 0;
  exit_flag_ = false;
  execute_commands(commands);
  // Done after the run, so the next run of the same compiled program starts with zeros, empty
  // texts and no arrays.
  clear_variable_values();
  program.stack.clear();
  command_ = saved_command;
  statements_run_ = saved_statements;
  return escape_code_;
}

void KBasic::execute_commands(const std::string& text) {
  std::size_t position = 0;
  // Nothing but exit_flag_ ends this loop. Once the text is used up, each pass supplies "bye".
  while (!exit_flag_) {
    // The next segment ends at ";" or at a line end; after the text, "bye".
    if (position < text.size()) {
      // The text "10 x = 1; 20 PRINT x; run" gives three segments: two lines to store and one
      // command to execute.
      std::size_t end = text.find_first_of(";\n", position);
      if (end == std::string::npos) end = text.size();
      command_.assign(text, position, end - position);
      position = end + 1;
    } else {
      command_ = "bye";
      position = text.size() + 1;
    }
    command_tokens_.clear();
    try {
      store_line(command_tokens_);
    } catch (const KBasicStop&) {
      // raise_message has already written or held the message, so the segment is just dropped and
      // the next one is tried.
      command_tokens_.clear();
      continue;
    }
    // A numbered line was stored, or deleted, and there is nothing to execute.
    if (parse_line_number_ != 0) continue;
    current_line_ = nullptr;
    // Points into command_tokens_, which must therefore stay unchanged while the statements run.
    cursor_.token = command_tokens_.data();
    if (command_tokens_.front().kind != basic_end) run_statements();
    // Records and positions in the command line end with it.
    program_->stack.erase_if(
        [](const BasicLoopRecord& record) { return record.home_line == nullptr; });
    command_tokens_.clear();
  }
}

// Takes the segment in command_ apart. It returns with tokens filled for a direct command, or with
// tokens empty and the program changed for a numbered line; parse_line_number_ tells the caller
// which.
void KBasic::store_line(std::vector<BasicToken>& tokens) {
  for (char& c : command_)
    if (c == '\t' || c == '\r') c = ' ';
  std::size_t first = command_.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string::npos) {
    command_.clear();
  } else {
    std::size_t last = command_.find_last_not_of(" \t\n\r\v\f");
    command_ = command_.substr(first, last - first + 1);
  }

  // Leading digits are the line number.
  std::size_t digits = 0;
  unsigned long long number = 0;
  while (digits < command_.size() && std::isdigit(static_cast<unsigned char>(command_[digits]))) {
    number = number * 10 + static_cast<unsigned>(command_[digits] - '0');
    // Tested at every digit, so the sum cannot overflow however long the run of digits is.
    if (number > UINT32_MAX) {
      parse_line_number_ = 0;
      raise_message("Line number too large in \"" + command_ + "\"");
    }
    ++digits;
  }
  command_.erase(0, digits);
  parse_line_number_ = static_cast<std::uint32_t>(number);

  // No digits and the number 0 mean the same thing: the command is executed at once and not
  // stored.
  if (parse_line_number_ == 0) {
    tokenize_command(tokens);
    return;
  }
  // Comes before the old line is erased, so an error thrown while reading the new text leaves the
  // old line in place.
  tokenize(command_, tokens);

  BasicProgram& program = *program_;
  // The old line goes in any case, so a number with nothing behind it deletes that line.
  program.lines.erase(parse_line_number_);
  if (tokens.front().kind != basic_end) {
    BasicLine& line = program.lines[parse_line_number_];
    line.number = parse_line_number_;
    line.tokens.swap(tokens);
    // Kept for error messages; execution uses the tokens, which are not shortened.
    line.text = command_.substr(0, 4095);
  }
  tokens.clear();
  // Loop records and the data position may point into a line that was just replaced, so they are
  // forgotten after any change to the lines.
  program.stack.clear();
  data_line_ = nullptr;
  data_token_ = nullptr;
}

// The engine gives the same few commands ("run", "bye") at every run of
// a rate or calculated value: their tokens are kept. Only texts whose
// tokens name no variable are kept, since a variable token points into
// the program it was read for.
void KBasic::tokenize_command(std::vector<BasicToken>& tokens) {
  for (const auto& [text, kept] : command_memo_)
    if (text == command_) {
      tokens = kept;
      return;
    }
  tokenize(command_, tokens);
  // When the memo is full, new commands are simply tokenized each time; no entry makes room for
  // another.
  if (!tokenize_problem_.empty() || command_memo_.size() >= command_memo_limit) return;
  for (const BasicToken& token : tokens)
    if (token.variable != nullptr || token.kind == basic_bad_char) return;
  command_memo_.emplace_back(command_, tokens);
}

// The inner loop runs the statements of one line and the outer loop moves from line to line. A
// stop thrown by any statement ends both and is reported once.
void KBasic::run_statements() {
  try {
    for (;;) {
      do {
        // Cleared before each statement, because both flags are read after it to learn what that
        // statement did.
        cursor_.line_changed = false;
        cursor_.continue_line = false;
        while (cursor_.token->kind == basic_colon) ++cursor_.token;
        statement_start_ = cursor_.token;
        const int kind = cursor_.token->kind;
        if (kind == basic_end) break;
        if (++statements_run_ > max_statements) {
          exit_flag_ = true;  // nothing more of this compile or run executes
          raise_message("Program stopped after " + std::to_string(max_statements) +
                        " statements; it may never end.");
        }
        // The statement's code starts with the cursor behind its keyword.
        ++cursor_.token;
        try {
          execute_statement(kind);
        } catch (const std::bad_alloc&) {
          // Memory a statement asked for (an array, a text) is an error of
          // its line, not of the engine.
          raise_message("No memory for what the statement makes");
        } catch (const std::length_error&) {
          raise_message("No memory for what the statement makes");
        }
        if (!cursor_.continue_line) end_of_statement();
      } while (cursor_.token->kind != basic_end);

      // A direct command that did not set a current line is finished at the end of its own tokens.
      if (current_line_ == nullptr) break;
      // When a statement has chosen the line itself, advancing here would skip it.
      if (!cursor_.line_changed) {
        current_line_ = next_line(current_line_);
        if (current_line_ == nullptr) break;
      }
      cursor_.token = current_line_->tokens.data();
    }
  } catch (const KBasicStop&) {
    report_stop();
  }
}

void KBasic::report_stop() {
  // With errors held, nothing is written: the caller finds message, line number and line text in
  // failure_. raise_message has stored its text already, so only a break and a file error need one
  // made here.
  if (hold_errors_) {
    if (escape_code_ == escape_break)
      failure_.error = "STOP";
    else if (escape_code_ == escape_file)
      failure_.error = "I/O Error " + std::to_string(file_status_);
    if (current_line_ != nullptr) {
      failure_.line = current_line_->number;
      failure_.text = current_line_->text;
    }
    return;
  }
  if (escape_code_ == escape_break)
    engine_.report_warning("Break");
  else if (escape_code_ == escape_file)
    engine_.report_warning("I/O Error " + std::to_string(file_status_));
  if (current_line_ != nullptr)
    write_error(
        " in BASIC line\n " + std::to_string(current_line_->number) + " " + current_line_->text,
        false);
}

BasicLine* KBasic::line_by_number(long n) {
  // Tested before the cast, so a negative number cannot wrap round to an existing line.
  if (n >= 0 && n <= static_cast<long>(UINT32_MAX)) {
    auto found = program_->lines.find(static_cast<std::uint32_t>(n));
    if (found != program_->lines.end()) return &found->second;
  }
  raise_message("Undefined line " + std::to_string(n));
}

BasicLine* KBasic::next_line(const BasicLine* line) {
  auto found = program_->lines.upper_bound(line->number);
  return found == program_->lines.end() ? nullptr : &found->second;
}

BasicLine* KBasic::first_line() {
  return program_->lines.empty() ? nullptr : &program_->lines.begin()->second;
}

void KBasic::clear_variable(BasicVariable& variable) {
  variable.dimension_count = 0;
  // Swapping with an empty vector gives the memory back, which clear would not do.
  std::vector<double>().swap(variable.numbers);
  std::vector<std::string>().swap(variable.texts);
  variable.number = 0.0;
  variable.text.clear();
}

void KBasic::clear_variable_values() {
  for (auto& variable : program_->variables) {
    // Arrays lose their dimensions as well, so the next subscripted use creates them again; plain
    // variables only have their value reset.
    if (variable->dimension_count != 0) {
      clear_variable(*variable);
    } else {
      variable->number = 0.0;
      variable->text.clear();
    }
  }
}

void KBasic::forget_positions() {
  program_->stack.clear();
  data_line_ = nullptr;
  data_token_ = nullptr;
}

// ---------------------------------------------------------------------------
// Errors.

void KBasic::raise_error(int code) {
  // Set before the throw, since report_stop and the result of compile and run depend on it.
  escape_code_ = code;
  throw KBasicStop();
}

void KBasic::raise_message(const std::string& text) {
  if (hold_errors_)
    failure_.error = text;
  else
    write_error(text, false);
  raise_error(escape_error);
}

void KBasic::io_error(int status) {
  // No message is made here; report_stop builds it from the stored status.
  file_status_ = status;
  raise_error(escape_file);
}

std::string KBasic::command_location() const {
  // A held error of a program line is reported with the line.
  if (command_ == "run") return hold_errors_ ? std::string() : std::string(" in line: ");
  return " in line: " + command_;
}

void KBasic::syntax_error(const std::string& detail) {
  raise_message("Syntax_error " + detail + command_location());
}

void KBasic::type_mismatch_error(const std::string& detail) {
  raise_message("Type mismatch error" + detail + command_location());
}

void KBasic::subscript_error() { raise_message("Bad subscript"); }

}  // namespace kestrim
