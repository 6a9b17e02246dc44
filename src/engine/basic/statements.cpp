// The statements of the interpreter: assignment, flow of control, arrays,
// DATA, output to the printed and selected output, the values programs hand
// to the engine, and the editing commands of command texts.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"
#include "engine/basic/flag_scope.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// LOAD and MERGE store a file's lines in pieces of at most this length.
constexpr std::size_t file_piece_length = 255;

// The tokens a statement may begin with: those execute_statement takes.
bool begins_statement(int kind) {
  // A word taken by execute_statement but absent here would be reported by statement_fault as
  // beginning no statement, so both lists change together. INPUT is listed although
  // execute_statement refuses it: the refusal there has its own message.
  switch (kind) {
    case basic_name: case basic_let: case basic_if: case basic_else: case basic_goto:
    case basic_on: case basic_gosub: case basic_return: case basic_for: case basic_next:
    case basic_while: case basic_wend: case basic_end_statement: case basic_stop:
    case basic_rem: case basic_bye: case basic_dim: case basic_erase: case basic_data:
    case basic_read: case basic_restore: case basic_print: case basic_punch: case basic_save:
    case basic_put: case basic_change_por: case basic_change_surf: case basic_list:
    case basic_del: case basic_renum: case basic_new: case basic_run: case basic_load:
    case basic_merge: case basic_input: case basic_gotoxy: case basic_poke: return true;
    default: return false;
  }
}

// A word of the interpreter: an operator word, a function or a statement.
bool is_reserved_word(int kind) { return kind >= basic_and && kind <= basic_velocity_z; }

}  // namespace

// Prefers the word as the token recorded it and falls back on the text for its kind, so the
// message shows the program's own spelling where there is one.
std::string KBasic::reserved_fault(const BasicToken& word) const {
  return (word.text.empty() ? token_text(word) : word.text) +
         " is a reserved name (a word of the interpreter); a variable cannot take it";
}

// start is the statement's own word, and an empty result means no fault. For "DIM a(10), sr(5)"
// the item a passes, the comma outside parentheses starts a new item, and sr is then refused as a
// reserved word.
std::string KBasic::target_list_fault(const BasicToken* start) const {
  // The items of DIM, READ and INPUT: the first token of the statement's
  // list and each token after a separator outside parentheses.
  int depth = 0;
  bool item = true;
  // An ELSE ends the list only outside parentheses, while a ":" ends it at any depth. The end
  // token bounds the walk when a parenthesis is left open.
  for (const BasicToken* t = start + 1; t->kind != basic_end && t->kind != basic_colon &&
                                        (t->kind != basic_else || depth > 0);
       ++t) {
    // The test comes before item is cleared, and a separator sets item again at the end of the
    // step. So the flag holds for exactly the one token after the separator, and a reserved word
    // used inside a subscript, such as a function, is not refused.
    if (item && depth == 0 && is_reserved_word(t->kind)) return reserved_fault(*t);
    item = false;
    if (t->kind == basic_lparen) ++depth;
    if (t->kind == basic_rparen) --depth;
    if (depth == 0 && (t->kind == basic_comma || t->kind == basic_semicolon)) item = true;
  }
  return std::string();
}

// Gives the reason why the statement at start cannot begin as written, or an empty string. It
// looks only at the opening word and its variables; the rest of the grammar is not judged here.
// Reading start + 1 is within the list because a word is followed at least by the end token.
std::string KBasic::statement_fault(const BasicToken* start) const {
  // The variable of LET and FOR.
  if (start->kind == basic_let || start->kind == basic_for)
    return is_reserved_word((start + 1)->kind) ? reserved_fault(start[1]) : std::string();
  // The variables of DIM, READ and INPUT.
  if (start->kind == basic_dim || start->kind == basic_read || start->kind == basic_input)
    return target_list_fault(start);
  if (begins_statement(start->kind)) return std::string();
  if (is_reserved_word(start->kind)) {
    // Written as the variable of an assignment: "sr = ...", "sr(2) = ...".
    const BasicToken* after = start + 1;
    // Steps over a balanced subscript to see whether "=" follows it. In "sr(2) = 1" the depth goes
    // 1, then 0 at ")", and after moves on to "=". With an unclosed parenthesis after stops at the
    // end token, so the general message below is given instead.
    if (after->kind == basic_lparen)
      for (int depth = 0; after->kind != basic_end; ++after) {
        if (after->kind == basic_lparen) ++depth;
        if (after->kind == basic_rparen && --depth == 0) {
          ++after;
          break;
        }
      }
    if (after->kind == basic_eq) return reserved_fault(*start);
  }
  return token_text(*start) + " begins no statement";
}

namespace {

// Each line of a program text as compile sees it: the segments up to ";" or
// a line end. Calls line(segment, text) for every segment that is not
// blank, with its index among all segments and its text without the white
// space around it.
template <class Line>
void for_each_segment(const std::string& text, Line line) {
  // index also counts blank segments, so that a caller can relate it to the place in the text: "10
  // a=1;;20 b=2" calls line with 0 and 2. The loop runs while position equals the size too, which
  // gives empty text or a trailing separator one last blank segment, and end + 1 then ends it.
  std::size_t index = 0;
  for (std::size_t position = 0; position <= text.size(); ++index) {
    std::size_t end = text.find_first_of(";\n", position);
    if (end == std::string::npos) end = text.size();
    const std::string segment = text.substr(position, end - position);
    position = end + 1;
    const std::size_t first = segment.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::size_t last = segment.find_last_not_of(" \t\r");
    line(index, segment.substr(first, last - first + 1));
  }
}

// The line number of a segment as compile takes it (its leading digits) and
// the body after it. Returns empty when the number is one a program line
// may take (1 to KBasic::largest_line_number), else why not; compile would
// execute such a segment as a command, or refuse it.
std::string split_line_number(const std::string& segment, std::uint32_t& number,
                              std::string& body) {
  // The value stops growing once it is above the largest line number, so a long run of digits
  // cannot overflow it. The digits are still counted, because the message quotes the whole number
  // and body starts after them.
  std::size_t digits = 0;
  std::uint64_t value = 0;
  bool too_large = false;
  while (digits < segment.size() && std::isdigit(static_cast<unsigned char>(segment[digits]))) {
    if (!too_large) value = value * 10 + static_cast<unsigned>(segment[digits] - '0');
    too_large = too_large || value > KBasic::largest_line_number;
    ++digits;
  }
  number = 0;
  body = segment.substr(digits);
  std::string fault;
  if (digits == 0) {
    // A sign before digits: a negative number.
    std::size_t sign_end = 1;
    while (sign_end < segment.size() && std::isdigit(static_cast<unsigned char>(segment[sign_end])))
      ++sign_end;
    if (segment[0] == '-' && sign_end > 1)
      fault = "the line number " + segment.substr(0, sign_end) + " is below 1";
    else
      fault = "no line number";
  } else if (too_large) {
    fault = "the line number " + segment.substr(0, digits) + " is above " +
            std::to_string(KBasic::largest_line_number);
  } else if (value == 0) {
    fault = "the line number " + segment.substr(0, digits) + " is below 1";
  } else {
    // The only way out with an empty fault and a number other than 0. Callers rely on number 0 to
    // recognise a segment that is not a program line.
    number = static_cast<std::uint32_t>(value);
    return fault;
  }
  return fault + ": a line of a program begins with its number, from 1 to " +
         std::to_string(KBasic::largest_line_number);
}

// Each line of a program text as compile sees it: line(segment, number,
// body) for every segment that is not blank, with number 0 for a line
// without a usable number (a command of the compile).
template <class Line>
void for_each_program_line(const std::string& text, Line line) {
  // The fault text is dropped here; only the number matters. A segment without a usable number is
  // passed on whole, since its leading characters belong to the command.
  for_each_segment(text, [&](std::size_t segment, const std::string& written) {
    std::uint32_t number;
    std::string body;
    split_line_number(written, number, body);
    line(segment, number, number == 0 ? written : body);
  });
}

// The body of a line as a message shows it, from its first word.
std::string shown_body(const std::string& body) {
  const std::size_t shown = body.find_first_not_of(" \t");
  return shown == std::string::npos ? std::string() : body.substr(shown);
}

// Functions that store their results in variables given as arguments.
bool sets_arguments(int kind) {
  // unset_names uses this list to tell arguments that receive a value from arguments that are
  // read. A function that stores into its arguments but is not listed would have its result
  // variables reported as never set.
  switch (kind) {
    case basic_sys: case basic_edl_species: case basic_eq_frac: case basic_kinetics_formula:
    case basic_phase_formula: case basic_phase_formula_dollar: case basic_species_formula:
    case basic_species_formula_dollar: case basic_list_s_s: return true;
    default: return false;
  }
}

}  // namespace

