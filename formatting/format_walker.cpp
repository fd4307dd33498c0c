// Running the format program: the walk over stored lines and the run-time
// actions of the format keywords.
#include "formatting/format_walker.h"

#include "run/data_reader.h"
#include "run/keyword_numbers.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "formatting/compiled_program.h"
#include "formatting/element_table.h"
#include "formatting/rating_writer.h"

namespace fmt {

namespace {

using run::Fields;
using run::RunState;

const char kExpectedFormat[] = "Expected format is: keyword = value";

using RunHandler = void (*)(RunState& state, const Fields& fields);

[[noreturn]] void faultOnLine(RunState& state, const std::string& message) {
  run::raiseFault(state, message, state.reading.keywordLineText(), 0, state.pass.linesRead);
}

// A wrapped value failed: show the value with the marker under its own column.
[[noreturn]] void wrappedFault(RunState& state, const std::string& value, int64_t line) {
  run::raiseFault(state, state.evaluation.faultMessage, value, state.evaluation.faultColumn - 3,
                  line);
}

std::string evaluateKeywordNumber(RunState& state, const Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedFormat);
  std::string result;
  if (!run::evaluateWrappedInRun(state, 'N', value, result)) {
    wrappedFault(state, value, state.pass.linesRead);
  }
  return result;
}

/// evaluateKeywordNumber as a view, valid until the next evaluation.
std::string_view keywordNumberView(RunState& state, const Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedFormat);
  std::string_view result;
  if (!run::evaluateWrappedViewInRun(state, 'N', value, result, fields.site(1))) {
    wrappedFault(state, value, state.pass.linesRead);
  }
  return result;
}

const run::Block* blockOpenedHere(RunState& state) {
  // the opening line knows the block whose body follows it
  size_t line = static_cast<size_t>(state.stack.nextPosition - 1);
  const std::vector<run::StoredLine>& lines = state.program.storedLines();
  if (line < 1 || line > lines.size()) return nullptr;
  int b = lines[line - 1].blockAtBody;
  return b > 0 ? &state.program.blocks[static_cast<size_t>(b)] : nullptr;
}

void pushLevel(RunState& state) {
  ++state.stack.depth;
  if (state.stack.depth > run::kBlockLimit) {
    state.stack.depth = run::kBlockLimit;
    faultOnLine(state, "$DO exhausts stack");
  }
  state.stack.count[static_cast<size_t>(state.stack.depth)] = 0;
}

// A count kept as a number goes back into the counter text when its level
// is left, so the text is as if it had been written at every $AGAIN.
void keepCountText(RunState& state, size_t level) {
  int& count = state.stack.count[level];
  if (count > 0) state.stack.counter[level] = expr::signedText(count);
  count = 0;
}

// ---------------------------------------------------------------- handlers

void unexpected(RunState& state, const Fields&) { faultOnLine(state, "Unexpected keyword"); }

void ignore(RunState&, const Fields&) {}

void runElse(RunState& state, const Fields&) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  keepCountText(state, level);
  state.stack.nextPosition = state.stack.returnTo[level];
  --state.stack.depth;
}

void runFacetLabel(RunState& state, const Fields& fields) {
  state.effects->needsTheRun(state);  // outlives the group
  std::string value;
  if (!run::evaluateWrappedInRun(state, 'I', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.reading.keywordLine);
  }
  int f = run::toInteger16(value);
  if (f > state.settings.facetCount || f < 1) {
    run::raiseFault(state,
                    "Facet number outside range 1 thru" +
                        expr::signedText(state.settings.facetCount) + ":" + value,
                    state.reading.keywordLineText(), 0, state.reading.keywordLine);
  }
  std::string label;
  for (int i = 2; i <= fields.count(); ++i) {
    const std::string& text = fields.value(i);
    if (text.empty()) {
      run::raiseFault(state, kExpectedFormat, state.reading.keywordLineText(), 0,
                      state.reading.keywordLine);
    }
    std::string part;
    if (!run::evaluateWrappedInRun(state, 'U', text, part)) {
      part = text;  // taken as written; no fault left pending
      state.evaluation.faultMessage.clear();
      state.evaluation.faultColumn = 0;
    }
    if (i > 2) label += ',';
    label += part;
  }
  state.settings.facetNames[static_cast<size_t>(f)] = label;
}

void runNext(RunState& state, const Fields&) {
  run::readFurtherRecord(state);  // in a parallel pass, read with the group
}

void runWarning(RunState& state, const Fields& fields) {
  state.effects->needsTheRun(state);  // outlives the group
  state.settings.warningLevel = run::toInteger16(evaluateKeywordNumber(state, fields));
}

void runDo(RunState& state, const Fields& fields) {
  run::checkBreak(state);  // a loop that reads no line still stops on Ctrl+C
  std::string v = evaluateKeywordNumber(state, fields);
  if (expr::readNumber(v) >= 1.0) {
    pushLevel(state);
    const std::string& value = fields.value(1);
    state.stack.counter[static_cast<size_t>(state.stack.depth)] =
        (!value.empty() && value[0] == '(') ? value : v;
    state.stack.returnTo[static_cast<size_t>(state.stack.depth)] = state.stack.nextPosition;
    return;
  }
  const run::Block* block = blockOpenedHere(state);
  if (!block) faultOnLine(state, "$DO problem");
  state.stack.nextPosition = block->end;
}

