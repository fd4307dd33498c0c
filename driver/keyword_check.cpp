// The check of a Keyword file: variables read too early, and the summary.
#include "driver/keyword_check.h"

#include <algorithm>

#include "run/keyword_numbers.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "expressions/text_scan.h"
#include "platform/text.h"

namespace driver {

namespace {

// Names are kept in capitals and once each, in the order first met, so Score and SCORE are one
// variable.
void addName(std::string_view name, std::vector<std::string>& names) {
  std::string capitals(name);
  platform::toUpperAscii(capitals);
  if (std::find(names.begin(), names.end(), capitals) == names.end()) names.push_back(capitals);
}

// The position of the ")" that closes the "(" at `open`, outside quotes;
// the end of the text when there is none.
size_t closingParenthesis(std::string_view text, size_t open) {
  // The "(" at open raises the depth to 1, and the ")" that brings it back to 0 is the answer: in
  // (A+(B)) that is position 6, not 5.
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
  }
  return text.size();
}

// Declared ahead because scanExpression and scanOperand call each other.
void scanOperand(std::string_view operand, std::vector<std::string>& names, int depth);

// Splits the text at the operators outside quotes and parentheses; the
// language has no precedence, so every operand is read alike.
void scanExpression(std::string_view text, std::vector<std::string>& names, int depth) {
  if (depth > 200) return;  // deeper nesting only repeats what was seen
  size_t start = 0;
  int level = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : '+';
    if (c == '"') quoted = !quoted;
    if (quoted && i < text.size()) continue;
    if (c == '(') ++level;
    if (c == ')' && level > 0) --level;
    if ((level == 0 && expr::scan::isOperator(c)) || i == text.size()) {
      // Operators inside parentheses do not split here; the operand goes on whole and scanOperand
      // opens the group.
      scanOperand(text.substr(start, i - start), names, depth);
      start = i + 1;
    }
  }
}

void scanOperand(std::string_view operand, std::vector<std::string>& names, int depth) {
  size_t first = operand.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  operand = operand.substr(first, operand.find_last_not_of(" \t") - first + 1);
  char c = operand[0];
  if (c == '"' || (c >= '0' && c <= '9') || c == '.') return;  // a literal
  if (c == '(') {
    size_t close = closingParenthesis(operand, 0);
    // When nothing closes the group, close is the length of the operand and the rest of the text
    // is read as its inside. Text after the ")" is read as an operand of its own, so (A)B yields A
    // and B.
    scanExpression(operand.substr(1, close - 1), names, depth + 1);
    if (close + 1 < operand.size()) scanOperand(operand.substr(close + 1), names, depth + 1);
    return;
  }
  if (c == '$') {
    if (operand.size() < 2) return;
    char letter = platform::upperAscii(operand[1]);
    std::string_view argument = operand.substr(2);
    // What follows these two letters is not searched for names.
    if (letter == 'L' || letter == 'G') return;
    if (letter == 'S') {
      // start, then E and the end column or W and the width
      size_t at = std::string_view::npos;
      int level = 0;
      for (size_t i = 0; i < argument.size() && at == std::string_view::npos; ++i) {
        char a = platform::upperAscii(argument[i]);
        if (a == '(') ++level;
        if (a == ')' && level > 0) --level;
        if (level == 0 && (a == 'E' || a == 'W')) at = i;
      }
      if (at == std::string_view::npos) return;
      scanExpression(argument.substr(0, at), names, depth + 1);
      scanExpression(argument.substr(at + 1), names, depth + 1);
      return;
    }
    // After any other letter, the rest is read as an ordinary expression.
    scanExpression(argument, names, depth + 1);
    return;
  }
  size_t open = operand.find('(');
  if (open == std::string_view::npos) {
    addName(operand, names);
    return;
  }
  // NAME(...): the group is read first
  scanOperand(operand.substr(open), names, depth + 1);
  if (open > 0) addName(operand.substr(0, open), names);
}

// The values of a stored line that are evaluated, each counted by
// whether it may be taken as written instead.
bool isEvaluatedValue(int keyword, int index) {
  // Values count from 1. The first three of a label line and the first of a facet label line are
  // searched; for other lines all are.
  if (keyword == run::kLabel) return index <= 3;
  if (keyword == run::kFacetLabel) return index == 1;
  return true;
}

}  // namespace

// Adds to the names already in the vector, which lets a caller gather several expressions into one
// list without repeats.
void collectVariableNames(std::string_view expression, std::vector<std::string>& names) {
  scanExpression(expression, names, 0);
}

// Follows the lines in their stored order, not the order in which they would run for given data. A
// name is reported once, at its first early read.
std::vector<std::string> namesReadBeforeAssigned(const std::vector<run::StoredLine>& program) {
  std::vector<std::string> assigned;
  std::vector<std::string> early;
  for (const run::StoredLine& line : program) {
    std::vector<std::string> read;
    for (int i = 1; i <= line.fields.count(); ++i) {
      if (isEvaluatedValue(line.keyword, i)) collectVariableNames(line.fields.value(i), read);
    }
    for (const std::string& name : read) {
      if (std::find(assigned.begin(), assigned.end(), name) == assigned.end() &&
          std::find(early.begin(), early.end(), name) == early.end()) {
        early.push_back(name);
      }
    }
    // Recorded only after the line's own reads are tested, so a first line that sets X from X + 1
    // reports X. The name is compared as stored, while the names read are in capitals.
    if (line.keyword == run::kNoKeyword && !line.fields.name.empty()) {
      assigned.push_back(line.fields.name);
    }
  }
  return early;
}

void printCheckSummary(run::RunState& state) {
  platform::Console& con = state.console;
  con.printEmptyLine();
  con.printLine("Check: no fault found, the Keyword file would run.");
  // A count below 1 means the Keyword file did not settle the number of facets, so the line points
  // to the $Spinput file instead.
  if (state.settings.facetCount >= 1) {
    con.printLine("Facets:" + expr::printedNumber(state.settings.facetCount));
  } else {
    con.printLine("Facets: from the $Spinput file \"" +
                  run::trimmed(state.settings.specInputFileName) + "\"");
  }
  // Labels and ratings that go to the same file name are shown on one line.
  if (state.settings.specOutputFileName == state.settings.outputFileName) {
    con.printLine("$Output+$Spoutput file: \"" + run::trimmed(state.settings.outputFileName) +
                  "\"");
  } else {
    con.printLine("$Spoutput file: \"" + run::trimmed(state.settings.specOutputFileName) + "\"");
    con.printLine("$Output file: \"" + run::trimmed(state.settings.outputFileName) + "\"");
  }
  con.printLine("Format lines:" +
                expr::printedNumber(static_cast<int64_t>(state.program.lines.size())));
  // The warnings come last and do not change the result above them: a variable read early is
  // pointed out, not refused.
  for (const std::string& name : namesReadBeforeAssigned(state.program.lines)) {
    con.warningLine("Warning: variable " + name + " is read before any line assigns it");
  }
}

}  // namespace driver
