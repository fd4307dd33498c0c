// Scanning an expression text: operator characters, parentheses and TABs
// outside literals. Shared by the text algorithm and the compiled plans.
#ifndef KORVANT_EXPRESSIONS_TEXT_SCAN_H_
#define KORVANT_EXPRESSIONS_TEXT_SCAN_H_

#include <array>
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

}  // namespace scan
}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_TEXT_SCAN_H_
