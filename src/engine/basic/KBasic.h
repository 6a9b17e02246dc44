// The engine's BASIC interpreter: line-numbered programs for kinetic rates,
// user print and user punch blocks and calculated values.
//
// A program is compiled once into a BasicProgram (its lines, its variables
// and its control stack), which belongs to the program's definition; every
// evaluation runs the command text "run" on it, and "new; quit" releases
// it. The interpreter itself keeps no program between calls. Names are
// resolved when a line is tokenized, so execution never searches the
// variable list.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "engine/base/KSTR_io.h"
#include "engine/base/records.h"

namespace kestrim {

class Kestrim;
struct BasicVariable;
class BasicSyntax;

// Thrown for an error or a STOP of a program; it never leaves the
// interpreter. The reason is the interpreter's escape code.
class KBasicStop : public std::exception {
 public:
  const char* what() const noexcept override { return "BASIC stop"; }
};

// One token of a line; a token list ends with a token of kind basic_end.
struct BasicToken {
  int kind = -1;
  double number = 0.0;                // number literal
  std::string text;                   // string literal, REM text; a word as written
  BasicVariable* variable = nullptr;  // name
  char character = 0;                 // bad character
};

// One program line.
struct BasicLine {
  std::uint32_t number = 0;
  std::vector<BasicToken> tokens;  // ends with a basic_end token
  std::string text;                // the source after the number
};

// One variable: a number or a text (name ending in "$"), a scalar or an
// array of one to four dimensions (indices 0 to extent - 1).
struct BasicVariable {
  std::string name;  // lower case, at most 20 characters
  bool is_string = false;
  int dimension_count = 0;
  int extents[4] = {0, 0, 0, 0};
  std::vector<double> numbers;     // a numeric array's elements
  std::vector<std::string> texts;  // a string array's elements
  double number = 0.0;             // scalar
  std::string text;                // scalar text
};

// An open FOR, WHILE or GOSUB. The home is where execution continues when
// the loop repeats or the subroutine returns; a null home line stands for
// the command line being executed.
struct BasicLoopRecord {
  enum Kind { for_loop = 0, while_loop = 1, gosub_call = 2 };
  int kind = for_loop;
  BasicLine* home_line = nullptr;
  const BasicToken* home_token = nullptr;
  BasicVariable* variable = nullptr;  // FOR: the control variable
  long element = -1;                  // its array element, -1 for the scalar
  double limit = 0.0;
  double step = 0.0;
};

// The open loops and calls of a program, newest last, with the number of
// its GOSUB records kept up to date as records come and go, so that the
// depth of the calls is known without looking through the stack.
class BasicControlStack {
 public:
  void push_back(const BasicLoopRecord& record) {
    records_.push_back(record);
    if (record.kind == BasicLoopRecord::gosub_call) ++calls_;
  }
  void pop_back() {
    if (records_.back().kind == BasicLoopRecord::gosub_call) --calls_;
    records_.pop_back();
  }
  const BasicLoopRecord& back() const { return records_.back(); }
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  std::size_t call_count() const { return calls_; }
  void clear() {
    records_.clear();
    calls_ = 0;
  }
  template <class Predicate>
  void erase_if(Predicate predicate) {
    std::erase_if(records_, predicate);
    calls_ = 0;
    for (const BasicLoopRecord& record : records_)
      if (record.kind == BasicLoopRecord::gosub_call) ++calls_;
  }
  std::vector<BasicLoopRecord>::const_iterator begin() const { return records_.begin(); }
  std::vector<BasicLoopRecord>::const_iterator end() const { return records_.end(); }

 private:
  std::vector<BasicLoopRecord> records_;
  std::size_t calls_ = 0;
};

// A compiled program: lines ascending by number, every variable met so far,
// and the open loops and calls. Records refer to lines and variables by
// pointer; both stay where they are until the program removes them.
struct BasicProgram {
  std::map<std::uint32_t, BasicLine> lines;
  std::vector<std::unique_ptr<BasicVariable>> variables;
  BasicControlStack stack;
};

// Whether a compiled program reads the simulation clock, which moves while
// the chemistry stays as it is: SIM_TIME and TOTAL_TIME, and, since they may
// read it, the host program (CALLBACK) and other programs (CALC_VALUE).
bool program_reads_clock(const BasicProgram& program);
// Whether a compiled program reads or writes values kept between its runs
// (GET, PUT), so that two runs at one state may give different results.
bool program_keeps_values(const BasicProgram& program);

// The result of an expression: a number or a text.
struct BasicValue {
  bool is_string = false;
  double number = 0.0;
  std::string text;

