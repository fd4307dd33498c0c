// Scanning an expression text: operator characters, parentheses and TABs
// outside literals. Shared by the text algorithm and the compiled plans.
#ifndef KORVANT_EXPRESSIONS_TEXT_SCAN_H_
#define KORVANT_EXPRESSIONS_TEXT_SCAN_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace expr {
namespace scan {

inline constexpr size_t kNone = std::string_view::npos;

inline constexpr std::array<bool, 256> makeOperatorTable() {
  std::array<bool, 256> table{};
  for (char c : {'+', '-', '*', '/', '^', '=', '<', '>', '&', '|'}) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}

inline constexpr std::array<bool, 256> kIsOperator = makeOperatorTable();

inline bool isOperator(char c) { return kIsOperator[static_cast<unsigned char>(c)]; }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

using platform::upperAscii;

/// First "(" and first ")" outside literals.
inline void findParentheses(std::string_view w, bool quotes, size_t& open, size_t& close) {
  if (!quotes) {
    open = w.find('(');
    close = w.find(')');
    return;
  }
  open = close = kNone;
  if (w.find('(') == kNone && w.find(')') == kNone) return;
  bool inside = false;
  for (size_t i = 0; i < w.size(); ++i) {
    char c = w[i];
    if (c == '"') {
      inside = !inside;
    } else if (!inside) {
      if (c == '(' && open == kNone) {
        open = i;
        if (close != kNone) return;
      } else if (c == ')' && close == kNone) {
        close = i;
        if (open != kNone) return;
      }
    }
  }
}

/// The last "(" before `close` outside literals (there is one).
inline size_t findLastOpenBefore(std::string_view w, size_t close) {
  bool inside = false;
  for (size_t i = close; i-- > 0;) {
    char c = w[i];
    if (c == '"') {
      inside = !inside;
    } else if (!inside && c == '(') {
      return i;
    }
  }
  return kNone;
}

/// The rightmost operator character outside literals.
inline size_t findLastOperator(std::string_view w) {
  bool inside = false;
  for (size_t i = w.size(); i-- > 0;) {
    char c = w[i];
    if (c == '"') {
      inside = !inside;
    } else if (!inside && isOperator(c)) {
      return i;
    }
  }
  return kNone;
}

inline void blankOuterTabs(std::string& text) {
  bool inside = false;
  for (char& c : text) {
    if (c == '"') {
      inside = !inside;
    } else if (c == '\t' && !inside) {
      c = ' ';
    }
  }
}

/// a == b for texts of the same length, eight bytes at a time, without a
/// call.
inline bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  const char* x = a.data();
  const char* y = b.data();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  uint64_t u, v;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) return false;
  }
  std::memcpy(&u, x + n - 8, 8);  // the last eight, overlapping what came before
  std::memcpy(&v, y + n - 8, 8);
  return u == v;
}

/// The $S letters of `w` (which begins "$S"): the first E and the first W
/// outside literals, from its third character on; kNone where absent.
inline void findEndAndWidth(std::string_view w, size_t& endAt, size_t& widthAt) {
  endAt = kNone;
  widthAt = kNone;
  bool inside = false;
  for (size_t i = 2; i < w.size(); ++i) {
    char c = w[i];
    if (c == '"') {
      inside = !inside;
    } else if (!inside) {
      c = upperAscii(c);
      if (c == 'E' && endAt == kNone) endAt = i;
      if (c == 'W' && widthAt == kNone) widthAt = i;
    }
  }
}

/// How gathering a comparison operator ended.
enum class Gathered { kOperator, kLeading, kDuplicate };

/// Gathers the comparison operator whose rightmost character is w[o]
/// (one of < > =), moving left over its other characters and blanks.
/// kOperator: `code` sums 1 "<", 2 ">", 4 "=" and `at` is the last
/// character of the left operand. kLeading: nothing stands before the
/// operator. kDuplicate: w[at] repeats a character already gathered.
/// Blanks inside a literal are never reached: its closing quote stops the
/// move first.
inline Gathered gatherComparison(std::string_view w, size_t o, int& code, size_t& at) {
  code = w[o] == '<' ? 1 : (w[o] == '>' ? 2 : 4);
  size_t i = o;
  for (;;) {
    if (i == 0) return Gathered::kLeading;
    --i;
    const char c = w[i];
    if (c == ' ') continue;
    const int bit = c == '<' ? 1 : (c == '>' ? 2 : (c == '=' ? 4 : 0));
    if (bit == 0) break;
    if (code & bit) {
      at = i;
      return Gathered::kDuplicate;
    }
    code |= bit;
  }
  at = i;
  return Gathered::kOperator;
}

/// A numeric value in one of the forms numbers take in texts: an optional
/// "-", digits with at most one ".", and an optional exponent ("E", a sign,
/// digits), as numbers are written and number literals are read.
inline bool numberForm(std::string_view value) {
  size_t i = value.empty() || value[0] != '-' ? 0 : 1;
  size_t digits = 0;
  bool point = false;
  for (; i < value.size(); ++i, ++digits) {
    const char c = value[i];
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (!isDigit(c)) {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == value.size()) return true;
  if (value[i] != 'E' || i + 2 >= value.size() || (value[i + 1] != '+' && value[i + 1] != '-')) {
    return false;
  }
  for (i += 2; i < value.size(); ++i) {
    if (!isDigit(value[i])) return false;
  }
  return true;
}

/// Whether a group's value must go back into the text as a value of its
/// own: a numeric field of any other text (one taken from a data field by
/// $U, say) would otherwise be read as part of the expression, its letters
/// as names, its operators as operators. Character fields hold no quote
/// but their own two, and numbers read back as the numbers they are.
inline bool keptAsValue(std::string_view value) {
  return !value.empty() && value[0] != '"' && !numberForm(value) &&
         value.find('"') == std::string_view::npos;
}

/// What stands for a group's value in the rebuilt text, appended to `into`:
/// the value itself, or, for a value kept as a value, $U of a literal
/// holding it, which the stages take as one operand whatever it holds and
/// which gives the value back unchanged.
inline void appendGroupValue(std::string& into, std::string_view value) {
  const bool kept = keptAsValue(value);
  if (kept) into.append("$U\"", 3);
  into.append(value.data(), value.size());
  if (kept) into += '"';
}

/// A keyword value wrapped for evaluation: "$" + command + "(" + value +
/// ")", written into `into`, which is returned.
inline const std::string& wrapInto(std::string& into, char command, std::string_view value) {
  into.assign("$");
  into += command;
  into += '(';
  into.append(value.data(), value.size());
  into += ')';
  return into;
}

}  // namespace scan
}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_TEXT_SCAN_H_
