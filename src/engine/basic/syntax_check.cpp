// The check of a program's grammar without running it: every statement of
// a line is walked as the interpreter would take it, both branches of IF
// included, with no value computed and nothing jumped to. A line the walk
// cannot take whole stops in every run that reaches it, so a program with
// one is refused before it runs: two expressions written together without
// a separator ("SAVE 2 1e-6 * TIME", "GOTO 20 30") and a misspelt
// statement word ("SAVEE moles") are the common cases.

#include <cmath>
#include <string>

#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"

namespace kestrim {

namespace {

// What follows a function's word.
struct ArgumentShape {
  enum Kind { none, factor, list } kind = none;
  int fewest = 0;  // arguments of a list
  int most = 0;
};

ArgumentShape argument_shape(int kind) {
  switch (kind) {
    // One factor: a value, a name, or anything in parentheses.
    case basic_sqr: case basic_sqrt: case basic_sin: case basic_cos: case basic_tan:
    case basic_arctan: case basic_log: case basic_log10: case basic_exp: case basic_abs:
    case basic_sgn: case basic_str: case basic_val: case basic_chr: case basic_asc:
    case basic_len: case basic_peek: case basic_ceil: case basic_floor: case basic_act:
    case basic_gamma: case basic_vm: case basic_la: case basic_lm: case basic_lg:
    case basic_totmol: case basic_totmole: case basic_totmoles: case basic_tot: case basic_mol:
    case basic_diff_c: case basic_t_sc: case basic_equi: case basic_equi_delta: case basic_gas:
    case basic_iso: case basic_lk_named: case basic_lk_phase: case basic_lk_species:
    case basic_delta_h_phase: case basic_delta_h_species: case basic_dh_a0: case basic_dh_bdot:
    case basic_kin: case basic_kin_delta: case basic_misc1: case basic_misc2: case basic_s_s:
    case basic_si: case basic_sr: case basic_phase_vm: case basic_pr_p: case basic_pr_phi:
    case basic_gfw: case basic_parm: case basic_get_por: case basic_mcd_jtot:
    case basic_mcd_jconc: return {ArgumentShape::factor};
    // A list in parentheses.
    case basic_get: case basic_exists: return {ArgumentShape::list, 0, 1000};
    case basic_ltrim: case basic_rtrim: case basic_trim: case basic_calc_value:
    case basic_iso_unit: case basic_add_heading: return {ArgumentShape::list, 1, 1};
    case basic_instr: case basic_pad: case basic_pad_dollar: case basic_setdiff_c:
      return {ArgumentShape::list, 2, 2};
    case basic_mid: return {ArgumentShape::list, 2, 3};
    case basic_str_e: case basic_str_f: case basic_callback: case basic_eq_frac:
      return {ArgumentShape::list, 3, 3};
    case basic_sum_s_s: case basic_sum_species: case basic_sum_gas: case basic_surf:
    case basic_edl: return {ArgumentShape::list, 1, 2};
    case basic_sys: return {ArgumentShape::list, 1, 6};
    case basic_kinetics_formula: case basic_phase_formula: case basic_phase_formula_dollar:
      return {ArgumentShape::list, 1, 4};
    case basic_species_formula: case basic_species_formula_dollar: case basic_list_s_s:
      return {ArgumentShape::list, 4, 4};
    case basic_sa_declercq: case basic_edl_species: return {ArgumentShape::list, 6, 6};
    default: return {};
  }
}

bool is_binary_operator(int kind) {
  return (kind >= basic_plus && kind <= basic_power) || (kind >= basic_eq && kind <= basic_mod);
}

}  // namespace

// The walk of one line. A fault is thrown as its text and caught by fault().
class BasicSyntax {
 public:
  BasicSyntax(const KBasic& basic, const BasicToken* tokens) : basic_(basic), t_(tokens) {}

  std::string fault() {
    try {
      line();
    } catch (const std::string& text) {
      return text;
    }
    return std::string();
  }

 private:
  struct Nesting {
    explicit Nesting(BasicSyntax& walk) : depth(walk.depth_) {
      if (++depth > KBasic::max_expression_depth)
        throw "Expression nested deeper than " + std::to_string(KBasic::max_expression_depth) +
            " levels (parentheses, signs, NOT, functions)";
    }
    ~Nesting() { --depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    int& depth;
  };

