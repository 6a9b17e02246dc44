// The interpreter's tokenizer, which turns a line of text into tokens and
// resolves names to variables, and the listing form that writes tokens
// back as text.

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Words are cut to this many characters before the keyword search and the variable lookup, so two
// names that agree in their first 20 characters mean the same variable.
constexpr std::size_t name_length = 20;

// The cast matters because isalnum is undefined for a negative char. '$' counts anywhere in a
// word, so a$b is one word, not two.
bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The upper-case listing text of every keyword code.
std::array<std::string, 211> build_listing_texts() {
  // Indexed directly by token code 0 to 210. A new code above 210 needs a larger array here and a
  // new bound in listing_text.
  std::array<std::string, 211> texts;
  // Codes below basic_not keep an empty text, which callers take as having no listing form.
  for (int code = basic_not; code <= basic_velocity_z; ++code) {
    std::string text = basic_token_name(code);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    texts[code] = text;
  }
  // These assignments must follow the loop, which would otherwise overwrite them. Synonyms get one
  // shared spelling, so a listing shows totmol, totmole and totmoles alike as TOTMOLE.
  texts[basic_goto] = "GOTO";
  texts[basic_bye] = "BYE";
  texts[basic_eq_frac] = "EQ_FRAC";
  texts[basic_kinetics_formula] = "KINETICS_FORMULA$";
  texts[basic_phase_formula] = texts[basic_phase_formula_dollar] = "PHASE_FORMULA$";
  texts[basic_species_formula] = texts[basic_species_formula_dollar] = "SPECIES_FORMULA$";
  texts[basic_pad] = texts[basic_pad_dollar] = "PAD";
  texts[basic_totmol] = texts[basic_totmole] = texts[basic_totmoles] = "TOTMOLE";
  texts[basic_porevolume] = texts[basic_cell_pore_volume] = "POREVOLUME";
  texts[basic_dh_av] = "DH_Av";
  texts[basic_qbrn] = "QBrn";
  texts[basic_sum_s_s] = "SUM_s_s";
  return texts;
}

const std::string& listing_text(int code) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::array<std::string, 211> texts = build_listing_texts();
  static const std::string none;
  return code >= 0 && code <= 210 ? texts[code] : none;
}

// Tokens written as words: a blank separates two of them.
bool is_word_token(int kind) {
  // The ranges rely on the numeric order of the token codes: a code inserted inside one of them
  // becomes a word token.
  return kind == basic_name || kind == basic_number || (kind >= basic_not && kind <= basic_renum) ||
         (kind >= basic_tc && kind <= basic_velocity_z);
}

}  // namespace

// The comparison is exact, yet names ignore letter case because tokenize passes them in lower
// case. The program owns the variables through unique pointers, so the address stored in a token
// holds while the list grows.
BasicVariable* KBasic::find_or_add_variable(const std::string& name) {
  for (auto& variable : program_->variables)
    if (variable->name == name) return variable.get();
  auto& added = program_->variables.emplace_back(std::make_unique<BasicVariable>());
  added->name = name;
  added->is_string = !name.empty() && name.back() == '$';
  return added.get();
}

