// Acting on a keyword line: classification, assignments, storing, and the
// duplicate notice of once-only keywords.
#include "keywords/keyword_lines.h"

#include <string>

#include "run/run_support.h"
#include "expressions/text_scan.h"
#include "expressions/variables.h"
#include "keywords/keyword_table.h"
#include "keywords/line_split.h"
#include "keywords/setup_actions.h"
#include "platform/text.h"

namespace keywords {

namespace {

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

/// A variable assignment `NAME = expression`: checked, stored, and made
/// known at once so later keyword values may use the variable.
void processAssignment(run::RunState& state) {
  const std::string& word = state.reading.keywordName;
  const run::Fields& fields = state.reading.fields;
  if (fields.count() != 1) {
    keywordFault(state, "Variables must be of format: name = expression",
                 state.reading.lastKeywordLine, 0);
  }
  if (word.empty()) keywordFault(state, "Keyword or Variable name expected", word, 0);
  if (!isCapital(word[0])) {
    keywordFault(state, "Commands start with $  Variable names with A-Z", word, 1);
  }
  // the rightmost bad character is the one reported
  for (size_t i = word.size() - 1; i >= 1; --i) {
    if (!isCapital(word[i]) && !expr::scan::isDigit(word[i])) {
      keywordFault(state, "Variable names can only comprise A-Z and 0-9", word,
                   static_cast<int>(i + 1));
    }
  }
  storeFormatLine(state, fields);

  const std::string& expression = fields.value(1);
  std::string value;
  if (!run::evaluateWithoutRecord(state, expression, value)) {
    keywordFault(state, state.evaluation.faultMessage, expression, state.evaluation.faultColumn);
  }
  std::string message = expr::assignVariable(state.vstack, word, std::move(value));
  if (!message.empty()) {
    keywordFault(state, std::move(message), expression + ": " + expr::vstackText(state.vstack), 0);
  }
}

}  // namespace

void processKeywordLine(run::RunState& state) {
  const std::string& word = state.reading.keywordName;
  if (!word.empty() && word[0] == '$') {
    int keyword = findKeyword(word);
    if (keyword == run::kNoKeyword) {
      keywordFault(state, "Unknown or too abbreviated keyword", state.reading.lastKeywordLine, 0);
    }
    state.reading.keywordNumber = keyword;
    kSetupHandlers[keyword].handler(state, state.reading.fields);
    return;
  }
  state.reading.keywordNumber = run::kNoKeyword;
  processAssignment(state);
}

void processSplitLine(run::RunState& state) {
  state.reading.keywordName = state.reading.fields.name;
  platform::toUpperAscii(state.reading.keywordName);
  state.reading.fields.name.clear();
  processKeywordLine(state);
}

void storeFormatLine(run::RunState& state) { storeFormatLine(state, state.reading.fields); }

void storeFormatLine(run::RunState& state, const run::Fields& fields) {
  run::StoredLine& line = state.program.lines.emplace_back();
  line.text = state.reading.keywordName;
  line.text += '=';
  for (int i = 1; i <= fields.count(); ++i) {
    if (i > 1) line.text += ',';
    line.text += fields.value(i);
  }
  // The line keeps the fields it was split into, which are what splitting
  // its stored text again would give: the values are already trimmed, and
  // a cut is only ever made outside quotes. Its keyword number is found
  // now instead of on every record group.
  line.fields.name = state.reading.keywordName;
  platform::toUpperAscii(line.fields.name);
  line.fields.values = fields.values;
  line.fields.markStored();
  line.keyword = (!line.fields.name.empty() && line.fields.name[0] == '$')
                     ? findKeyword(line.fields.name)
                     : run::kNoKeyword;
}

bool takeOnceOnly(run::RunState& state, int keyword) {
  char& mark = state.settings.seenKeywords[static_cast<size_t>(keyword - 1)];
  if (mark != ' ') {
    std::string notice = "Duplicate keyword ignored in line:";
    notice += ' ';
    notice += std::to_string(state.reading.keywordLine);
    notice += " keyword is: ";
    notice += state.reading.lastKeywordLine;
    state.console.noticeLine(notice);
    return false;
  }
  mark = '"';
  return true;
}

void keywordFault(run::RunState& state, std::string message, std::string text, int column) {
  run::raiseFault(state, std::move(message), std::move(text), column, state.reading.keywordLine);
}

void keywordLineFault(run::RunState& state, std::string message) {
  keywordFault(state, std::move(message), state.reading.lastKeywordLine, 0);
}

}  // namespace keywords
