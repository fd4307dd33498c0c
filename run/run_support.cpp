// Evaluation, faults and head lines on the run state.
#include "run/run_support.h"

#include "run/fault.h"
#include "expressions/expr_eval.h"
#include "expressions/number_text.h"
#include "platform/text.h"

namespace run {

namespace {

// What an evaluation reads from the run: variables, record and counters.
expr::EvalEnv runEnv(const RunState& state, std::string_view record) {
  expr::EvalEnv env;
  env.vars = &state.vstack;
  env.record = record;
  env.linesRead = state.pass.linesRead;
  env.groupsRead = state.pass.groupsRead;
  env.separatorCode = state.settings.separatorCode;
  env.cache = state.evalCache.get();
  return env;
}

// Ends the run with the report of a stop: only what the stop names, no
// variables, keyword line or data line beside it.
[[noreturn]] void raiseStop(const expr::EvalStop& stop) {
  FaultReport report;
  report.message = stop.message;
  report.column = stop.column;
  report.text = stop.text;
  report.lineNumber = stop.lineNumber;
  reportFault(std::move(report));
}

// The evaluation read a data field as an expression: the run says so the
// first time.
[[gnu::noinline, gnu::cold]] void announceExpressionField(RunState& state) {
  expr::ExpressionField& noted = state.evalCache->expressionField;
  noted.found = false;
  std::atomic<bool>& given = state.notices->fieldAsExpression;
  if (given.load(std::memory_order_acquire)) {
    noted.wanted = false;
    return;
  }
  std::string line = "Data field read as an expression: " + noted.text + " gave " +
                     noted.value + " (line" + expr::signedText(state.pass.linesRead) + ")";
  if (const Fields* label = state.evaluation.labelNumberOf) {
    line += "; to keep it as a name, give it as a label: $LABEL = " + label->value(1) + ", , " +
            label->value(2);
  }
  giveNoticeOnce(state, given, line);
  // a worker, which only records it, goes on looking until the applying
  // thread has given it
  if (given.load(std::memory_order_acquire)) noted.wanted = false;
}

// Hands the outcome back to the run: the column of a fault and the flag;
// a stopped evaluation ends the run.
bool settle(RunState& state, const expr::EvalEnv& env, int column, expr::EvalOutcome outcome) {
  if (env.cache->expressionField.found) {
    if (outcome == expr::EvalOutcome::kOk) {
      announceExpressionField(state);
    } else {
      env.cache->expressionField.found = false;
    }
  }
  if (outcome == expr::EvalOutcome::kStopped) raiseStop(env.cache->stop);
  // A worker's group may read a variable left by an earlier group, which
  // its empty store does not hold; the applying thread runs it instead.
  if (outcome != expr::EvalOutcome::kOk) state.effects->needsTheRun(state);
  state.evaluation.faultColumn = column;
  state.evaluation.dependsOnRecord = env.dependsOnRecord;
  return outcome == expr::EvalOutcome::kOk;
}

// An integer conversion out of range, as a stop of its own.
[[noreturn]] void raiseRangeStop(const char* message, std::string_view text) {
  expr::EvalStop stop;
  stop.message = message;
  stop.text = std::string(text);
  raiseStop(stop);
}

/// The site of a stored line's value, where this thread may write it: a
/// worker reads the run's stored lines, whose sites are the run's, so its
/// evaluations find their plans by their texts.
expr::EvalSite* ownSite(const RunState& state, expr::EvalSite* site) {
  return state.program.sharedLines != nullptr ? nullptr : site;
}

}  // namespace

bool evaluateInRun(RunState& state, std::string_view text, std::string& value) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  auto outcome =
      expr::evaluateExpression(text, env, value, state.evaluation.faultMessage, column);
  return settle(state, env, column, outcome);
}

bool evaluateViewInRun(RunState& state, std::string_view text, std::string_view& value,
                       expr::EvalSite* site) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  auto outcome = expr::evaluateExpressionView(text, env, value, state.evaluation.faultMessage,
                                              column, ownSite(state, site));
  return settle(state, env, column, outcome);
}

bool evaluateWithoutRecord(RunState& state, std::string_view text, std::string& value) {
  expr::EvalEnv env = runEnv(state, std::string_view());
  int column = 0;
  auto outcome =
      expr::evaluateExpression(text, env, value, state.evaluation.faultMessage, column);
  return settle(state, env, column, outcome);
}

bool evaluateWrappedInRun(RunState& state, char command, std::string_view value,
                          std::string& result) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  auto outcome =
      expr::evaluateWrapped(command, value, env, result, state.evaluation.faultMessage, column);
  return settle(state, env, column, outcome);
}

bool evaluateWrappedViewInRun(RunState& state, char command, std::string_view value,
                              std::string_view& result, expr::EvalSite* site) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  auto outcome = expr::evaluateWrappedView(
      command, value, env, result, state.evaluation.faultMessage, column, ownSite(state, site));
  return settle(state, env, column, outcome);
}

void giveNoticeOnce(RunState& state, std::atomic<bool>& given, std::string_view line) {
  if (given.load(std::memory_order_acquire)) return;
  state.effects->giveNotice(state, given, line);
}

void beginDataPass(RunState& state) {
  // A long value of the pass before (a long line's field) is not kept
  // through this one.
  std::string& kept = state.evalCache->viewedValue;
  if (kept.capacity() > (1 << 16)) std::string().swap(kept);
  state.evalCache->expressionField.wanted =
      !state.notices->fieldAsExpression.load(std::memory_order_acquire);
}

int toInteger16(std::string_view text) {
  int out = 0;
  if (!expr::tryInteger16(text, out)) raiseRangeStop(expr::kInteger16Range, text);
  return out;
}

int32_t toInteger32(std::string_view text) {
  int32_t out = 0;
  if (!expr::tryInteger32(text, out)) raiseRangeStop(expr::kInteger32Range, text);
  return out;
}

void raiseFault(RunState& state, std::string message, std::string text, int column,
                int64_t lineNumber) {
  FaultReport report;
  report.variables = state.vstack.entries;
  report.keywordLine = state.reading.keywordLineText();
  report.dataLine = state.pass.lastDataLine;
  report.message = std::move(message);
  report.column = column;
  report.text = std::move(text);
  report.lineNumber = lineNumber;
  reportFault(std::move(report));
}

void raiseFileFault(RunState& state, std::string message) {
  FaultReport report;
  report.variables = state.vstack.entries;
  report.message = std::move(message);
  reportFault(std::move(report));
}

void writeHeadLine(RunState& state, std::string_view line) {
  if (state.channels.headText.isOpen()) {
    state.channels.headText.writeLine(line);
  } else {
    state.channels.heldHeadLines.emplace_back(line);
  }
}

NameOrigin originOfName(const RunState& state, const std::string& name) {
  NameOrigin origin;
  const std::string& typed = state.reading.typedWord;
  if (typed.empty()) return origin;
  origin.typed = true;
  origin.letters = name;
  // The word in hand is the typed word in capitals, letter for letter; a
  // name taken from its values stands there (one computed does not).
  std::string word = typed;
  platform::toUpperAscii(word);
  const size_t equals = word.find('=');
  if (name.empty() || equals == std::string::npos) return origin;
  const size_t at = word.find(name, equals + 1);
  if (at != std::string::npos) origin.letters = typed.substr(at, name.size());
  return origin;
}

std::string wrapValue(char command, std::string_view value) {
  std::string out = "$";
  out += command;
  out += '(';
  out += value;
  out += ')';
  return out;
}

}  // namespace run