// Checks a text without running it, in two passes. The first splits and tokenizes each segment and
// builds the final set of lines; the second tests jump targets, which needs the full set because a
// jump may go forward.
std::vector<KBasic::Failure> KBasic::check_statements(const std::string& text) {
  std::vector<Failure> faults;
  BasicProgram scratch;
  BasicProgram* const saved = program_;
  // Tokenizing works on the program that program_ points at, so a scratch program keeps the names
  // of the checked text out of the loaded one. The tokens kept in lines point at variables of
  // scratch and are of no use after the return.
  program_ = &scratch;
  const FlagScope quiet(quiet_tokenize_, true);
  // The lines as compile leaves them (a later line of a number replaces an
  // earlier one, a number alone removes it), those whose grammar is whole
  // with their tokens.
  struct Stored {
    std::size_t segment;
    std::string body;
    std::vector<BasicToken> tokens;
    bool whole;
  };
  std::map<std::uint32_t, Stored> lines;
  for_each_segment(text, [&](std::size_t segment, const std::string& written) {
    std::uint32_t number;
    std::string body;
    std::string fault = split_line_number(written, number, body);
    if (number == 0) {
      faults.push_back({std::move(fault), 0, written, segment});
      return;
    }
    std::vector<BasicToken> tokens;
    tokenize(body, tokens);
    // A problem met while tokenizing is the earlier cause, so it wins over what the grammar check
    // would say of the same tokens. A missing statement, tested next, replaces both.
    fault = tokenize_problem_.empty() ? syntax_fault(tokens) : tokenize_problem_;
    // A number alone removes the line of that number: in a program as
    // written, most often a value cut off by a ";" ("PRINT a; 5").
    if (tokens.front().kind == basic_end)
      fault = "no statement after the line number: a number alone removes line " +
              std::to_string(number) + " of the program";
    // A faulty line is reported and still stored below with whole false. Jumps to its number then
    // find it, so one bad line does not also produce an undefined line fault for each GOTO that
    // names it.
    if (!fault.empty()) faults.push_back({fault, number, shown_body(body), segment});
    // The token list is inspected before it is moved into the map. Erasing matters for the second
    // pass: after "20 PRINT a" and a later "20" alone, a GOTO 20 names no line.
    if (tokens.front().kind == basic_end)
      lines.erase(number);
    else
      lines[number] = Stored{segment, body, std::move(tokens), fault.empty()};
  });
  // Line numbers written after the words that jump to a line or name one:
  // each names a line of the program. Only a number alone is a line number
  // here: an expression ("GOTO 10 * k") is worked out when it runs.
  for (const auto& [number, line] : lines) {
    if (!line.whole) continue;
    const BasicToken* t = line.tokens.data();
    for (const BasicToken* word = t; word->kind != basic_end; ++word) {
      const int kind = word->kind;
      if (kind != basic_goto && kind != basic_gosub && kind != basic_restore &&
          kind != basic_run && kind != basic_then && kind != basic_else)
        continue;
      // GOTO and GOSUB of ON take a list of numbers.
      const bool list = kind == basic_goto || kind == basic_gosub;
      std::string fault;
      // Walks the numbers after the word. For "ON k GOTO 10, 20, 99" it checks 10, steps over the
      // comma to 20, then to 99, and stops at the first number without a line. After THEN, ELSE,
      // RUN and RESTORE one number is checked.
      for (const BasicToken* n = word + 1; n->kind == basic_number && fault.empty();) {
        const BasicToken* after = n + 1;
        if (!ends_statement(after->kind) && !(list && after->kind == basic_comma)) break;
        const double target = std::floor(n->number + 0.5);
        if (!(target >= 0.0 && target <= static_cast<double>(largest_line_number)) ||
            lines.count(static_cast<std::uint32_t>(target)) == 0)
          fault = written(*word) + " " + written(*n) + " names no line of the program (Undefined line " +
                  written(*n) + ")";
        if (!list || after->kind != basic_comma) break;
        n = after + 1;
      }
      // One fault per line is enough, so the walk over its words ends here. The text may be moved
      // because it is not used again.
      if (!fault.empty()) {
        faults.push_back({std::move(fault), number, shown_body(line.body), line.segment});
        break;
      }
    }
  }
  // The second pass works in order of line number, not of writing, so the faults are put back in
  // the order of the text. No two share a segment: the second pass looks only at lines in which
  // the first found nothing.
  std::sort(faults.begin(), faults.end(),
            [](const Failure& a, const Failure& b) { return a.segment < b.segment; });
  program_ = saved;
  return faults;
}