void runAgain(RunState& state, const Fields&) {
  size_t level = static_cast<size_t>(state.stack.depth);
  std::string& counter = state.stack.counter[level];
  int& count = state.stack.count[level];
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
    n = run::toInteger16(counter) - 1;
    if (n > 0) {
      count = n;  // counted on as a number from here
    } else {
      counter = expr::signedText(n);
    }
  } else {
    std::string value;
    if (!run::evaluateWrappedInRun(state, 'N', counter, value)) {
      run::raiseFault(state, state.evaluation.faultMessage, "$DO=" + counter,
                      state.evaluation.faultColumn + 1, state.pass.linesRead);
    }
    n = run::toInteger16(value);
  }
  if (n > 0) {
    run::checkBreak(state);
    state.stack.nextPosition = state.stack.returnTo[level];
  } else {
    --state.stack.depth;
  }
}

void runIf(RunState& state, const Fields& fields) {
  const std::string_view v = keywordNumberView(state, fields);
  const run::Block* block = blockOpenedHere(state);
  if (!block) faultOnLine(state, "$IF or $ELSEIF problem");
  if (expr::readNumber(v) > 0.0) {
    if (block->elseAt > 0) {
      pushLevel(state);
      state.stack.returnTo[static_cast<size_t>(state.stack.depth)] = block->end;
    }
    return;
  }
  state.stack.nextPosition = block->elseAt > 0 ? block->elseAt : block->end;
}

void runText(RunState& state, const Fields& fields) {
  if (!state.pass.firstPass) return;
  std::string value;
  if (!run::evaluateWrappedInRun(state, 'U', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.pass.linesRead);
  }
  state.effects->giveLine(state, false, value);
}

void runPrint(RunState& state, const Fields& fields) {
  std::string value;
  if (!run::evaluateWrappedInRun(state, 'U', fields.value(1), value)) {
    wrappedFault(state, fields.value(1), state.pass.linesRead);
  }
  state.effects->giveLine(state, true, value);
}

struct RunRow {
  run::KeywordNumber keyword;
  RunHandler handler;
};

// Run-time handlers indexed by keyword number.
constexpr RunRow kRunHandlers[run::kKeywordRows + 1] = {
    {run::kNoKeyword, ignore},
    {run::kElseIf, runElse},  // never stored under this name
    {run::kOutput, unexpected},
    {run::kSpInput, unexpected},
    {run::kSpOutput, unexpected},
    {run::kLength, unexpected},
    {run::kFacets, unexpected},
    {run::kFacetLabel, runFacetLabel},
    {run::kNext, runNext},
    {run::kWarning, runWarning},
    {run::kDo, runDo},
    {run::kAgain, runAgain},
    {run::kIf, runIf},
    {run::kElse, runElse},
    {run::kEndIf, ignore},  // never stored
    {run::kRating, ratingHandler},
    {run::kLabel, labelHandler},
    {run::kText, runText},
    {run::kPrint, runPrint},
    {run::kLabelsOnly, unexpected},
    {run::kSpecLine, unexpected},
    {run::kInput, unexpected},
    {run::kSeparator, unexpected},
};
static_assert(run::rowsFollowKeywordNumbers(kRunHandlers),
              "a run-time handler row is out of place");

void runAssignment(RunState& state, const Fields& fields) {
  const std::string& expression = fields.value(1);
  std::string_view value;  // valid until the store changes
  if (!run::evaluateViewInRun(state, expression, value, fields.site(1))) {
    run::raiseFault(state, state.evaluation.faultMessage, expression, state.evaluation.faultColumn,
                    state.pass.linesRead);
  }
  expr::assignVariableText(state.vstack, fields.name, value);
}

}  // namespace

void executeFormatLine(RunState& state, const run::StoredLine& line) {
  const Fields& fields = line.fields;
  if (!fields.name.empty() && fields.name[0] == '$') {
    kRunHandlers[line.keyword].handler(state, fields);
  } else {
    runAssignment(state, fields);
  }
}

void keepLastKeywordLine(RunState& state) noexcept {
  try {
    if (state.reading.runningLine != nullptr) {
      state.reading.lastKeywordLine = *state.reading.runningLine;
    }
  } catch (...) {  // out of memory while a fault ends the run: keep what is there
  }
  state.reading.runningLine = nullptr;
}

void runLineGroup(RunState& state) {
  state.stack.depth = 0;
  // Lines with a compiled form run from it; the others, and every line
  // whose compiled form gives up, run from their stored fields.
  if (const CompiledProgram* compiled = compiledProgramFor(state)) {
    runCompiledProgram(*compiled, state);
    return;
  }
  const std::vector<run::StoredLine>& lines = state.program.storedLines();
  const int count = static_cast<int>(lines.size());
  int position = 1;
  while (position >= 1 && position <= count) {
    const run::StoredLine& line = lines[static_cast<size_t>(position - 1)];
    state.stack.nextPosition = position + 1;
    state.reading.runningLine = &line.text;
    executeFormatLine(state, line);
    position = state.stack.nextPosition;
  }
}

void runFormatProgram(RunState& state) {
  // The running line stands for lastKeywordLine; the last one is copied
  // there when the walk ends, however it ends.
  LastKeywordLineKeeper keep{state};
  runLineGroup(state);
}

}  // namespace fmt
