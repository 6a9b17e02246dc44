/*
 * Turns the text of one line of steps into a step_line: values, the words they were typed as, an
 * optional unit and an optional count of equal increments, or a message saying why the line was
 * refused. read_step_line walks the tokens once, and what it has read so far decides what the next
 * token may be. Nothing is kept between calls, so the caller passes in what earlier lines of the
 * block gave. step_scale_fault checks the values of a line already read against a limit in the
 * base unit.
 */
#include "engine/base/step_line.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/base/tokens.h"

namespace kestrim {

namespace {

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// A line of one value and at most its unit, nothing more.
void read_single_value(const std::string& text, const step_line_rules& rules, step_line& out) {
  // The value is stored before the unit and the sign are checked, so a refused line can still hold
  // values: fault has to be looked at before them.
  const step_line_words& w = rules.words;
  auto fault = [&](const std::string& message) { out.fault = std::string(w.where) + ": " + message; };
  auto cursor = text.cbegin();
  std::string token, extra;
  extract_token(token, cursor, text.cend());
  double value;
  if (!whole_number_word(token, value) || !std::isfinite(value))
    return fault(quoted(token) + " is not a finite number.");
  out.values.push_back(value);
  out.words.push_back(token);
  out.first_value = token;
  std::string unit;
  if (extract_token(unit, cursor, text.cend()) != empty_token) {
    if (const std::string kind = rules.unit_fault(unit); !kind.empty()) return fault(kind);
    if (extract_token(extra, cursor, text.cend()) != empty_token)
      return fault(quoted(extra) + " follows the " + w.value + " and its unit " + quoted(unit) +
                   "; the line takes nothing more.");
    out.unit = unit;
  }
  if (rules.non_negative && !(value >= 0.0))
    fault(quoted(token) + " is no time step; a time step is 0 or more.");
}

}  // namespace

// Reading stops at the first fault, and values read up to then stay in the result. The values of
// earlier lines count too: a line may start with an increments word when values_before is 1.
step_line read_step_line(std::string_view text_view, const step_line_rules& rules,
                         std::size_t values_before, const std::string& increments_before) {
  step_line out;
  const std::string text(text_view);
  const step_line_words& w = rules.words;
  if (!rules.increments) {
    read_single_value(text, rules, out);
    return out;
  }
  auto fault = [&](const std::string& message) {
    out.fault = std::string(w.where) + ": " + message;
    return out;
  };
  auto count_fault = [&](const std::string& where, const std::string& word) {
    out.fault = count_limit_message(where, word, 1);
    return out;
  };
  const std::string one_unit =
      std::string("; ") + w.line + " takes one unit, after its last step, for all its steps.";
  auto cursor = text.cbegin();
  std::string token, increments;
  int count = 0;  // of the line's equal increments
  bool steps_word_read = false;
  while (extract_token(token, cursor, text.cend()) != empty_token) {
    // The equal increments of the block, or of this line so far.
    const std::string& given = increments_before.empty() ? increments : increments_before;
    if (classify_token(token) == number_token) {
      if (!given.empty())
        return fault(quoted(token) + " follows the equal increments " + quoted(given) +
                     ", which divide " + w.divided + "; no step can follow them.");
      // A whole number after the unit of the block's one value counts its
      // increments.
      if (rules.count_after_unit && !out.unit.empty() &&
          values_before + out.values.size() == 1) {
        // With no values before, a value 10, a unit and then 5 give the increments "5" and a count
        // of 5. A word that is not an integer leaves the switch and is refused below as a step
        // after the unit.
        switch (read_count_word(token, 1, count)) {
          case count_word::ok: increments = token; continue;
          case count_word::out_of_bounds: return count_fault(std::string(w.where) + " in", token);
          case count_word::not_integer: break;
        }
      }
      if (!out.unit.empty())
        return fault("the unit " + quoted(out.unit) + " is followed by the step " + quoted(token) +
                     one_unit);
      // A value, or a repeat "n*value".
      const std::size_t star = token.find('*');
      int repeat = 1;
      double value;
      std::string typed = token;
      if (star == std::string::npos) {
        if (!whole_number_word(token, value)) return fault(quoted(token) + " is not a number.");
      } else {
        // For "3*2.5" the part before the star is the count: 2.5 is stored three times, each with
        // the word "2.5", while first_value keeps the whole token.
        typed = token.substr(star + 1);
        const count_word times = read_count_word(std::string_view(token).substr(0, star), 1, repeat);
        if (times == count_word::not_integer || !whole_number_word(typed, value))
          return fault(quoted(token) + " is no repeat of " + w.a_value + "; a repeat is n*" +
                       w.value + ", as in " + w.repeat + ".");
        if (times == count_word::out_of_bounds) return count_fault(w.where, token);
      }
      if (!std::isfinite(value)) {
        // Reported apart from fault, which stays empty: a caller has to test both before it uses
        // the values.
        out.not_finite = typed;
        return out;
      }
      if (rules.non_negative && !(value >= 0.0))
        return fault(quoted(token) + " is no time step; a time step is 0 or more.");
      // Both lists grow by the same number, because step_scale_fault finds the word of a value by
      // its index.
      out.values.insert(out.values.end(), static_cast<std::size_t>(repeat), value);
      out.words.insert(out.words.end(), static_cast<std::size_t>(repeat), typed);
      if (out.first_value.empty()) out.first_value = token;
      continue;
    }
    if (is_increments_word(token)) {
      const std::size_t n = values_before + out.values.size();
      // The count divides one value, so the block must hold exactly one by now; a repeat such as
      // 2*5 makes two and is refused.
      if (!given.empty() || n != 1) {
        const std::string before = !given.empty() ? "the equal increments " + quoted(given)
                                   : n == 0       ? std::string(w.no_value)
                                                  : std::to_string(n) + " steps";
        return fault(quoted(token) + " follows " + before + ". To define " + w.increments + ", " +
                     w.one_value);
      }
      const std::string in = token;
      if (extract_token(token, cursor, text.cend()) == empty_token)
        return fault(quoted(in) + " is followed by no number of " + w.increments + ".");
      switch (read_count_word(token, 1, count)) {
        case count_word::not_integer:
          return fault(quoted(token) + " after " + quoted(in) + " is no number of " +
                       w.increments + ".");
        case count_word::out_of_bounds: return count_fault(std::string(w.where) + " in", token);
        case count_word::ok: break;
      }
      increments = in + " " + token;
      continue;
    }
    // Accepted once, and only after increments given on this line; otherwise the word is tested as
    // a unit.
    if (!increments.empty() && !steps_word_read && is_steps_word(token)) {
      steps_word_read = true;
      continue;
    }
    if (const std::string kind = rules.unit_fault(token); !kind.empty()) return fault(kind);
    if (!out.unit.empty())
      return fault(quoted(token) + " is a second unit after " + quoted(out.unit) + one_unit);
    // A unit needs a value on its own line; values_before does not help here.
    if (out.values.empty())
      return fault("the unit " + quoted(token) + " follows no step of its line.");
    out.unit = token;
  }
  if (!increments.empty()) {
    out.increments = count;
    out.increments_text = increments;
  }
  return out;
}

// Gives the message for the first value that, times scale, is not finite or exceeds largest in
// size, and an empty string when there is none. With a scale of 60 and a largest of 1000, 16
// passes as 960 and 17 is refused as 1020. The message quotes the word as typed, not the scaled
// value.
std::string step_scale_fault(const step_line_words& words, const step_line& line, double scale,
                             const char* base_unit, double largest) {
  for (std::size_t i = 0; i < line.values.size(); ++i) {
    const double value = line.values[i] * scale;
    if (std::isfinite(value) && std::fabs(value) <= largest) continue;
    char bound[32];
    std::snprintf(bound, sizeof bound, "%g", largest);
    return std::string(words.where) + ": " + quoted(line.words[i]) +
           (line.unit.empty() ? std::string() : " " + line.unit) + " is beyond the largest " +
           words.value + " of the input, " + bound + " " + base_unit + ".";
  }
  return std::string();
}

}  // namespace kestrim