// Returns the names that are read somewhere and set nowhere, each with the first place that reads
// it. The two lists are compared only after the whole text, since jumps make the order of lines no
// guide: "10 PRINT a" followed by "20 a = 1" reports nothing.
std::vector<KBasic::Failure> KBasic::unset_names(const std::string& text) {
  BasicProgram scratch;
  BasicProgram* const saved = program_;
  program_ = &scratch;
  const FlagScope quiet(quiet_tokenize_, true);
  // Variables are compared by address, which works because all lines are tokenized into the same
  // scratch program. Repeated entries in this list do no harm, as it is only searched.
  std::vector<const BasicVariable*> set;
  // The names read, in the order first met, with where.
  std::vector<std::pair<const BasicVariable*, Failure>> read;
  for_each_program_line(text, [&](std::size_t segment, std::uint32_t number,
                                  const std::string& body) {
    std::vector<BasicToken> tokens;
    tokenize(body, tokens);
    bool at_start = true;
    // The statement's variables are the names at the start of its items
    // (DIM, READ, INPUT) or after its word (LET, FOR); ERASE and NEXT name
    // variables without reading them.
    int list_statement = 0;
    bool item = false;
    int depth = 0;
    // Depths at which the arguments of a function that sets them begin.
    std::vector<int> setting_calls;
    for (const BasicToken* t = tokens.data(); t->kind != basic_end; ++t) {
      const int kind = t->kind;
      // A ":" outside parentheses starts a new statement, so the state of the item list must be
      // dropped; otherwise the first name after "DIM a(3) :" would be handled as an item of DIM.
      if (kind == basic_colon && depth == 0) {
        at_start = true;
        list_statement = 0;
        item = false;
        continue;
      }
      if (at_start) {
        at_start = false;
        if (kind == basic_rem || kind == basic_data) {
          // A remark ends the line; DATA holds values, not names.
          if (kind == basic_rem) break;
          while ((t + 1)->kind != basic_end && (t + 1)->kind != basic_colon) ++t;
          continue;
        }
        // The name is consumed together with its word, so it is not counted as read when the walk
        // goes on. For "FOR i = 1 TO n" this sets i and leaves n to be found as a read name.
        if (kind == basic_let || kind == basic_for) {
          if ((t + 1)->kind == basic_name) set.push_back((++t)->variable);
          continue;
        }
        // A name that opens a statement is the target of an assignment. Only that token is taken:
        // in "a(i) = b" the names i and b are met later and count as read.
        if (kind == basic_name) {
          set.push_back(t->variable);
          continue;
        }
        if (kind == basic_dim || kind == basic_read || kind == basic_input ||
            kind == basic_erase || kind == basic_next) {
          list_statement = kind;
          item = true;
          continue;
        }
      }
      // After THEN or ELSE comes either a line number, which is no statement, or a new statement
      // whose first name is again a target. The list state ends here as it does at a ":".
      if (kind == basic_then || kind == basic_else) {
        at_start = (t + 1)->kind != basic_number;
        list_statement = 0;
        item = false;
        continue;
      }
      // Records the depth inside the parenthesis just opened. The matching ")" has the same depth
      // when it is tested, before the count goes down, which removes the entry; parentheses nested
      // in an argument have a greater depth and leave it alone.
      if (kind == basic_lparen) {
        ++depth;
        if (t != tokens.data() && sets_arguments((t - 1)->kind)) setting_calls.push_back(depth);
        continue;
      }
      if (kind == basic_rparen) {
        if (!setting_calls.empty() && setting_calls.back() == depth) setting_calls.pop_back();
        --depth;
        continue;
      }
      // Taken before item changes, so it describes the current token. In "READ a(i), b" the name a
      // is an item, i at depth 1 is read, and the comma at depth 0 makes b the next item.
      const bool item_start = item && depth == 0;
      if (depth == 0 && (kind == basic_comma || kind == basic_semicolon)) item = list_statement != 0;
      else if (depth == 0) item = false;
      if (kind != basic_name) continue;
      // DIM, READ and INPUT count as setting the variable. Names after ERASE and NEXT are passed
      // over, neither set nor read, so a variable that is only erased is still reported if it is
      // read elsewhere.
      if (item_start) {
        if (list_statement != basic_erase && list_statement != basic_next)
          set.push_back(t->variable);
        continue;
      }
      // A variable handed to a function that stores into it: an argument
      // of the call's own list that is a name alone.
      if (!setting_calls.empty() && setting_calls.back() == depth &&
          (t - 1)->kind == basic_comma &&
          ((t + 1)->kind == basic_comma || (t + 1)->kind == basic_rparen)) {
        set.push_back(t->variable);
        continue;
      }
      // Segments without a line number are commands: what they set is recorded above, but what
      // they read is not reported, since a failure needs the number of a program line.
      if (number == 0) continue;
      const bool known = std::any_of(read.begin(), read.end(),
                                     [t](const auto& entry) { return entry.first == t->variable; });
      if (!known)
        read.push_back({t->variable, Failure{t->text, number, shown_body(body), segment}});
    }
  });
  program_ = saved;
  std::vector<Failure> unset;
  for (auto& [variable, where] : read)
    if (std::find(set.begin(), set.end(), variable) == set.end()) unset.push_back(std::move(where));
  return unset;
}

// ELSE ends a statement because the branch after THEN stands on the same line: in "IF a THEN b = 1
// ELSE b = 2" the first assignment must stop before ELSE.
bool KBasic::ends_statement(int kind) {
  return kind == basic_end || kind == basic_colon || kind == basic_else;
}

bool KBasic::statement_word(int kind) { return begins_statement(kind); }

bool KBasic::at_statement_end() const { return ends_statement(cursor_.token->kind); }

// Rebuilds a token for use in messages. A string gets its quotes back, double ones unless the text
// itself contains a double quote, and then single ones.
std::string KBasic::written(const BasicToken& token) const {
  switch (token.kind) {
    case basic_string:
      return token.text.find('"') == std::string::npos ? "\"" + token.text + "\""
                                                       : "'" + token.text + "'";
    case basic_lparen: return "(";
    case basic_rparen: return ")";
    case basic_comma: return ",";
    case basic_ne: return "<>";
    case basic_le: return "<=";
    case basic_ge: return ">=";
    default: break;
  }
  if (!token.text.empty() && token.kind != basic_rem) return token.text;
  return token_text(token);
}

// word is the first token left over, and statement the kind of token it was left over from. THEN
// and ELSE are passed by statement_if when something follows an implied jump, so the message
// speaks of the line number and not of a statement.
std::string KBasic::extra_information(const BasicToken& word, int statement) const {
  BasicToken named;
  named.kind = statement;
  std::string what;
  if (statement == basic_name || statement == basic_let)
    what = "the assignment";
  else if (statement == basic_then || statement == basic_else)
    what = "the line number after " + token_text(named);
  else
    what = "the " + token_text(named) + " statement";
  std::string hint;
  // In the input of the engine a ";" ends the line: "," is the separator
  // to name.
  if (statement == basic_save || statement == basic_print || statement == basic_punch ||
      statement == basic_data || statement == basic_on)
    hint = " (\",\" separates its items)";
  return "Extra information on line: " + written(word) + " after the end of " + what + hint;
}

// Needs statement_start_ at the word of the running statement, as the message is worded after it.
// GOTO, GOSUB and RETURN call this before they move the cursor, because afterwards the leftover
// token could no longer be seen.
void KBasic::end_of_statement() {
  if (!at_statement_end()) raise_message(extra_information(*cursor_.token, statement_start_->kind));
}