  int kind() const { return t_->kind; }
  bool at_end() const { return basic_.ends_statement(t_->kind); }
  bool at(int k) const { return t_->kind == k; }

  [[noreturn]] void missing(const std::string& what) const {
    throw "missing " + what +
        (kind() == basic_end ? std::string(" at the end of the line")
                             : " before " + basic_.written(*t_));
  }
  void expect(int k, const std::string& what) {
    if (!at(k)) missing(what);
    ++t_;
  }

  void line() {
    for (;;) {
      while (at(basic_colon)) ++t_;
      if (at(basic_end)) return;
      if (at(basic_else)) {
        // The branch of an IF taken when its condition is 0.
        ++t_;
        branch(basic_else);
        continue;
      }
      if (at(basic_rem)) return;
      statement();
    }
  }

  // After THEN and ELSE: the number of a line, or statements.
  void branch(int word) {
    if (!at(basic_number)) return;
    ++t_;
    end_of(word);
  }

  // A token other than the end of the statement after one.
  void end_of(int statement) const {
    if (!at_end()) throw basic_.extra_information(*t_, statement);
  }

  void statement() {
    const BasicToken* start = t_;
    const std::string reserved = basic_.statement_fault(start);
    if (!reserved.empty()) throw reserved;
    const int word = kind();
    ++t_;
    switch (word) {
      case basic_name: --t_; assignment(); break;
      case basic_let: assignment(); break;
      case basic_if:
        expression();
        expect(basic_then, "THEN");
        if (at(basic_number)) {
          branch(basic_then);
        } else if (!at_end()) {
          statement();  // the end of the statement after THEN is its own
        }
        return;
      case basic_goto: case basic_gosub: case basic_restore: case basic_load:
      case basic_merge:
        if (word == basic_restore && at_end()) break;
        expression();
        break;
      case basic_on:
        expression();
        if (!at(basic_goto) && !at(basic_gosub)) missing("GOTO or GOSUB");
        ++t_;
        list(false);
        break;
      case basic_return: case basic_end_statement: case basic_stop: case basic_bye:
      case basic_new: break;
      case basic_for:
        variable();
        expect(basic_eq, "=");
        expression();
        expect(basic_to, "TO");
        expression();
        if (at(basic_step)) {
          ++t_;
          expression();
        }
        break;
      case basic_next:
        if (at(basic_name)) ++t_;
        break;
      case basic_while:
        if (!at_end()) expression();
        break;
      case basic_dim:
        for (;;) {
          if (!at(basic_name)) missing("the name of an array");
          const BasicToken& name = *t_++;
          expect(basic_lparen, "( or [");
          const BasicToken* extents = t_;
          arguments(name, 1, 4);
          written_size(name, extents);
          if (!at(basic_comma)) break;
          ++t_;
        }
        break;
      case basic_erase:
        for (;;) {
          if (!at(basic_name)) missing("the name of a variable");
          ++t_;
          if (!at(basic_comma)) break;
          ++t_;
        }
        break;
      case basic_read: case basic_input:
        for (;;) {
          variable();
          if (!at(basic_comma)) break;
          ++t_;
        }
        break;
      case basic_data: list(true); break;
      case basic_print: case basic_punch: case basic_save: items(word); break;
      case basic_put:
        expect(basic_lparen, "( or [");
        arguments(*start, 1, 1000);
        break;
      case basic_change_por:
        expect(basic_lparen, "( or [");
        arguments(*start, 2, 2);
        break;
      case basic_change_surf:
        expect(basic_lparen, "( or [");
        arguments(*start, 5, 5);
        break;
      case basic_gotoxy: case basic_poke:
        expression();
        expect(basic_comma, ",");
        expression();
        break;
      case basic_renum:
        if (!at_end()) list(false);
        break;
      case basic_run:
        if (at(basic_number)) ++t_;
        else if (!at_end()) list(false);
        break;
      case basic_list: case basic_del:
        // Ranges of line numbers: n, n -, - m, n - m, separated by ",".
        while (at(basic_number) || at(basic_minus) || at(basic_comma)) ++t_;
        break;
      default: break;  // REM; statement_fault has named every word that begins no statement
    }
    end_of(word);
  }