// Makes one pass over the text and appends to tokens without clearing them. Faults in quotes or
// brackets do not stop the pass; they are noted on the way and reported at the end, so the caller
// gets the tokens in either case.
void KBasic::tokenize(const std::string& text, std::vector<BasicToken>& tokens) {
  const std::map<std::string, int>& table = basic_token_table();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Opening minus closing brackets. Round and square ones share the count, so (1] balances, and so
  // does )( because only the final sum is tested.
  int depth = 0;
  bool missing_quote = false;
  for (;;) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    // The token is added before its kind is known. The reference is good for this pass alone,
    // since the next emplace_back may move the elements.
    BasicToken& token = tokens.emplace_back();
    const char c = text[i];
    // A continue inside the switch goes on with the next token of the for loop. The default case
    // alone leaves the switch and reaches the word and number tests below.
    switch (c) {
      case '"':
      case '\'': {
        // The string ends at the same quote character that opened it, so the other kind may stand
        // inside, as in "it's". There is no escape character.
        std::size_t close = text.find(c, i + 1);
        token.kind = basic_string;
        if (close == std::string::npos) {
          token.text = text.substr(i + 1);
          missing_quote = true;
          i = n;
        } else {
          // The quotes are left out. For 'ab' at position 0, close is 3, the text is the 2
          // characters from position 1, and reading resumes at 4.
          token.text = text.substr(i + 1, close - i - 1);
          i = close + 1;
        }
        continue;
      }
      case '(':
      case '[':
        token.kind = basic_lparen;
        ++depth;
        ++i;
        continue;
      case ')':
      case ']':
        token.kind = basic_rparen;
        --depth;
        ++i;
        continue;
      case '*':
        token.kind = basic_times;
        ++i;
        continue;
      case '+':
        token.kind = basic_plus;
        ++i;
        continue;
      case ',':
        token.kind = basic_comma;
        ++i;
        continue;
      case '-':
        // The sign is a token of its own and not part of a number: 3-5 gives 3, minus, 5.
        token.kind = basic_minus;
        ++i;
        continue;
      case '/':
        token.kind = basic_divide;
        ++i;
        continue;
      case ':':
        token.kind = basic_colon;
        ++i;
        continue;
      case ';':
        token.kind = basic_semicolon;
        ++i;
        continue;
      case '=':
        token.kind = basic_eq;
        ++i;
        continue;
      case '^':
        token.kind = basic_power;
        ++i;
        continue;
      // Gets the same kind as the print keyword and no text, so a listing cannot tell the two
      // apart.
      case '?':
        token.kind = basic_print;
        ++i;
        continue;
      case '<':
        // The second character must follow directly: <= is one token, while < = with a blank
        // between gives two.
        ++i;
        if (i < n && text[i] == '=') {
          token.kind = basic_le;
          ++i;
        } else if (i < n && text[i] == '>') {
          token.kind = basic_ne;
          ++i;
        } else {
          token.kind = basic_lt;
        }
        continue;
      case '>':
        ++i;
        if (i < n && text[i] == '=') {
          token.kind = basic_ge;
          ++i;
        } else {
          token.kind = basic_gt;
        }
        continue;
      default: break;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      const std::size_t start = i;
      while (i < n && is_word_char(text[i])) ++i;
      // Only the lookup form is shortened and lower-cased; i already stands behind the whole word,
      // so the surplus characters are not read as another token.
      std::string word = text.substr(start, std::min(i - start, name_length));
      for (char& w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
      auto keyword = table.find(word);
      if (keyword == table.end()) {
        token.kind = basic_name;
        // An unknown word is no error here: reading a line is enough to create its variable.
        token.variable = find_or_add_variable(word);
        token.text = text.substr(start, i - start);
        continue;
      }
      token.kind = keyword->second;
      // A remark takes the rest of the line, leading blank included, and this break leaves the for
      // loop. Quotes and brackets in it are therefore not counted: REM it's ( reports nothing.
      if (token.kind == basic_rem) {
        token.text = text.substr(i);
        break;
      }
      token.text = text.substr(start, i - start);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const char* begin = text.c_str() + i;
      char* end = nullptr;
      // strtod decides where the number ends: 1.5.2 becomes 1.5 and .2, and 2e+ becomes 2, the
      // name e and a plus. A lone dot converts nothing and falls through to the bad character
      // below.
      const double value = std::strtod(begin, &end);
      if (end != begin) {
        token.kind = basic_number;
        token.number = value;
        token.text.assign(begin, static_cast<std::size_t>(end - begin));
        i += static_cast<std::size_t>(end - begin);
        continue;
      }
    }
    // An unusable character is kept as a token without a message, and reading goes on behind it.
    token.kind = basic_bad_char;
    token.character = c;
    ++i;
  }
  // A default-constructed token closes the list, so even an empty line yields one token.
  tokens.emplace_back();

  // The quote is tested first because an unclosed string swallows the brackets behind it: in ("a)
  // the depth is 1 merely because the closing bracket became text.
  tokenize_problem_.clear();
  if (missing_quote)
    tokenize_problem_ = "missing \" or '";
  else if (depth > 0)
    tokenize_problem_ = "missing ) or ]";
  else if (depth < 0)
    tokenize_problem_ = "missing ( or [";
  // When quiet, the problem stays in tokenize_problem_ for the caller to look at.
  if (tokenize_problem_.empty() || quiet_tokenize_) return;
  if (hold_errors_ && parse_line_number_ != 0) {
    // A program line being stored: the caller's one message names the
    // program and this line; the compile fails, though the line is stored
    // as read.
    if (failure_.error.empty()) failure_ = {tokenize_problem_, parse_line_number_, text};
    escape_code_ = escape_error;
    return;
  }
  write_error(" " + tokenize_problem_ + " in BASIC line\n " +
                  std::to_string(parse_line_number_) + " " + text,
              true);
}