void KBasic::skip_statement() {
  while (!at_statement_end()) ++cursor_.token;
}

// Leaves the cursor on an end token and not on the first token of the line: line_changed is what
// reports that current_line_ is to be started. line may be null, as when RUN finds a program
// without lines.
void KBasic::jump_to(BasicLine* line) {
  current_line_ = line;
  cursor_.token = no_token();
  cursor_.line_changed = true;
}

void KBasic::execute_statement(int kind) {
  switch (kind) {
    case basic_name:
      // An assignment without LET has no word to pass over: the name is its first token, so the
      // cursor goes back to it and both forms share statement_let.
      cursor_.token = statement_start_;
      statement_let();
      break;
    case basic_let: statement_let(); break;
    case basic_if: statement_if(); break;
    case basic_else:
      // The THEN branch ran: the rest of the line belongs to ELSE.
      while (cursor_.token->kind != basic_end) ++cursor_.token;
      break;
    case basic_goto: statement_goto(); break;
    case basic_on: statement_on(); break;
    case basic_gosub: statement_gosub(); break;
    case basic_return: statement_return(); break;
    case basic_for: statement_for(); break;
    case basic_next: statement_next(); break;
    case basic_while: statement_while(); break;
    case basic_wend: statement_wend(); break;
    case basic_end_statement:
      end_of_statement();
      // No current line and a cursor on an end token leave nothing to go on with, whatever lines
      // follow END.
      current_line_ = nullptr;
      cursor_.token = no_token();
      break;
    case basic_stop: raise_error(escape_break);
    case basic_rem: break;
    case basic_bye: exit_flag_ = true; break;
    case basic_dim: statement_dim(); break;
    case basic_erase: statement_erase(); break;
    // DATA does nothing when control reaches it. READ finds the items through its own position, so
    // DATA lines may stand before or after the statements that use them.
    case basic_data: skip_statement(); break;
    case basic_read: statement_read(); break;
    case basic_restore: statement_restore(); break;
    case basic_print: statement_print(); break;
    case basic_punch: statement_punch(); break;
    case basic_save: statement_save(); break;
    case basic_put: statement_put(); break;
    case basic_change_por: statement_change_por(); break;
    case basic_change_surf: statement_change_surf(); break;
    case basic_list: statement_list(); break;
    case basic_del: statement_del(); break;
    case basic_renum: statement_renum(); break;
    case basic_new: new_program(); break;
    case basic_run: statement_run(); break;
    case basic_load: statement_load(false); break;
    case basic_merge: statement_load(true); break;
    case basic_input: {
      // An error of the program, so that the caller names its line.
      const std::string reserved = target_list_fault(statement_start_);
      raise_message(reserved.empty() ? "Basic command INPUT is not a legal command in KESTRIM."
                                     : reserved);
    }
    case basic_gotoxy:
      numeric_expression();
      expect_token(basic_comma);
      numeric_expression();
      break;
    case basic_poke:
      // Process memory is not writable from a program: the values are read
      // and nothing else happens.
      integer_expression();
      expect_token(basic_comma);
      integer_expression();
      break;
    default:
      // For a running program the message explains the statement itself. For any other command the
      // text of the command is shown as it was given.
      raise_message("Illegal command in line: " +
                    (command_ == "run" ? statement_fault(statement_start_) : command_));
  }
}

void KBasic::statement_let() {
  if (is_reserved_word(cursor_.token->kind)) raise_message(reserved_fault(*cursor_.token));
  // The target, with its subscripts, is worked out before the right side is evaluated. The slot is
  // a variable and an element number, which store_value resolves when the value is ready.
  const BasicSlot slot = lookup_variable();
  expect_token(basic_eq);
  store_value(slot, eval_expression());
}

// ---------------------------------------------------------------------------
// Flow of control.

void KBasic::statement_if() {
  const double condition = numeric_expression();
  expect_token(basic_then);
  int branch = basic_then;
  if (condition == 0.0) {
    branch = basic_else;
    // Continue after the ELSE that pairs with this IF, or skip the line.
    int open = 0;
    // Each inner IF must meet its own ELSE first. For "IF a THEN IF b THEN x ELSE y ELSE z" with a
    // = 0, open goes 1 at the inner IF, 0 at the first ELSE and -1 at the second, so z runs. The
    // end token is not stepped over, which keeps the cursor inside the line.
    for (;;) {
      const int kind = cursor_.token->kind;
      if (kind == basic_end) break;
      ++cursor_.token;
      if (kind == basic_if) ++open;
      if (kind == basic_else && --open < 0) break;
    }
  }
  // What follows THEN or ELSE is a statement of the same line with no ":" before it, which
  // continue_line announces.
  cursor_.continue_line = true;
  // A bare number is a jump. The end is checked first, and since ELSE counts as an end, "THEN 100
  // ELSE 200" is accepted; branch only selects the wording of the message.
  if (cursor_.token->kind == basic_number) {
    const long target = to_integer(cursor_.token->number);
    ++cursor_.token;
    if (!at_statement_end()) raise_message(extra_information(*cursor_.token, branch));
    jump_to(line_by_number(target));
  }
}

void KBasic::statement_goto() {
  const long target = integer_expression();
  end_of_statement();
  jump_to(line_by_number(target));
}

void KBasic::statement_on() {
  const long n = integer_expression();
  if (cursor_.token->kind == basic_gosub) {
    // The record is made while the cursor is still on GOSUB. RETURN skips from there to the end of
    // the statement and so passes over the whole list of line numbers.
    push_gosub();
    ++cursor_.token;
  } else {
    expect_token(basic_goto);
  }
  if (n < 1) {
    skip_statement();
    return;
  }
  // Passes over the n - 1 entries before the wanted one. In "ON 2 GOTO 10, 20, 30" it takes 10 and
  // its comma, and 20 is read below. Skipped entries must be plain numbers, while the one taken
  // may be an expression. If n is larger than the list, no jump is made.
  for (long i = 1; i < n && !at_statement_end(); ++i) {
    expect_token(basic_number);
    if (!at_statement_end()) expect_token(basic_comma);
  }
  if (at_statement_end()) return;
  const long target = integer_expression();
  // The entries after the one taken are not read.
  if (cursor_.token->kind != basic_comma) end_of_statement();
  jump_to(line_by_number(target));
}

void KBasic::push_gosub() {
  auto& stack = program_->stack;
  // Bounds the growth of the stack, which a subroutine that calls itself without end would
  // otherwise fill. The test comes before the push, so at most max_gosub_depth calls are open.
  if (stack.call_count() >= max_gosub_depth)
    raise_message("GOSUB nested deeper than " + std::to_string(max_gosub_depth) +
                  " calls; the program may never return.");
  stack.push_back(BasicLoopRecord{BasicLoopRecord::gosub_call, current_line_, cursor_.token});
}