  static BasicValue of(double x) {
    BasicValue v;
    v.number = x;
    return v;
  }
  static BasicValue of(std::string s) {
    BasicValue v;
    v.is_string = true;
    v.text = std::move(s);
    return v;
  }
};

// The position of the statement executor.
struct TokenCursor {
  bool line_changed = false;
  bool continue_line = false;
  const BasicToken* token = nullptr;
};

// A variable slot: the variable and the element addressed (-1: the scalar).
// Resolved again when it is written, so that the slot stays valid whatever
// the expression on the right did to the variable.
struct BasicSlot {
  BasicVariable* variable = nullptr;
  long element = -1;
};

class KBasic : public KSTR_base {
 public:
  KBasic(Kestrim& engine, KSTR_io* io);
  ~KBasic() override = default;
  KBasic(const KBasic&) = delete;
  KBasic& operator=(const KBasic&) = delete;

  // What stopped a program: the error and the program line it stopped in
  // (line 0 and no text when it stopped in no program line).
  struct Failure {
    std::string error;
    std::uint32_t line = 0;
    std::string text;
    // Of check_statements and unset_names: the segment of the program text
    // the fault is in, counted from 0 (the text is cut at ";" and at line
    // ends, as compile cuts it).
    std::size_t segment = 0;
  };

  // Compiles text into program (emptied first): numbered lines are stored,
  // unnumbered segments execute at once. Returns the escape code, 0 on
  // success. The program holds whatever was stored, also after a failure.
  // With hold_errors the interpreter writes no message of the stop: the
  // caller reports failure() as one message of its own.
  int compile(const std::string& text, BasicProgram& program, bool hold_errors = false);
  // Executes the command text ("run", "new; quit") on program. Returns the
  // escape code. Afterwards no variable keeps a value. hold_errors as for
  // compile.
  int run(const std::string& commands, BasicProgram& program, bool hold_errors = false);
  // The stop of the last compile or run with errors held.
  const Failure& failure() const { return failure_; }

  // The lines of a program text that no run takes as written, found
  // without running it:
  // - a line without a usable line number (none, 0, a negative one or one
  //   above 4294967295), which compile would execute as a command instead
  //   of storing it (line 0 and the line as written in the failure);
  // - a numbered line that is not whole as the grammar of the statements
  //   and expressions takes it (both branches of an IF walked, nothing
  //   computed or jumped to): most often a word after a complete statement
  //   ("SAVE 2 1e-6 * TIME", "GOTO 20 30", "WEND 5"), a misspelt statement
  //   word read as a variable ("SAVEE moles"), a variable named like a
  //   function ("10 sr = SR(...)"), a parenthesis or quote left open, or a
  //   DIM whose written extents make an array beyond max_array_elements;
  // - a line that names, by its number, a line the program does not have
  //   (GOTO, GOSUB, ON, THEN, ELSE, RESTORE, RUN).
  // One failure per such line: its first fault, naming the word met.
  std::vector<Failure> check_statements(const std::string& text);
  // The names a program text reads that none of its statements sets (an
  // assignment, FOR, DIM, READ or INPUT, or a function that stores into a
  // variable given to it, such as SYS): each reads as 0 (an empty text), as
  // does every element of an array never set. One entry per name, in the
  // order first read: the name as written there, that line and its text.
  // Names are told apart from the words of the interpreter as the
  // tokenizer tells them, so a misspelt function (EXPP(0)) is such a name.
  std::vector<Failure> unset_names(const std::string& text);

  // Escape codes of the stops.
  static constexpr int escape_error = 42;
  static constexpr int escape_break = -20;
  static constexpr int escape_file = -10;