std::string KBasic::token_text(const BasicToken& token) const {
  switch (token.kind) {
    case basic_name: return token.variable->name;
    case basic_number: {
      // The number is formatted anew from its value, not copied from the text typed, and loses its
      // leading blanks.
      const std::string text = format_number(token.number);
      const std::size_t first = text.find_first_not_of(' ');
      return first == std::string::npos ? text : text.substr(first);
    }
    // Double quotes are used whatever the text holds, unlike in write_line_text.
    case basic_string: return "\"" + token.text + "\"";
    case basic_bad_char: return std::string(1, token.character);
    case basic_end: return std::string();
    default: break;
  }
  const std::string& listed = listing_text(token.kind);
  return listed.empty() ? basic_token_name(token.kind) : listed;
}

void KBasic::expect_token(int kind) {
  // A match steps the cursor past the token; on a mismatch it is left on the offending token when
  // the error is raised.
  if (cursor_.token->kind == kind) {
    ++cursor_.token;
    return;
  }
  const std::string& name = basic_token_name(kind);
  syntax_error(name.empty() ? std::string(": missing unknown command") : ": missing " + name);
}

void KBasic::write_line_text(const std::vector<BasicToken>& tokens) {
  bool previous_word = false;
  for (const BasicToken& token : tokens) {
    const int kind = token.kind;
    if (kind == basic_end) break;
    const bool word = is_word_token(kind);
    if (word && previous_word) write_output(" ");
    // NOT writes its own trailing blank, so the word after it must not add another: NOT and a give
    // "NOT a".
    previous_word = word && kind != basic_not;
    switch (kind) {
      case basic_name: engine_.write_output(token.variable->name); break;
      case basic_number: {
        std::string text = format_number(token.number);
        const std::size_t first = text.find_first_not_of(' ');
        write_output(first == std::string::npos ? std::string() : text.substr(first));
        break;
      }
      case basic_string:
        // The tokenizer ends a string at its opening quote character, so its text cannot hold both
        // kinds, and one of the two forms can be read back.
        if (token.text.find('"') != std::string::npos)
          write_output("'" + token.text + "'");
        else
          write_output("\"" + token.text + "\"");
        break;
      case basic_bad_char: write_output(std::string("{") + token.character + "}"); break;
      case basic_plus: write_output("+"); break;
      case basic_minus: write_output("-"); break;
      case basic_times: write_output("*"); break;
      case basic_divide: write_output("/"); break;
      case basic_power: write_output("^"); break;
      case basic_lparen: write_output("("); break;
      case basic_rparen: write_output(")"); break;
      case basic_comma: write_output(","); break;
      case basic_semicolon: write_output(";"); break;
      case basic_colon: write_output(" : "); break;
      case basic_eq: write_output(" = "); break;
      case basic_lt: write_output(" < "); break;
      case basic_gt: write_output(" > "); break;
      case basic_le: write_output(" <= "); break;
      case basic_ge: write_output(" >= "); break;
      case basic_ne: write_output(" <> "); break;
      case basic_and: write_output(" AND "); break;
      case basic_or: write_output(" OR "); break;
      case basic_xor: write_output(" XOR "); break;
      case basic_mod: write_output(" MOD "); break;
      case basic_not: write_output("NOT "); break;
      // The text starts right behind the keyword and brings its own blank.
      case basic_rem: write_output("REM" + token.text); break;
      case basic_then: write_output(" THEN "); break;
      case basic_else: write_output(" ELSE "); break;
      case basic_to: write_output(" TO "); break;
      case basic_step: write_output(" STEP "); break;
      default: write_output(listing_text(kind)); break;
    }
  }
}

}  // namespace kestrim