void KBasic::statement_gosub() {
  const long target = integer_expression();
  end_of_statement();
  // The cursor now stands at the end of the statement, so the record brings RETURN back to just
  // after the GOSUB. Pushing before the jump is essential, as jump_to overwrites both line and
  // token.
  push_gosub();
  jump_to(line_by_number(target));
}

void KBasic::statement_return() {
  end_of_statement();
  auto& stack = program_->stack;
  for (;;) {
    // Loops opened inside the subroutine and left unfinished lie above the call on the stack. They
    // are dropped until the call is found, so that a later NEXT or WEND cannot jump back into the
    // subroutine. The record is copied because pop_back destroys it.
    if (stack.empty()) raise_message("RETURN without GOSUB");
    const BasicLoopRecord record = stack.back();
    stack.pop_back();
    if (record.kind != BasicLoopRecord::gosub_call) continue;
    current_line_ = record.home_line;
    cursor_.token = record.home_token;
    skip_statement();
    return;
  }
}

void KBasic::statement_for() {
  if (is_reserved_word(cursor_.token->kind)) raise_message(reserved_fault(*cursor_.token));
  if (cursor_.token->kind != basic_name || cursor_.token->variable->is_string)
    syntax_error(": error in FOR command");
  const BasicSlot slot = lookup_variable();
  expect_token(basic_eq);
  // The variable gets its start value before the limit and step are evaluated, so "FOR i = 1 TO i
  // + 3" runs to 4. Limit and step are worked out once and kept in the loop record; later changes
  // to the variables they came from have no effect.
  number_at(slot) = numeric_expression();
  expect_token(basic_to);
  const double limit = numeric_expression();
  double step = 1.0;
  if (cursor_.token->kind == basic_step) {
    ++cursor_.token;
    step = numeric_expression();
  }
  end_of_statement();
  const double value = number_at(slot);
  // Decides before the first pass whether the body runs at all. "FOR i = 5 TO 1" has step 1 and
  // limit 1 < 5, so it is skipped; with STEP -1 neither side holds and it runs. A step of 0 runs
  // only when the start equals the limit.
  const bool skip = (step >= 0.0 && limit < value) || (step <= 0.0 && limit > value);
  if (!skip) {
    program_->stack.push_back(BasicLoopRecord{BasicLoopRecord::for_loop, current_line_,
                                              cursor_.token, slot.variable, slot.element, limit,
                                              step});
    return;
  }
  skip_to_next(slot.variable, current_line_);
}

int KBasic::take_token_kind(BasicLine* opening_line, const char* missing) {
  // Passes over line ends; past the last line the error is reported at the
  // line that opened the block.
  while (cursor_.token->kind == basic_end) {
    BasicLine* next = current_line_ != nullptr ? next_line(current_line_) : nullptr;
    if (next == nullptr) {
      current_line_ = opening_line;
      raise_message(missing);
    }
    current_line_ = next;
    cursor_.token = next->tokens.data();
  }
  return (cursor_.token++)->kind;
}

void KBasic::skip_to_next(BasicVariable* variable, BasicLine* for_line) {
  // One count for loops of this variable, one for all others; the NEXT
  // that makes either negative closes this loop.
  int others = 0;
  int same = 0;
  for (;;) {
    const int kind = take_token_kind(for_line, "FOR without NEXT");
    if (kind != basic_for && kind != basic_next) continue;
    // The cursor is already past FOR or NEXT, on the name if there is one. A NEXT without a name
    // counts with the others: after "FOR j" and "NEXT" that count is back at 0, and one more bare
    // NEXT makes it -1 and closes the skipped loop.
    const bool named = cursor_.token->kind == basic_name && cursor_.token->variable == variable;
    int& count = named ? same : others;
    count += kind == basic_for ? 1 : -1;
    if (count < 0) break;
  }
  // Moves past the variable name after NEXT, so execution goes on with the statement behind the
  // skipped loop.
  skip_statement();
}

void KBasic::statement_next() {
  BasicVariable* named = nullptr;
  if (cursor_.token->kind == basic_name) {
    named = cursor_.token->variable;
    ++cursor_.token;
  }
  end_of_statement();
  auto& stack = program_->stack;
  for (;;) {
    // A call record bars the way: a NEXT in a subroutine cannot close a loop of its caller. The
    // same check stops the search when a named loop is not on the stack.
    if (stack.empty() || stack.back().kind == BasicLoopRecord::gosub_call)
      raise_message("NEXT without FOR");
    const BasicLoopRecord record = stack.back();
    // Drops loops left by a jump before their own end. With loops i and j open, "NEXT i" discards
    // j and continues with i; a NEXT without a name takes the innermost FOR.
    if (record.kind == BasicLoopRecord::while_loop ||
        (named != nullptr && record.variable != named)) {
      stack.pop_back();
      continue;
    }
    // The step is added before the test, so after "FOR i = 1 TO 3" has finished i holds 4. The
    // element is found through the slot on each pass, which lets the body change the variable and
    // so the number of passes.
    double& value = number_at(BasicSlot{record.variable, record.element});
    value += record.step;
    bool repeat;
    if (record.step > 0.0)
      repeat = value <= record.limit;
    else if (record.step == 0.0)
      repeat = value == record.limit;
    else
      repeat = value >= record.limit;
    // On a repeat the record stays on the stack for the next NEXT. When the loop ends, the cursor
    // is left where it is, directly after this statement.
    if (repeat) {
      current_line_ = record.home_line;
      cursor_.token = record.home_token;
    } else {
      stack.pop_back();
    }
    return;
  }
}

void KBasic::statement_while() {
  // Pushed before the condition is read, so home_token points at the condition and WEND can
  // evaluate it again. If it is false at once, the record is taken off again after the body has
  // been skipped.
  program_->stack.push_back(
      BasicLoopRecord{BasicLoopRecord::while_loop, current_line_, cursor_.token});
  // A WHILE without a condition has no test of its own, here or at WEND, so it repeats until a
  // statement leaves the loop.
  if (at_statement_end()) return;
  const double condition = numeric_expression();
  end_of_statement();
  if (condition != 0.0) return;
  skip_to_wend(current_line_);
  program_->stack.pop_back();
  skip_statement();
}

void KBasic::skip_to_wend(BasicLine* while_line) {
  int open = 0;
  for (;;) {
    // Nested loops are balanced by counting: an inner WHILE raises open to 1, its WEND lowers it
    // to 0, and the next WEND makes it -1 and is the one wanted.
    const int kind = take_token_kind(while_line, "WHILE without WEND");
    if (kind == basic_while) ++open;
    if (kind == basic_wend && --open < 0) return;
  }
}