  // Limits that end a program that would not end by itself: the depth of
  // open GOSUB calls, and the statements one compile or run executes. Both
  // are far beyond what an honest program needs; meeting one is an error of
  // the line being executed.
  static constexpr std::size_t max_gosub_depth = 10000;
  static constexpr long long max_statements = 10000000;
  // The deepest nesting in expressions: every parenthesis, sign, NOT and
  // function is a level inside the factor that holds it, counted over every
  // program the engine is running at once (calculated values called from a
  // program included). The evaluator recurses once per level, and a worker
  // thread's stack must hold all of them.
  static constexpr int max_expression_depth = 256;
  // The most elements an array may have, and the longest text a program may
  // make (PAD, joined texts): beyond them the program stops with an error
  // of its line, before it takes the memory.
  static constexpr long long max_array_elements = 10000000;
  static constexpr std::size_t max_text_length = 1000000;
  // The line numbers a program line may take.
  static constexpr std::uint64_t largest_line_number = UINT32_MAX;

  int escape_code() const { return escape_code_; }

  // The end token that a cleared cursor points at.
  static const BasicToken* no_token();

 private:
  // Program model, compile and run.
  void execute_commands(const std::string& text);
  void run_statements();
  void store_line(std::vector<BasicToken>& tokens);
  BasicLine* line_by_number(long n);
  BasicLine* next_line(const BasicLine* line);
  BasicLine* first_line();
  void clear_variable_values();
  void clear_variable(BasicVariable& variable);
  void forget_positions();
  void report_stop();
  // Opens a GOSUB record returning to the cursor; an error beyond the
  // deepest nesting allowed.
  void push_gosub();

  // Errors.
  friend class BasicSyntax;
  // The first fault of a line's grammar (see check_statements); empty for
  // none.
  std::string syntax_fault(const std::vector<BasicToken>& tokens) const;
  // A token as it was written ("1e-6", "SAVEE", "\"Ca\""), as messages name it.
  std::string written(const BasicToken& token) const;
  // The error of a token left after the statement begun by the word of
  // kind statement (a name or LET: an assignment), naming both.
  std::string extra_information(const BasicToken& word, int statement) const;
  // Raises that error when a token other than the statement's end is at
  // the cursor; the statements that jump call it before they do, since a
  // jump leaves the rest of the statement unseen.
  void end_of_statement();
  // Tokens that end a statement: the line's end, ":" and ELSE.
  static bool ends_statement(int kind);
  // Tokens a statement may begin with.
  static bool statement_word(int kind);
  // Why a statement cannot begin with the token at start: empty when it
  // can, else the reason, naming the word (a reserved name written as a
  // variable, or a word that is no statement).
  std::string statement_fault(const BasicToken* start) const;
  // A reserved name written as a variable, as written ("totmol is a
  // reserved name ...").
  std::string reserved_fault(const BasicToken& word) const;
  // The first variable of the list of DIM, READ or INPUT (the statement's
  // word at start) that is a reserved name: its fault, empty for none.
  std::string target_list_fault(const BasicToken* start) const;
  // The error of a DIM beyond max_array_elements, naming the array, and of
  // a text beyond max_text_length.
  static std::string array_size_fault(const std::string& name);
  static std::string text_length_fault();
  // The text of a token as the listing writes it.
  std::string token_text(const BasicToken& token) const;
  [[noreturn]] void raise_error(int code);
  [[noreturn]] void raise_message(const std::string& text);
  [[noreturn]] void io_error(int status);
  [[noreturn]] void syntax_error(const std::string& detail);
  [[noreturn]] void type_mismatch_error(const std::string& detail);
  [[noreturn]] void subscript_error();
  std::string command_location() const;

  // Tokenizer and listing form.
  void tokenize(const std::string& text, std::vector<BasicToken>& tokens);
  void tokenize_command(std::vector<BasicToken>& tokens);
  BasicVariable* find_or_add_variable(const std::string& name);
  void expect_token(int kind);
  void write_line_text(const std::vector<BasicToken>& tokens);

