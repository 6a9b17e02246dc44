// Expressions of the interpreter: the operator levels with their type
// rules, variable and array references, the number format of PRINT, STR$
// and LIST, and the built-in functions that do not read the chemistry.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"
#include "engine/basic/flag_scope.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Evaluates BASIC expressions by recursive descent over the token cursor. Control falls from
// eval_expression through the AND, relation, sum, term and power levels to eval_factor, which
// climbs back to the top for parentheses and function arguments. Operators are taken while the
// token at the cursor belongs to the level, and the cursor is left on the first token not
// consumed, so callers can test for a comma or parenthesis next. Values travel as BasicValue,
// tagged as number or text, and a wrong mix leaves through an error that throws. Variable
// references become a slot first and are read or written through it afterwards.
constexpr const char* not_a_number = ": found characters, not a number";
constexpr const char* not_a_text = ": Expected quoted string or character variable.";
constexpr const char* white_space = " \t\n\r\v\f";
// Widths and precisions of STR_E$ and STR_F$ are kept within this bound.
constexpr int format_bound = 256;

// Not-a-number fails both comparisons and gives 0.
double sign_of(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// The fixed buffer serves the usual case. snprintf returns the full length even when the text was
// cut, so a longer result is printed a second time into a string of exactly that size.
std::string formatted(const char* format, int width, int digits, double x) {
  char buffer[1024];
  int length = std::snprintf(buffer, sizeof buffer, format, width, digits, x);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
  // One character more than the text, because snprintf also writes a terminating null; the resize
  // below drops it again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, width, digits, x);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions.

int KBasic::to_int32(double x) {
  // Truncation toward zero of a value that fits in 32 bits.
  if (!(x > -2147483649.0 && x < 2147483648.0)) raise_message("Number out of integer range");
  // The negated test above also rejects not-a-number, so the cast is defined for whatever gets
  // here. A value such as -2147483648.9 passes and becomes -2147483648.
  return static_cast<int>(x);
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3, and -2.5 gives floor(-2.0) =
// -2. Use to_int32 where truncation is wanted.
long KBasic::to_integer(double x) {
  const double rounded = std::floor(x + 0.5);
  // The range is tested after rounding, so 2147483647.4 is still accepted. Written as a negation
  // so that not-a-number raises the error too.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    raise_message("Number out of integer range");
  return static_cast<long>(rounded);
}

double KBasic::number_of(const BasicValue& value) {
  if (value.is_string) type_mismatch_error(not_a_number);
  return value.number;
}

// Moves the text out, so the caller's value must not be read for its text afterwards.
std::string KBasic::text_of(BasicValue&& value) {
  if (!value.is_string) type_mismatch_error(not_a_text);
  return std::move(value.text);
}

// The variable's type decides, not the value's. A value of the other type raises the mismatch
// error before anything is stored.
void KBasic::store_value(const BasicSlot& slot, BasicValue&& value) {
  if (slot.variable->is_string)
    text_at(slot) = text_of(std::move(value));
  else
    number_at(slot) = number_of(value);
}

// Reads as far as the operators reach, so it suits arguments that end at a comma or closing
// parenthesis.
double KBasic::numeric_expression() { return number_of(eval_expression()); }

// Reads a single factor and leaves a following operator to the caller. Signs and one-argument
// functions depend on this for their tight binding.
double KBasic::numeric_factor() { return number_of(eval_factor()); }

long KBasic::integer_expression() { return to_integer(numeric_expression()); }

long KBasic::integer_factor() { return to_integer(numeric_factor()); }

std::string KBasic::string_expression() { return text_of(eval_expression()); }

std::string KBasic::string_factor() { return text_of(eval_factor()); }

// ---------------------------------------------------------------------------
// Operator levels.

BasicValue KBasic::eval_expression() {
  // OR and XOR share the loosest level and group from the left. Both operands are evaluated
  // whatever the left one holds; there is no short cut.
  BasicValue left = eval_and();
  for (;;) {
    const int kind = cursor_.token->kind;
    if (kind != basic_or && kind != basic_xor) return left;
    ++cursor_.token;
    BasicValue right = eval_and();
    if (left.is_string || right.is_string) type_mismatch_error("");
    // The operation is bitwise on truncated integers: 2.9 OR 1 is 2 | 1 = 3.
    const int a = to_int32(left.number);
    const int b = to_int32(right.number);
    left.number = kind == basic_or ? (a | b) : (a ^ b);
  }
}

// Binds tighter than OR, so 1 OR 2 AND 4 is 1 OR (2 AND 4) = 1 OR 0 = 1. Operands are truncated
// and combined bitwise, as in 6.9 AND 3 = 2.
BasicValue KBasic::eval_and() {
  BasicValue left = eval_relation();
  while (cursor_.token->kind == basic_and) {
    ++cursor_.token;
    BasicValue right = eval_relation();
    if (left.is_string || right.is_string) type_mismatch_error("");
    left.number = to_int32(left.number) & to_int32(right.number);
  }
  return left;
}

BasicValue KBasic::eval_relation() {
  BasicValue left = eval_sum();
  for (;;) {
    const int kind = cursor_.token->kind;
    // Depends on the relational token kinds being numbered in one run from basic_eq to basic_ne. A
    // kind added inside that run would be treated as a comparison.
    if (kind < basic_eq || kind > basic_ne) return left;
    ++cursor_.token;
    BasicValue right = eval_sum();
    if (left.is_string != right.is_string) type_mismatch_error("");
    int order;  // -1, 0, 1; 2 for numbers that do not compare (not-a-number)
    if (left.is_string) {
      // Texts compare byte by byte, so capitals come before small letters: "Z" is less than "a".
      const int c = left.text.compare(right.text);
      order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if (left.number < right.number) {
      order = -1;
    } else if (left.number > right.number) {
      order = 1;
    } else {
      // Order 2 matches none of the tests below except the one for not equal, so a comparison with
      // not-a-number is false for every operator but that one.
      order = left.number == right.number ? 0 : 2;
    }
    bool holds = false;
    switch (kind) {
      case basic_eq: holds = order == 0; break;
      case basic_lt: holds = order == -1; break;
      case basic_gt: holds = order == 1; break;
      case basic_le: holds = order == -1 || order == 0; break;
      case basic_ge: holds = order == 1 || order == 0; break;
      default: holds = order != 0; break;
    }
    // The result is a number even when texts were compared, and it becomes the left side of a
    // following comparison: 3 > 2 > 1 is 1 > 1, which is 0.
    left = BasicValue::of(holds ? 1.0 : 0.0);
  }
}

// Adds and subtracts from the left; + also joins two texts. Both sides must be of one type, as
// nothing is converted between number and text here.
BasicValue KBasic::eval_sum() {
  BasicValue left = eval_term();
  for (;;) {
    const int kind = cursor_.token->kind;
    if (kind != basic_plus && kind != basic_minus) return left;
    ++cursor_.token;
    BasicValue right = eval_term();
    if (left.is_string != right.is_string)
      type_mismatch_error(": found char, but need a number for + or - ");
    if (left.is_string) {
      if (kind == basic_minus) type_mismatch_error(": found char, but need a number for - ");
      // Tested before joining, so a text over the limit is never built.
      if (left.text.size() + right.text.size() > max_text_length) raise_message(text_length_fault());
      left.text += right.text;
    } else if (kind == basic_plus) {
      left.number += right.number;
    } else {
      left.number -= right.number;
    }
  }
}

// The three operators have equal rank and group from the left: 7 / 2 * 2 is 3.5 * 2 = 7.
BasicValue KBasic::eval_term() {
  BasicValue left = eval_power();
  for (;;) {
    const int kind = cursor_.token->kind;
    if (kind != basic_times && kind != basic_divide && kind != basic_mod) return left;
    ++cursor_.token;
    BasicValue right = eval_power();
    if (left.is_string || right.is_string)
      type_mismatch_error(": found char, but need a number for * or /");
    const double a = left.number;
    const double b = right.number;
    if (kind == basic_times) {
      left.number = a * b;
    } else if (kind == basic_mod) {
      // The result takes the sign of the left operand: -7 MOD 3 is about -1. The small addend
      // lifts a value that rounding left just under a multiple: 2.999999999999999 MOD 3 comes out
      // near 0 instead of near 3. A left operand of 0 is answered directly, so the addend does not
      // show up there.
      left.number = a == 0.0 ? 0.0 : std::fmod(std::fabs(a) + 1e-14, b) * sign_of(a);
    } else if (b == 0.0) {
      // The engine is told where the division stands: the program line if one is executing,
      // otherwise the command text. Evaluation then goes on with 0 as the quotient.
      if (current_line_ != nullptr)
        engine_.basic_zero_divide(current_line_->number, current_line_->text);
      else
        engine_.basic_zero_divide(parse_line_number_, command_);
      left.number = 0.0;
    } else {
      left.number = a / b;
    }
  }
}

double KBasic::power(double a, double b) {
  // Whole exponents take this path as well, so a result such as 2 ^ 3 is exact only up to
  // rounding.
  if (a > 0.0) return std::exp(b * std::log(a));
  // A zero base gives 0 for any exponent, including 0 ^ 0, and not-a-number is passed through.
  // Both must leave here, since the code below takes the logarithm of -a.
  if (a == 0.0 || std::isnan(a)) return a == 0.0 ? 0.0 : a;
  if (!(b == std::trunc(b)))
    syntax_error(": negative number cannot be raised to a fractional power.");
  // For a negative base the parity of the exponent sets the sign: (-2) ^ 3 has magnitude 8 and n =
  // 3, giving -8. An exponent outside 32 bits raises the range error.
  const int n = to_int32(b);
  const double magnitude = std::exp(b * std::log(-a));
  // Compared with 0 rather than 1, because the remainder of a negative odd number is -1.
  return (n % 2 != 0) ? -magnitude : magnitude;
}

BasicValue KBasic::eval_power() {
  BasicValue base = eval_factor();
  // Most factors have no power after them and return here without touching the vector.
  if (cursor_.token->kind != basic_power) return base;
  // a ^ b ^ c is a ^ (b ^ c): the operands are gathered first and the powers
  // taken from the right, so that a long chain needs no deeper stack.
  std::vector<double> operands;
  for (;;) {
    // Tests each operand that has a ^ behind it; the last one, which has none, is tested after the
    // loop.
    if (base.is_string) type_mismatch_error(": not a number before ^");
    operands.push_back(base.number);
    ++cursor_.token;
    base = eval_factor();
    if (cursor_.token->kind != basic_power) break;
  }
  if (base.is_string) type_mismatch_error(": not a number after ^");
  double exponent = base.number;
  // For 2 ^ 3 ^ 2 the operands are 2 and 3 and the exponent starts at 2: first 3 ^ 2 = 9, then 2 ^
  // 9 = 512.
  for (auto at = operands.rbegin(); at != operands.rend(); ++at) exponent = power(*at, exponent);
  return BasicValue::of(exponent);
}

KBasic::NestingLevel::NestingLevel(KBasic& basic) : depth_(basic.engine_.basic.expression_depth) {
  // depth_ factors enclose this one.
  if (depth_ > max_expression_depth)
    basic.raise_message("Expression nested deeper than " + std::to_string(max_expression_depth) +
                        " levels (parentheses, signs, NOT, functions).");
  // Counted after the test on purpose: when a constructor throws, the destructor does not run, so
  // an increment made earlier would never be taken back.
  ++depth_;
}

// Reads one operand and moves the cursor past it. The recursion of the operator levels passes
// through here, which is why the depth limit placed here bounds the stack for nested parentheses,
// signs and functions.
BasicValue KBasic::eval_factor() {
  const NestingLevel level(*this);
  const BasicToken* token = cursor_.token;
  switch (token->kind) {
    case basic_end: syntax_error(": missing variable or command");
    case basic_number: ++cursor_.token; return BasicValue::of(token->number);
    case basic_string: ++cursor_.token; return BasicValue::of(token->text);
    // lookup_variable also consumes a subscript list, leaving the cursor behind the whole
    // reference.
    case basic_name: return variable_value(lookup_variable());
    case basic_lparen: {
      ++cursor_.token;
      BasicValue v = eval_expression();
      expect_token(basic_rparen);
      return v;
    }
    case basic_plus: ++cursor_.token; return BasicValue::of(numeric_factor());
    // The sign takes just the next factor and so binds tighter than ^: -2 ^ 2 is (-2) ^ 2, about
    // 4.
    case basic_minus: ++cursor_.token; return BasicValue::of(-numeric_factor());
    case basic_not: {
      ++cursor_.token;
      const long n = integer_factor();
      // NOT flips bits and is no logical negation: NOT 0 is -1 and NOT 1 is -2. integer_factor has
      // already limited n to 32 bits, so the cast loses nothing.
      return BasicValue::of(static_cast<double>(~static_cast<int>(n)));
    }
    default: break;
  }
  // Depends on the function tokens being numbered from basic_sqr upward; kinds that begin no
  // factor must stay below it.
  if (token->kind >= basic_sqr) {
    ++cursor_.token;
    return general_function(token->kind);
  }
  syntax_error(": missing \" or (");
}

// ---------------------------------------------------------------------------
// Variables.

void KBasic::skip_subscript() {
  // Steps over one subscript without evaluating it and stops on the comma or closing parenthesis
  // that ends it. The depth count hides inner commas: in a(b(1,2),3) the first subscript ends
  // after b(1,2).
  int depth = 0;
  for (;;) {
    const int kind = cursor_.token->kind;
    if (kind == basic_end) syntax_error(": parenthesis missing");
    if (depth == 0 && (kind == basic_comma || kind == basic_rparen)) return;
    if (kind == basic_lparen) ++depth;
    if (kind == basic_rparen) --depth;
    ++cursor_.token;
  }
}

// Resolves a name and its optional subscripts to a slot, creating the array on first use.
// Subscripts are evaluated here, so calling this twice for one reference would evaluate them
// twice.
BasicSlot KBasic::lookup_variable() {
  if (cursor_.token->kind != basic_name) syntax_error(": can`t find variable");
  BasicVariable* variable = cursor_.token->variable;
  ++cursor_.token;
  if (cursor_.token->kind != basic_lparen) {
    // An array named without subscripts is an error; it has no plain value beside its elements.
    if (variable->dimension_count != 0) subscript_error();
    // Element -1 marks a plain variable; number_at and text_at test for it.
    return BasicSlot{variable, -1};
  }
  ++cursor_.token;
  if (variable->dimension_count == 0) {
    // First subscripted use: an array of extent 11 in every dimension.
    const BasicToken* start = cursor_.token;
    // The subscripts are only counted in this pass. The cursor is then set back, and the loop
    // further down evaluates them against the new extents.
    int count = 0;
    for (;;) {
      skip_subscript();
      ++count;
      if (cursor_.token->kind != basic_comma) break;
      ++cursor_.token;
    }
    cursor_.token = start;
    // Refused before the extents are written, as the loop below stores one extent per dimension.
    if (count > 4) subscript_error();
    std::size_t size = 1;
    for (int d = 0; d < count; ++d) {
      // Extent 11 admits the subscripts 0 to 10.
      variable->extents[d] = 11;
      size *= 11;
    }
    // Set before the subscripts are evaluated, so one that refers to the same array, as in
    // a(a(1)), finds it already dimensioned.
    variable->dimension_count = count;
    if (variable->is_string)
      variable->texts.assign(size, std::string());
    else
      variable->numbers.assign(size, 0.0);
  }
  // The last subscript varies fastest: with extents 11 and 11, a(2,3) is at 2 * 11 + 3 = 25.
  long position = 0;
  for (int d = 0; d < variable->dimension_count; ++d) {
    // Subscripts round to the nearest integer, so 2.6 means element 3. Not-a-number fails the
    // range test below.
    const double x = std::floor(numeric_expression() + 0.5);
    if (!(x >= 0.0 && x < variable->extents[d])) subscript_error();
    position = position * variable->extents[d] + static_cast<long>(x);
    // Too few subscripts fail here for want of a comma; too many fail at the closing parenthesis.
    if (d + 1 < variable->dimension_count) expect_token(basic_comma);
  }
  expect_token(basic_rparen);
  return BasicSlot{variable, position};
}

// Checks the slot against the variable as it is now, since the array may have been cleared after
// the slot was made. The reference returned holds only until the array is next resized or
// released.
double& KBasic::number_at(const BasicSlot& slot) {
  BasicVariable& variable = *slot.variable;
  if (slot.element < 0) {
    if (variable.dimension_count != 0) subscript_error();
    return variable.number;
  }
  if (static_cast<std::size_t>(slot.element) >= variable.numbers.size()) subscript_error();
  return variable.numbers[static_cast<std::size_t>(slot.element)];
}

std::string& KBasic::text_at(const BasicSlot& slot) {
  BasicVariable& variable = *slot.variable;
  if (slot.element < 0) {
    if (variable.dimension_count != 0) subscript_error();
    return variable.text;
  }
  if (static_cast<std::size_t>(slot.element) >= variable.texts.size()) subscript_error();
  return variable.texts[static_cast<std::size_t>(slot.element)];
}

BasicValue KBasic::variable_value(const BasicSlot& slot) {
  if (slot.variable->is_string) return BasicValue::of(text_at(slot));
  return BasicValue::of(number_at(slot));
}

// ---------------------------------------------------------------------------
// Number format.

bool KBasic::high_precision() const {
  // The current selected output, when there is one, overrides the print setting entirely.
  if (engine_.current_selected_output != nullptr)
    return engine_.current_selected_output->high_precision.on;
  return engine_.print.high_precision != 0;
}

std::string KBasic::format_number(double x) const {
  // Whole numbers print without decimals: 3 gives eleven blanks and "3", while 1.5 gives "
  // 1.5000e+00". Infinities count as whole, not-a-number does not.
  const bool whole = std::ceil(x) == std::floor(x);
  const char* format =
      high_precision() ? (whole ? "%20.0f" : "%20.12e") : (whole ? "%12.0f" : "%12.4e");
  char buffer[512];
  // The longest whole double has 309 digits and a sign, so the buffer holds any result and the
  // length can be used as it stands.
  const int length = std::snprintf(buffer, sizeof buffer, format, x);
  return std::string(buffer, static_cast<std::size_t>(std::max(0, length)));
}

// ---------------------------------------------------------------------------
// General functions.

std::string KBasic::saved_value_key() {
  // Builds the key from the rounded subscripts, with a comma after each: (1, 2.6) becomes "1,3,".
  // The commas keep (1,23) apart from (12,3). Empty parentheses give an empty key.
  std::string key;
  expect_token(basic_lparen);
  if (cursor_.token->kind != basic_rparen) {
    for (;;) {
      key += std::to_string(integer_expression());
      key += ',';
      if (cursor_.token->kind != basic_comma) break;
      ++cursor_.token;
    }
  }
  expect_token(basic_rparen);
  return key;
}

// Entered with the cursor just behind the function name. Functions of one argument read a single
// factor, so SIN x + 1 is (SIN x) + 1; those with several arguments read their own parentheses and
// commas.
BasicValue KBasic::general_function(int kind) {
  switch (kind) {
    // SQR is the square, SQR(3) = 9; the root is SQRT.
    case basic_sqr: {
      const double x = numeric_factor();
      return BasicValue::of(x * x);
    }
    case basic_sqrt: return BasicValue::of(std::sqrt(numeric_factor()));
    case basic_sin: return BasicValue::of(std::sin(numeric_factor()));
    case basic_cos: return BasicValue::of(std::cos(numeric_factor()));
    case basic_tan: {
      const double x = numeric_factor();
      return BasicValue::of(std::sin(x) / std::cos(x));
    }
    case basic_arctan: return BasicValue::of(std::atan(numeric_factor()));
    case basic_log: return BasicValue::of(std::log(numeric_factor()));
    case basic_log10: return BasicValue::of(std::log10(numeric_factor()));
    case basic_exp: return BasicValue::of(std::exp(numeric_factor()));
    case basic_abs: return BasicValue::of(std::fabs(numeric_factor()));
    case basic_sgn: return BasicValue::of(sign_of(numeric_factor()));
    case basic_ceil: return BasicValue::of(std::ceil(numeric_factor()));
    case basic_floor: return BasicValue::of(std::floor(numeric_factor()));
    case basic_str: return BasicValue::of(format_number(numeric_factor()));
    case basic_val: {
      const std::string text = string_factor();
      // Must stay alive until the evaluation below is done, because the cursor points into it
      // meanwhile.
      std::vector<BasicToken> tokens;
      {
        // An unbalanced text stops the program: with errors held, at the
        // line that gave it, in the caller's one message.
        const FlagScope quiet(quiet_tokenize_, quiet_tokenize_ || hold_errors_);
        tokenize(text, tokens);
      }
      if (hold_errors_ && !tokenize_problem_.empty())
        raise_message(tokenize_problem_ + " in the text given to VAL, \"" + text + "\"");
      // A text without tokens counts as 0 instead of raising the missing-operand error.
      if (tokens.front().kind == basic_end) return BasicValue::of(0.0);
      // The evaluator reads through the cursor alone, so pointing it at the text's tokens is
      // enough to evaluate them. It has to be set back before the caller goes on. Tokens behind
      // the first complete expression are ignored.
      const BasicToken* resume = cursor_.token;
      cursor_.token = tokens.data();
      BasicValue v = eval_expression();
      cursor_.token = resume;
      return v;
    }
    case basic_chr: {
      const long code = integer_factor();
      // Code 0 gives an empty text, not a text holding a null character.
      if (code == 0) return BasicValue::of(std::string());
      return BasicValue::of(std::string(1, static_cast<char>(code)));
    }
    case basic_asc: {
      const std::string text = string_factor();
      // The byte is read as signed, so codes above 127 come back negative: 200 is returned as -56.
      // An empty text gives 0.
      return BasicValue::of(text.empty() ? 0.0
                                         : static_cast<double>(static_cast<signed char>(text[0])));
    }
    case basic_len: return BasicValue::of(static_cast<double>(string_factor().size()));
    case basic_mid: {
      expect_token(basic_lparen);
      std::string text = string_expression();
      expect_token(basic_comma);
      // Positions count from 1 and a smaller start is raised to 1 without shortening the count:
      // MID$("abc", -1, 2) is "ab".
      const long start = std::max(1L, integer_expression());
      long count = static_cast<long>(text.size());
      if (cursor_.token->kind == basic_comma) {
        ++cursor_.token;
        count = integer_expression();
      }
      expect_token(basic_rparen);
      // A start beyond the text must be caught here, since substr throws for it; a count that is
      // too long it simply cuts.
      if (count <= 0 || static_cast<std::size_t>(start) > text.size())
        return BasicValue::of(std::string());
      return BasicValue::of(
          text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
    }
    case basic_peek:
      // Process memory is not readable from a program.
      integer_factor();
      return BasicValue::of(0.0);
    case basic_instr: {
      expect_token(basic_lparen);
      const std::string text = string_factor();
      expect_token(basic_comma);
      const std::string part = string_factor();
      expect_token(basic_rparen);
      // The position returned counts from 1, which leaves 0 free for "not found". An empty part is
      // found at 1.
      const std::size_t at = text.find(part);
      return BasicValue::of(at == std::string::npos ? 0.0 : static_cast<double>(at + 1));
    }
    case basic_ltrim:
    case basic_rtrim:
    case basic_trim: {
      expect_token(basic_lparen);
      std::string text = string_factor();
      expect_token(basic_rparen);
      if (kind != basic_ltrim) {
        // For a text of nothing but white space no last character is found, and the erase then
        // starts at 0 and empties it.
        const std::size_t last = text.find_last_not_of(white_space);
        text.erase(last == std::string::npos ? 0 : last + 1);
      }
      // With nothing left to keep the search returns npos, which min turns into the size of the
      // text.
      if (kind != basic_rtrim)
        text.erase(0, std::min(text.size(), text.find_first_not_of(white_space)));
      return BasicValue::of(std::move(text));
    }
    case basic_pad:
    case basic_pad_dollar: {
      expect_token(basic_lparen);
      std::string text = string_factor();
      expect_token(basic_comma);
      const long length = to_integer(numeric_expression());
      expect_token(basic_rparen);
      // Refused before the text is grown. The function only lengthens: PAD("ab", 5) adds three
      // blanks, and a text already long enough is returned whole.
      if (length > static_cast<long>(max_text_length)) raise_message(text_length_fault());
      if (length > 0 && static_cast<std::size_t>(length) > text.size())
        text.resize(static_cast<std::size_t>(length), ' ');
      return BasicValue::of(std::move(text));
    }
    case basic_str_e:
    case basic_str_f: {
      expect_token(basic_lparen);
      const double x = numeric_expression();
      expect_token(basic_comma);
      // Truncated first, then limited: a width of 1000 becomes 256. A negative width is kept, as
      // printf reads it as left alignment.
      const int width = std::clamp(to_int32(numeric_expression()), -format_bound, format_bound);
      expect_token(basic_comma);
      const int digits = std::clamp(to_int32(numeric_expression()), -format_bound, format_bound);
      expect_token(basic_rparen);
      return BasicValue::of(formatted(kind == basic_str_e ? "%*.*e" : "%*.*f", width, digits, x));
    }
    case basic_eol: return BasicValue::of(std::string("\n"));
    // Evaluating this function has a side effect beyond its value: it clears punch_tab_.
    case basic_eol_notab: punch_tab_ = false; return BasicValue::of(std::string("\n"));
    // Works through the two flags it sets; the empty text is there so that it can stand where a
    // value is expected.
    case basic_no_newline:
      engine_.row_end_pending = false;
      suppress_output_ = true;
      return BasicValue::of(std::string());
    // A key that was never stored reads as 0, so EXISTS is needed to tell it from a stored 0.
    case basic_get: {
      const std::string key = saved_value_key();
      auto found = engine_.instance.saved_values.find(key);
      return BasicValue::of(found == engine_.instance.saved_values.end() ? 0.0 : found->second);
    }
    case basic_exists: {
      const std::string key = saved_value_key();
      return BasicValue::of(engine_.instance.saved_values.contains(key) ? 1.0 : 0.0);
    }
    // Kinds not handled above go to engine_function, with the cursor still behind the name.
    default: return engine_function(kind);
  }
}

}  // namespace kestrim