void KBasic::statement_wend() {
  // WEND takes nothing after it, like every statement that closes a loop.
  end_of_statement();
  auto& stack = program_->stack;
  for (;;) {
    // As with NEXT, the search stops at a call record, and FOR loops left open inside the WHILE
    // are dropped on the way down.
    if (stack.empty() || stack.back().kind == BasicLoopRecord::gosub_call)
      raise_message("WEND without WHILE");
    if (stack.back().kind == BasicLoopRecord::while_loop) break;
    stack.pop_back();
  }
  const BasicLoopRecord record = stack.back();
  // Evaluating the condition moves the cursor back to the WHILE, so the place after WEND is kept.
  // A true condition leaves the cursor behind it, at the start of the body, with the record still
  // on the stack; a false one restores this place and removes the record.
  BasicLine* after_line = current_line_;
  const BasicToken* after_token = cursor_.token;
  current_line_ = record.home_line;
  cursor_.token = record.home_token;
  if (at_statement_end() || numeric_expression() != 0.0) return;
  current_line_ = after_line;
  cursor_.token = after_token;
  stack.pop_back();
}

// ---------------------------------------------------------------------------
// Arrays and DATA.

void KBasic::statement_dim() {
  if (at_statement_end()) syntax_error(": error in DIM command");
  for (;;) {
    if (is_reserved_word(cursor_.token->kind)) raise_message(reserved_fault(*cursor_.token));
    if (cursor_.token->kind != basic_name) syntax_error(": error in DIM command");
    BasicVariable& variable = *cursor_.token->variable;
    ++cursor_.token;
    if (variable.dimension_count != 0) raise_message("Array already dimensioned before");
    expect_token(basic_lparen);
    int extents[4];
    int count = 0;
    long long size = 1;
    for (;;) {
      if (count == 4) subscript_error();
      // A subscript limit is rounded to the nearest whole number. The negated comparison below
      // refuses a NaN together with negative values.
      const double top = std::floor(numeric_expression() + 0.5);
      if (!(top >= 0.0)) subscript_error();
      // Compares by division so that the product is never formed when it is too large. With a
      // limit of 100, size 20 and a new extent of 6 give 100 / 6 = 16, and 20 > 16 is refused. The
      // first test keeps the cast in range.
      if (top >= static_cast<double>(max_array_elements) ||
          size > max_array_elements / (static_cast<long long>(top) + 1))
        raise_message(array_size_fault(variable.name));
      // Elements run from 0 to top, one more than the number written: DIM a(9, 4) gives extents 10
      // and 5 and a size of 50.
      const long long extent = static_cast<long long>(top) + 1;
      size *= extent;
      extents[count++] = static_cast<int>(extent);
      if (cursor_.token->kind != basic_comma) break;
      ++cursor_.token;
    }
    expect_token(basic_rparen);
    if (variable.is_string)
      variable.texts.assign(static_cast<std::size_t>(size), std::string());
    else
      variable.numbers.assign(static_cast<std::size_t>(size), 0.0);
    // The variable becomes an array only when its whole list has been read and storage exists, so
    // an error in the subscripts leaves it undimensioned.
    std::copy(extents, extents + count, variable.extents);
    variable.dimension_count = count;
    if (cursor_.token->kind != basic_comma) return;
    ++cursor_.token;
  }
}

std::string KBasic::array_size_fault(const std::string& name) {
  return "Array too large in DIM: " + name + " would hold more than " +
         std::to_string(max_array_elements) + " elements";
}

std::string KBasic::text_length_fault() {
  return "Text longer than " + std::to_string(max_text_length) + " characters";
}

void KBasic::statement_erase() {
  for (;;) {
    if (cursor_.token->kind != basic_name) syntax_error(": error in DIM command");
    clear_variable(*cursor_.token->variable);
    ++cursor_.token;
    if (cursor_.token->kind != basic_comma) return;
    ++cursor_.token;
  }
}

void KBasic::statement_read() {
  for (;;) {
    if (is_reserved_word(cursor_.token->kind)) raise_message(reserved_fault(*cursor_.token));
    // Each variable is looked up after the one before it has been stored. "READ n, a(n)" therefore
    // uses the new n as the subscript.
    const BasicSlot slot = lookup_variable();
    // The next item: after a "," at the saved position, or the first item
    // of the next DATA statement that has one.
    BasicLine* line = data_line_;
    const BasicToken* token = data_token_;
    // A null position means that reading starts at the first line. The saved token is otherwise
    // the one after the last item read: a "," if that DATA statement has more items, else its end.
    if (token == nullptr) {
      line = first_line();
      token = line != nullptr ? line->tokens.data() : no_token();
    }
    if (token->kind == basic_comma) {
      ++token;
    } else {
      for (;;) {
        while (token->kind == basic_end) {
          line = line != nullptr ? next_line(line) : nullptr;
          if (line == nullptr) raise_message("Out of Data");
          token = line->tokens.data();
        }
        // Searches token by token, not line by line, because DATA may follow a ":" in the middle
        // of a line. A DATA without items is passed over.
        const int kind = token->kind;
        ++token;
        if (kind == basic_data && token->kind != basic_end && token->kind != basic_colon &&
            token->kind != basic_else)
          break;
      }
    }
    // Items are expressions, so the cursor is lent to the DATA statement while one is evaluated.
    // It returns to the READ statement before the value is stored, and the place reached becomes
    // the new reading position.
    const BasicToken* resume = cursor_.token;
    cursor_.token = token;
    BasicValue item = eval_expression();
    // The next item of the DATA statement follows a ","; a word left over
    // is an error of the DATA line.
    if (!at_statement_end() && cursor_.token->kind != basic_comma) {
      if (line != nullptr) current_line_ = line;
      raise_message(extra_information(*cursor_.token, basic_data));
    }
    data_line_ = line;
    data_token_ = cursor_.token;
    cursor_.token = resume;
    store_value(slot, std::move(item));
    if (cursor_.token->kind != basic_comma) return;
    ++cursor_.token;
  }
}

void KBasic::statement_restore() {
  if (at_statement_end()) {
    data_line_ = nullptr;
    data_token_ = nullptr;
    return;
  }
  BasicLine* line = line_by_number(integer_expression());
  // The named line need not contain DATA: the next READ searches onward from its first token.
  data_line_ = line;
  data_token_ = line->tokens.data();
}

// ---------------------------------------------------------------------------
// Output and values for the engine.

bool KBasic::skip_separator() {
  const int kind = cursor_.token->kind;
  if (kind != basic_comma && kind != basic_semicolon) return false;
  ++cursor_.token;
  return true;
}

void KBasic::item_end() {
  // Requires a separator or the end of the statement after an item, so that two expressions side
  // by side are reported and not taken as two items. The separator itself is left for
  // skip_separator.
  const int kind = cursor_.token->kind;
  if (kind != basic_comma && kind != basic_semicolon) end_of_statement();
}