  // Statements.
  void execute_statement(int kind);
  bool at_statement_end() const;
  void skip_statement();
  void jump_to(BasicLine* line);
  void statement_let();
  void statement_if();
  void statement_goto();
  void statement_on();
  void statement_gosub();
  void statement_return();
  void statement_for();
  void statement_next();
  void statement_while();
  void statement_wend();
  void statement_dim();
  void statement_erase();
  void statement_read();
  void statement_restore();
  void statement_print();
  void statement_punch();
  void statement_save();
  void statement_put();
  void statement_change_por();
  void statement_change_surf();
  void statement_list();
  void statement_del();
  void statement_renum();
  void statement_new();
  void statement_run();
  void statement_load(bool merge);
  void load_file(const std::string& name, bool merge);
  // The kind of the next token of the program, stepping past it; the error
  // missing is raised when the program ends first.
  int take_token_kind(BasicLine* opening_line, const char* missing);
  // Steps past a "," or ";" of an item list; false at any other token.
  bool skip_separator();
  // After an item of PRINT, PUNCH or SAVE: a separator or the statement's
  // end, else the error of a token left over.
  void item_end();
  void skip_to_next(BasicVariable* variable, BasicLine* for_line);
  void skip_to_wend(BasicLine* while_line);
  bool read_line_range(std::uint32_t& low, std::uint32_t& high);
  void new_program();

  // Expressions and variables.
  // One level of factor nesting while it lives; an error beyond the deepest
  // nesting allowed.
  class NestingLevel {
   public:
    explicit NestingLevel(KBasic& basic);
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

   private:
    int& depth_;
  };
  BasicValue eval_expression();
  BasicValue eval_and();
  BasicValue eval_relation();
  BasicValue eval_sum();
  BasicValue eval_term();
  BasicValue eval_power();
  BasicValue eval_factor();
  // The number or the text of a value; a value of the other type is a type
  // mismatch.
  double number_of(const BasicValue& value);
  std::string text_of(BasicValue&& value);
  // Stores a value in the variable of a slot, of the variable's type.
  void store_value(const BasicSlot& slot, BasicValue&& value);
  double numeric_expression();
  double numeric_factor();
  long integer_expression();
  long integer_factor();
  std::string string_expression();
  std::string string_factor();
  BasicSlot lookup_variable();
  void skip_subscript();
  double& number_at(const BasicSlot& slot);
  std::string& text_at(const BasicSlot& slot);
  BasicValue variable_value(const BasicSlot& slot);
  std::string format_number(double x) const;
  bool high_precision() const;
  std::string saved_value_key();
  BasicValue general_function(int kind);
  BasicValue engine_function(int kind);
  double power(double base, double exponent);
  long to_integer(double x);
  int to_int32(double x);

  // Helpers of the engine functions.
  std::string name_argument();
  BasicVariable* result_variable(bool want_string, const std::string& detail);
  void fill_number_array(BasicVariable& variable, const std::vector<double>& values);
  void fill_text_array(BasicVariable& variable, const std::vector<std::string>& values);
  BasicValue formula_function(int kind);
  // "(" name [, name] ")"; true when the second name is given.
  bool name_and_optional_name(std::string& first, std::string& second);
  BasicValue system_function();
  BasicValue edl_species_function();

  Kestrim& engine_;
  BasicProgram* program_ = nullptr;
  std::string command_;
  std::vector<BasicToken> command_tokens_;
  // Tokens of commands without a line number, by their text (see
  // tokenize_command).
  static constexpr std::size_t command_memo_limit = 8;
  std::vector<std::pair<std::string, std::vector<BasicToken>>> command_memo_;
  // Errors of a stop are kept in failure_ instead of written.
  bool hold_errors_ = false;
  Failure failure_;
  // The tokenizer writes nothing (a program checked, not compiled).
  bool quiet_tokenize_ = false;
  // What the last tokenize found wrong with its line as a whole (a quote or
  // a parenthesis left open); empty for nothing.
  std::string tokenize_problem_;
  std::uint32_t parse_line_number_ = 0;
  BasicLine* current_line_ = nullptr;
  BasicLine* data_line_ = nullptr;
  const BasicToken* data_token_ = nullptr;
  const BasicToken* statement_start_ = nullptr;
  TokenCursor cursor_;
  bool exit_flag_ = false;
  long long statements_run_ = 0;  // statements of the current compile or run
  int escape_code_ = 0;
  int file_status_ = 0;
  bool punch_tab_ = true;
  bool suppress_output_ = false;
};

}  // namespace kestrim
