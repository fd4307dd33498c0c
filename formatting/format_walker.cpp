// Running the format program: the walk over stored lines and the run-time
// actions of the format keywords.
#include "formatting/format_walker.h"

#include "driver/data_reader.h"
#include "driver/run_support.h"
#include "expressions/number_text.h"
#include "formatting/element_table.h"
#include "formatting/rating_writer.h"
#include "keywords/keyword_table.h"

namespace fmt {

namespace {

using driver::Fields;
using driver::RunState;

const char kExpectedFormat[] = "Expected format is: keyword = value";

using RunHandler = void (*)(RunState& state, const Fields& fields);

[[noreturn]] void faultOnLine(RunState& state, const std::string& message) {
  driver::raiseFault(state, message, state.keywordLineText(), 0, state.linesRead);
}

// A wrapped value failed: show the value with the marker under its own column.
[[noreturn]] void wrappedFault(RunState& state, const std::string& value, int64_t line) {
  driver::raiseFault(state, state.faultMessage, value, state.faultColumn - 3, line);
}

std::string evaluateKeywordNumber(RunState& state, const Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedFormat);
  std::string result;
  if (!driver::evaluateWrappedInRun(state, 'N', value, result)) {
    wrappedFault(state, value, state.linesRead);
  }
  return result;
}

/// evaluateKeywordNumber as a view, valid until the next evaluation.
std::string_view keywordNumberView(RunState& state, const Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedFormat);
  std::string_view result;
  if (!driver::evaluateWrappedViewInRun(state, 'N', value, result, fields.site(1))) {
    wrappedFault(state, value, state.linesRead);
  }
  return result;
}

const driver::Block* blockOpenedHere(RunState& state) {
  // the opening line knows the block whose body follows it
  size_t line = static_cast<size_t>(state.nextPosition - 1);
  if (line < 1 || line > state.formatProgram.size()) return nullptr;
  int b = state.formatProgram[line - 1].blockAtBody;
  return b > 0 ? &state.blocks[static_cast<size_t>(b)] : nullptr;
}

void pushLevel(RunState& state) {
  ++state.stackDepth;
  if (state.stackDepth > driver::kBlockLimit) {
    state.stackDepth = driver::kBlockLimit;
    faultOnLine(state, "$DO exhausts stack");
  }
  state.stackCount[static_cast<size_t>(state.stackDepth)] = 0;
}

// A count kept as a number goes back into the counter text when its level
// is left, so the text is as if it had been written at every $AGAIN.
void keepCountText(RunState& state, size_t level) {
  int& count = state.stackCount[level];
  if (count > 0) state.stackCounter[level] = expr::signedText(count);
  count = 0;
}

// ---------------------------------------------------------------- handlers

void unexpected(RunState& state, const Fields&) { faultOnLine(state, "Unexpected keyword"); }

void ignore(RunState&, const Fields&) {}

void runElse(RunState& state, const Fields&) {
  const size_t level = static_cast<size_t>(state.stackDepth);
  keepCountText(state, level);
  state.nextPosition = state.stackReturn[level];
  --state.stackDepth;
}

void runFacetLabel(RunState& state, const Fields& fields) {
  std::string value;
  if (!driver::evaluateWrappedInRun(state, 'I', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.keywordLine);
  }
  int f = driver::toInteger16(value);
  if (f > state.facetCount || f < 1) {
    driver::raiseFault(state,
                       "Facet number outside range 1 thru" + expr::signedText(state.facetCount) +
                           ":" + value,
                       state.keywordLineText(), 0, state.keywordLine);
  }
  std::string label;
  for (int i = 2; i <= fields.count(); ++i) {
    const std::string& text = fields.value(i);
    if (text.empty()) {
      driver::raiseFault(state, kExpectedFormat, state.keywordLineText(), 0, state.keywordLine);
    }
    std::string part;
    if (!driver::evaluateWrappedInRun(state, 'U', text, part)) {
      part = text;  // taken as written; no fault left pending
      state.faultMessage.clear();
      state.faultColumn = 0;
    }
    if (i > 2) label += ',';
    label += part;
  }
  state.facetNames[static_cast<size_t>(f)] = label;
}

void runNext(RunState& state, const Fields&) { driver::readDataLine(state); }

void runWarning(RunState& state, const Fields& fields) {
  state.warningLevel = driver::toInteger16(evaluateKeywordNumber(state, fields));
}

void runDo(RunState& state, const Fields& fields) {
  driver::checkBreak(state);  // a loop that reads no line still stops on Ctrl+C
  std::string v = evaluateKeywordNumber(state, fields);
  if (expr::readNumber(v) >= 1.0) {
    pushLevel(state);
    const std::string& value = fields.value(1);
    state.stackCounter[static_cast<size_t>(state.stackDepth)] =
        (!value.empty() && value[0] == '(') ? value : v;
    state.stackReturn[static_cast<size_t>(state.stackDepth)] = state.nextPosition;
    return;
  }
  const driver::Block* block = blockOpenedHere(state);
  if (!block) faultOnLine(state, "$DO problem");
  state.nextPosition = block->end;
}