void KBasic::statement_print() {
  bool open_end = false;  // the statement ends in "," or ";"
  while (!at_statement_end()) {
    if (skip_separator()) {
      open_end = true;
      continue;
    }
    open_end = false;
    BasicValue item = eval_expression();
    item_end();
    if (item.is_string) {
      // suppress_output_ holds back text items only; numbers are written in any case. The flag is
      // cleared once at the end of the statement, whereas PUNCH clears it after each item.
      if (!suppress_output_) write_output(item.text + " ");
    } else {
      write_output(format_number(item.number) + " ");
    }
  }
  // The line is left open when the statement ends in a separator or when row_end_pending was
  // false. That flag is set again right after, so clearing it holds back one line end only.
  if (!open_end && engine_.row_end_pending) write_output("\n");
  engine_.row_end_pending = true;
  suppress_output_ = false;
}

void KBasic::statement_punch() {
  while (!at_statement_end()) {
    if (skip_separator()) continue;
    BasicValue item = eval_expression();
    item_end();
    int& index = engine_.punch_value_index;
    // A negative index marks that no value has been taken yet. The index lives in the engine, so
    // successive PUNCH statements continue with the next column and do not start again at 0.
    if (index < 0) index = 0;
    if (!suppress_output_) {
      const bool precise = high_precision();
      if (item.is_string) {
        // A text that fits is padded to the column width of 12, or 20 in high precision. A longer
        // one is written whole with "%s", as the fixed format would cut it off.
        const bool fits = item.text.size() <= (precise ? 20u : 12u);
        const char* format;
        if (!fits)
          format = punch_tab_ ? "%s\t" : "%s";
        else if (precise)
          format = punch_tab_ ? "%20.20s\t" : "%20.20s";
        else
          format = punch_tab_ ? "%12.12s\t" : "%12.12s";
        engine_.user_punch_text(index, format, item.text);
      } else {
        engine_.user_punch_value(index, precise ? "%20.12e\t" : "%12.4e\t", item.number);
      }
    }
    punch_tab_ = true;
    // The index advances for a suppressed item too, which keeps the items after it in their own
    // columns. The tab is also restored, so leaving it out applies to one item.
    ++index;
    suppress_output_ = false;
  }
}

void KBasic::statement_save() {
  while (!at_statement_end()) {
    if (skip_separator()) continue;
    BasicValue item = eval_expression();
    if (item.is_string) syntax_error(": in SAVE command");
    item_end();
    // With several items the last one stays. evaluate_calculated_value sets save_value to NaN
    // before it runs a program and reads it afterwards, so a program that never gets here is
    // reported there as having saved nothing. SAVE does not end the program.
    engine_.basic.save_value = item.number;
    engine_.basic.saved = true;
  }
}

void KBasic::statement_put() {
  expect_token(basic_lparen);
  const double value = numeric_expression();
  std::string key;
  while (cursor_.token->kind == basic_comma) {
    ++cursor_.token;
    // The comma after each subscript keeps keys apart: subscripts 1, 2 give "1,2," while 12 gives
    // "12,". Without subscripts the key is empty, which is one more place of its own. A second PUT
    // with the same key replaces the value.
    key += std::to_string(integer_expression());
    key += ',';
  }
  expect_token(basic_rparen);
  engine_.instance.saved_values[key] = value;
}

// CHANGE_POR(porosity, cell): a new porosity of a transport cell; cells
// without a porosity of their own are left alone.
void KBasic::statement_change_por() {
  expect_token(basic_lparen);
  const double porosity = numeric_expression();
  expect_token(basic_comma);
  const long cell = to_integer(numeric_expression());
  expect_token(basic_rparen);
  if (transport_cell* target = engine_.porosity_cell(cell)) target->porosity = porosity;
}

void KBasic::statement_change_surf() {
  const int n = ++engine_.change_surf_count;
  auto& requests = engine_.change_surf_requests;
  // n counts from 1 and its request is stored at n - 1. The size is tested first so that the
  // element is not read outside the list; an entry with more_follows 0 is the last one, and the
  // list must grow before it is used.
  if (static_cast<std::size_t>(n) >= requests.size() || requests[n - 1].more_follows == 0)
    engine_.change_surf_grow(n + 1);
  change_surf_request request;
  expect_token(basic_lparen);
  request.comp_name = engine_.string_intern(string_expression());
  expect_token(basic_comma);
  request.fraction = numeric_expression();
  expect_token(basic_comma);
  request.new_comp_name = engine_.string_intern(string_expression());
  expect_token(basic_comma);
  request.new_dw = numeric_expression();
  expect_token(basic_comma);
  request.cell_no = static_cast<int>(integer_expression());
  expect_token(basic_rparen);
  // With 40 cells, the numbers 0 and 41, just outside the column at either end, are both replaced
  // by -99.
  if (request.cell_no == 0 || request.cell_no == engine_.transport.cells + 1) request.cell_no = -99;
  change_surf_request& stored = engine_.change_surf_requests[n - 1];
  // more_follows describes the place in the list and not the request, so it is carried over before
  // the whole entry is overwritten.
  request.more_follows = stored.more_follows;
  stored = request;
}

// ---------------------------------------------------------------------------
// Editing commands.

bool KBasic::read_line_range(std::uint32_t& low, std::uint32_t& high) {
  // Accepts "10" (that line), "10-" (from 10 on), "-50" (up to 50), "10-50", or nothing, which
  // means the whole program. It returns false when something else stands there. Negative numbers
  // become 0, so the result fits the unsigned line numbers.
  auto line_number = [this]() {
    const long n = to_integer(cursor_.token->number);
    ++cursor_.token;
    return static_cast<std::uint32_t>(std::max(0L, n));
  };
  low = 0;
  high = UINT32_MAX;
  if (cursor_.token->kind == basic_number) {
    low = line_number();
    if (cursor_.token->kind != basic_minus) {
      high = low;
      return true;
    }
    ++cursor_.token;
    if (cursor_.token->kind == basic_number) high = line_number();
    return true;
  }
  if (cursor_.token->kind == basic_minus) {
    ++cursor_.token;
    if (cursor_.token->kind == basic_number) high = line_number();
    return true;
  }
  return at_statement_end();
}

void KBasic::statement_list() {
  for (;;) {
    std::uint32_t low;
    std::uint32_t high;
    if (!read_line_range(low, high)) syntax_error(": missing ,");
    for (auto it = program_->lines.lower_bound(low);
         it != program_->lines.end() && it->first <= high; ++it) {
      write_output(std::to_string(it->first) + " ");
      write_line_text(it->second.tokens);
      write_output("\n");
    }
    if (cursor_.token->kind != basic_comma) return;
    ++cursor_.token;
  }
}