  void assignment() {
    const BasicToken* name = t_;
    variable();
    if (!at(basic_eq)) {
      // Most often a misspelt statement word read as a variable.
      throw "missing = after " + basic_.written(*name) +
          (kind() == basic_end ? std::string(" at the end of the line")
                               : ", before " + basic_.written(*t_)) +
          " (" + basic_.written(*name) + " is no statement word: a misspelt statement?)";
    }
    ++t_;
    expression();
  }

  // A variable, with its subscripts.
  void variable() {
    if (!at(basic_name)) missing("the name of a variable");
    const BasicToken& name = *t_++;
    if (at(basic_lparen)) {
      ++t_;
      arguments(name, 1, 4);
    }
  }

  // The array of a DIM whose extents are all written as numbers must not
  // pass the size an array may have.
  static void written_size(const BasicToken& name, const BasicToken* t) {
    double size = 1.0;
    for (;; ++t) {
      if (t->kind != basic_number) return;
      size *= std::floor(t->number + 0.5) + 1.0;
      if ((++t)->kind != basic_comma) break;
    }
    if (t->kind == basic_rparen && size > static_cast<double>(KBasic::max_array_elements))
      throw KBasic::array_size_fault(name.text.empty() ? name.variable->name : name.text);
  }

  // Expressions separated by ",".
  void list(bool may_be_empty) {
    if (may_be_empty && at_end()) return;
    for (;;) {
      expression();
      if (!at(basic_comma)) return;
      ++t_;
    }
  }

  // PRINT, PUNCH and SAVE: expressions separated by "," or ";"; PRINT and
  // PUNCH may leave an item out, SAVE needs a value.
  void items(int statement) {
    bool value = false;
    while (!at_end()) {
      if (at(basic_comma) || at(basic_semicolon)) {
        ++t_;
        continue;
      }
      expression();
      value = true;
      if (!at_end() && !at(basic_comma) && !at(basic_semicolon)) return;  // end_of names it
    }
    if (statement == basic_save && !value) missing("the value of SAVE");
  }

  // The arguments after "(" and the ")" that closes them.
  void arguments(const BasicToken& owner, int fewest, int most) {
    int count = 0;
    if (!at(basic_rparen) || fewest > 0) {
      for (;;) {
        expression();
        ++count;
        if (!at(basic_comma)) break;
        ++t_;
      }
    }
    if (!at(basic_rparen)) missing(count < most ? ", or ) or ]" : ") or ]");
    if (count < fewest || count > most) {
      throw basic_.written(owner) + " takes " +
          (fewest == most ? std::to_string(fewest)
                          : std::to_string(fewest) + " to " + std::to_string(most)) +
          " value" + (most == 1 ? "" : "s") + " in its parentheses, not " + std::to_string(count);
    }
    ++t_;
  }

  void expression() {
    operand();
    while (is_binary_operator(kind())) {
      ++t_;
      operand();
    }
  }

  void operand() {
    const Nesting level(*this);
    const BasicToken* token = t_;
    switch (token->kind) {
      case basic_plus: case basic_minus: case basic_not: ++t_; operand(); return;
      case basic_number: case basic_string: ++t_; return;
      case basic_name: variable(); return;
      case basic_lparen:
        ++t_;
        expression();
        expect(basic_rparen, ") or ]");
        return;
      default: break;
    }
    if (token->kind < basic_sqr || basic_.ends_statement(token->kind) ||
        basic_.statement_word(token->kind) || token->kind == basic_then ||
        token->kind == basic_to || token->kind == basic_step)
      missing("a value");
    ++t_;
    const ArgumentShape shape = argument_shape(token->kind);
    if (shape.kind == ArgumentShape::factor) {
      operand();
    } else if (shape.kind == ArgumentShape::list) {
      expect(basic_lparen, "( or [");
      arguments(*token, shape.fewest, shape.most);
    }
  }

  const KBasic& basic_;
  const BasicToken* t_;
  int depth_ = 0;
};

std::string KBasic::syntax_fault(const std::vector<BasicToken>& tokens) const {
  return BasicSyntax(*this, tokens.data()).fault();
}

}  // namespace kestrim