void runAgain(RunState& state, const Fields&) {
  size_t level = static_cast<size_t>(state.stackDepth);
  std::string& counter = state.stackCounter[level];
  int& count = state.stackCount[level];
  int n;
  if (count > 0) {
    // The text would be signedText(count), which reads back as count.
    n = count - 1;
    count = n;
    if (n <= 0) {
      count = 0;
      counter = expr::signedText(n);
    }
  } else if (counter.empty() || counter[0] != '(') {
    n = driver::toInteger16(counter) - 1;
    if (n > 0) {
      count = n;  // counted on as a number from here
    } else {
      counter = expr::signedText(n);
    }
  } else {
    std::string value;
    if (!driver::evaluateWrappedInRun(state, 'N', counter, value)) {
      driver::raiseFault(state, state.faultMessage, "$DO=" + counter, state.faultColumn + 1,
                         state.linesRead);
    }
    n = driver::toInteger16(value);
  }
  if (n > 0) {
    driver::checkBreak(state);
    state.nextPosition = state.stackReturn[level];
  } else {
    --state.stackDepth;
  }
}

void runIf(RunState& state, const Fields& fields) {
  const std::string_view v = keywordNumberView(state, fields);
  const driver::Block* block = blockOpenedHere(state);
  if (!block) faultOnLine(state, "$IF or $ELSEIF problem");
  if (expr::readNumber(v) > 0.0) {
    if (block->elseAt > 0) {
      pushLevel(state);
      state.stackReturn[static_cast<size_t>(state.stackDepth)] = block->end;
    }
    return;
  }
  state.nextPosition = block->elseAt > 0 ? block->elseAt : block->end;
}

void runText(RunState& state, const Fields& fields) {
  if (!state.firstPass) return;
  std::string value;
  if (!driver::evaluateWrappedInRun(state, 'U', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.linesRead);
  }
  driver::writeHeadLine(state, value);
}

void runPrint(RunState& state, const Fields& fields) {
  std::string value;
  if (!driver::evaluateWrappedInRun(state, 'U', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.linesRead);
  }
  state.console.printEmptyLine();
  state.console.printLine(value);
}

struct RunRow {
  keywords::KeywordNumber keyword;
  RunHandler handler;
};

// Run-time handlers indexed by keyword number.
constexpr RunRow kRunHandlers[keywords::kKeywordRows + 1] = {
    {keywords::kNoKeyword, ignore},
    {keywords::kElseIf, runElse},  // never stored under this name
    {keywords::kOutput, unexpected},
    {keywords::kSpInput, unexpected},
    {keywords::kSpOutput, unexpected},
    {keywords::kLength, unexpected},
    {keywords::kFacets, unexpected},
    {keywords::kFacetLabel, runFacetLabel},
    {keywords::kNext, runNext},
    {keywords::kWarning, runWarning},
    {keywords::kDo, runDo},
    {keywords::kAgain, runAgain},
    {keywords::kIf, runIf},
    {keywords::kElse, runElse},
    {keywords::kEndIf, ignore},  // never stored
    {keywords::kRating, ratingHandler},
    {keywords::kLabel, labelHandler},
    {keywords::kText, runText},
    {keywords::kPrint, runPrint},
    {keywords::kLabelsOnly, unexpected},
    {keywords::kSpecLine, unexpected},
    {keywords::kInput, unexpected},
    {keywords::kSeparator, unexpected},
};
static_assert(keywords::rowsFollowKeywordNumbers(kRunHandlers),
              "a run-time handler row is out of place");

void runAssignment(RunState& state, const Fields& fields) {
  const std::string& expression = fields.value(1);
  std::string_view value;  // valid until the store changes
  if (!driver::evaluateViewInRun(state, expression, value, fields.site(1))) {
    driver::raiseFault(state, state.faultMessage, expression, state.faultColumn, state.linesRead);
  }
  expr::assignVariableText(state.vstack, fields.name, value);
}

}  // namespace

void executeFormatLine(RunState& state, const driver::StoredLine& line) {
  const Fields& fields = line.fields;
  if (!fields.name.empty() && fields.name[0] == '$') {
    kRunHandlers[line.keyword].handler(state, fields);
  } else {
    runAssignment(state, fields);
  }
}

void runFormatProgram(RunState& state) {
  state.stackDepth = 0;
  const int count = static_cast<int>(state.formatProgram.size());
  // The running line stands for lastKeywordLine; the last one is copied
  // there when the walk ends, however it ends.
  struct KeepLastLine {
    RunState& state;
    ~KeepLastLine() {
      try {
        if (state.runningLine != nullptr) state.lastKeywordLine = *state.runningLine;
      } catch (...) {  // out of memory while a fault ends the run: keep what is there
      }
      state.runningLine = nullptr;
    }
  } keep{state};
  int position = 1;
  while (position >= 1 && position <= count) {
    const driver::StoredLine& line = state.formatProgram[static_cast<size_t>(position - 1)];
    state.nextPosition = position + 1;
    state.runningLine = &line.text;
    executeFormatLine(state, line);
    position = state.nextPosition;
  }
}

}  // namespace fmt