void KBasic::statement_del() {
  // read_line_range would take an empty list as the whole program, so a bare DEL is refused before
  // it is asked.
  if (at_statement_end()) syntax_error(": no variable name after del");
  for (;;) {
    std::uint32_t low;
    std::uint32_t high;
    if (!read_line_range(low, high)) syntax_error(": missing ,");
    auto& lines = program_->lines;
    auto first = lines.lower_bound(low);
    auto last = lines.upper_bound(high);
    // The current line, the DATA position and the loop records point into the map of lines. They
    // are compared with the range while the lines still exist, and cleared before the erase so
    // that none of them is left pointing at freed memory.
    bool current_removed = false;
    bool positions_removed = false;
    for (auto it = first; it != last; ++it) {
      const BasicLine* line = &it->second;
      if (line == current_line_) current_removed = true;
      if (line == data_line_) positions_removed = true;
      for (const BasicLoopRecord& record : program_->stack)
        if (record.home_line == line) positions_removed = true;
    }
    if (current_removed) {
      current_line_ = nullptr;
      cursor_.token = no_token();
    }
    if (current_removed || positions_removed) forget_positions();
    if (first != last) lines.erase(first, last);
    // When the running line has been removed, the rest of the DEL statement went with it and must
    // not be read.
    if (current_removed || cursor_.token->kind != basic_comma) return;
    ++cursor_.token;
  }
}

void KBasic::statement_renum() {
  long start = 10;
  long step = 10;
  if (!at_statement_end()) {
    start = integer_expression();
    if (cursor_.token->kind == basic_comma) {
      ++cursor_.token;
      step = integer_expression();
    }
  }
  auto& lines = program_->lines;
  // The highest new number, worked out in a wide type before anything changes: three lines with
  // start 100 and step 5 give 100 + 5 * 2 = 110. A refused RENUM leaves the program as it was.
  const long long top = static_cast<long long>(start) +
                        static_cast<long long>(step) * (static_cast<long long>(lines.size()) - 1);
  if (start < 1 || step < 1 || top > static_cast<long long>(UINT32_MAX))
    raise_message("Bad line numbers for RENUM");

  // The full table of old and new numbers is needed before any reference is changed, as a line may
  // jump to one that comes after it.
  std::map<std::uint32_t, std::uint32_t> renumbered;
  std::uint32_t next = static_cast<std::uint32_t>(start);
  for (const auto& [number, line] : lines) {
    renumbered[number] = next;
    next += static_cast<std::uint32_t>(step);
  }

  // References to lines follow their lines.
  for (auto& [number, line] : lines) {
    std::vector<BasicToken>& tokens = line.tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      switch (tokens[i].kind) {
        case basic_goto:
        case basic_gosub:
        case basic_restore:
        case basic_list:
        case basic_run:
        case basic_del:
        case basic_then:
        case basic_else: break;
        default: continue;
      }
      std::size_t j = i + 1;
      // Follows a list such as the one of ON ... GOTO through its commas; the end token stops it
      // at the end of the line.
      while (tokens[j].kind == basic_number) {
        const double old = tokens[j].number;
        auto found = old >= 0.0 && old <= static_cast<double>(UINT32_MAX)
                         ? renumbered.find(static_cast<std::uint32_t>(old))
                         : renumbered.end();
        if (found != renumbered.end() && static_cast<double>(found->first) == old) {
          tokens[j].number = found->second;
        } else {
          char text[128];
          std::snprintf(text, sizeof text, "Undefined line %ld in line %lu\n",
                        static_cast<long>(old), static_cast<unsigned long>(renumbered[number]));
          write_output(text);
        }
        ++j;
        if (tokens[j].kind != basic_comma) break;
        ++j;
      }
    }
  }

  // Lines take their new numbers; the records keep their places in memory.
  std::map<std::uint32_t, BasicLine> renamed;
  // A second map is used because new numbers may still be taken: renumbering 5 and 10 to 10 and 20
  // would put the first line on the second's key. Moving the nodes keeps the addresses that
  // current_line_, the DATA position and the loop records hold.
  while (!lines.empty()) {
    auto node = lines.extract(lines.begin());
    const std::uint32_t number = renumbered[node.key()];
    node.key() = number;
    node.mapped().number = number;
    renamed.insert(std::move(node));
  }
  lines.swap(renamed);
}

void KBasic::new_program() {
  // The cursor is cleared first: the tokens it points at may be freed, and
  // the rest of a command line may name variables that are freed.
  current_line_ = nullptr;
  cursor_.token = no_token();
  // Loop records and the DATA position refer to lines, and FOR records to variables as well, so
  // they are dropped before both are cleared.
  forget_positions();
  program_->lines.clear();
  program_->variables.clear();
}

void KBasic::statement_run() {
  BasicLine* start = nullptr;
  if (at_statement_end()) {
    start = first_line();
  } else if (cursor_.token->kind == basic_number) {
    const long number = to_integer(cursor_.token->number);
    ++cursor_.token;
    end_of_statement();
    start = line_by_number(number);
  } else {
    const std::string name = string_expression();
    long number = -1;
    if (cursor_.token->kind == basic_comma) {
      ++cursor_.token;
      number = integer_expression();
    }
    // The optional line number and the end of the statement are read before the file is loaded,
    // because loading clears the program and resets the cursor. A number of -1 stands for none
    // given.
    end_of_statement();
    load_file(name, false);
    start = number >= 0 ? line_by_number(number) : first_line();
  }
  // Follows the loading, so that a run starts with cleared values, no open loops and DATA at its
  // beginning whichever form of RUN was used.
  clear_variable_values();
  forget_positions();
  jump_to(start);
}

void KBasic::statement_load(bool merge) { load_file(string_expression(), merge); }

void KBasic::load_file(const std::string& name, bool merge) {
  // Opened before new_program is called, so a name that cannot be opened leaves the program in
  // memory as it is.
  std::ifstream file(name + ".TEXT");
  if (!file) io_error(10);
  if (!merge) new_program();

  // store_line works through command_ and parse_line_number_, which still belong to the LOAD,
  // MERGE or RUN being executed. Both are put back at the end.
  const std::string command = command_;
  const std::uint32_t parse_number = parse_line_number_;
  std::vector<BasicToken> tokens;
  std::string text;
  for (long line = 1;; ++line) {
    // A line of the file, bounded as every input line of the engine is.
    text.clear();
    int c;
    while ((c = file.get()) != std::char_traits<char>::eof() && c != '\n') {
      if (text.size() == KSTR_io::max_line_length)
        raise_message("More than " + std::to_string(KSTR_io::max_line_length) +
                      " characters in line " + std::to_string(line) + " of file " + name +
                      ".TEXT.");
      text += static_cast<char>(c);
    }
    // A last line without a line end is still stored; only an end of file with nothing read before
    // it stops the loop.
    if (c == std::char_traits<char>::eof() && text.empty()) break;
    // Runs once even for an empty line. A line of 600 characters is stored as pieces starting at
    // 0, 255 and 510, the last one 90 characters long, and each piece goes to store_line by
    // itself.
    for (std::size_t at = 0; at == 0 || at < text.size(); at += file_piece_length) {
      command_ = text.substr(at, file_piece_length);
      tokens.clear();
      store_line(tokens);
      // A piece without a line number is reported and loading goes on with the rest of the file.
      if (parse_line_number_ == 0) write_output("Bad line in file\n");
    }
  }
  command_ = command;
  parse_line_number_ = parse_number;
}

}  // namespace kestrim
