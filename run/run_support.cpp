// Evaluation, faults and head lines on the run state.
#include "run/run_support.h"

#include "run/fault.h"
#include "expressions/expr_eval.h"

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

// Hands the outcome back to the run: the column of a fault and the flag.
bool settle(RunState& state, const expr::EvalEnv& env, int column, bool ok) {
  state.evaluation.faultColumn = column;
  state.evaluation.dependsOnRecord = env.dependsOnRecord;
  return ok;
}

}  // namespace

bool evaluateInRun(RunState& state, std::string_view text, std::string& value) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  bool ok = expr::evaluateExpression(text, env, value, state.evaluation.faultMessage, column);
  return settle(state, env, column, ok);
}

bool evaluateViewInRun(RunState& state, std::string_view text, std::string_view& value,
                       expr::EvalSite* site) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  bool ok =
      expr::evaluateExpressionView(text, env, value, state.evaluation.faultMessage, column, site);
  return settle(state, env, column, ok);
}

bool evaluateWithoutRecord(RunState& state, std::string_view text, std::string& value) {
  expr::EvalEnv env = runEnv(state, std::string_view());
  int column = 0;
  bool ok = expr::evaluateExpression(text, env, value, state.evaluation.faultMessage, column);
  return settle(state, env, column, ok);
}

bool evaluateWrappedInRun(RunState& state, char command, std::string_view value,
                          std::string& result) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  bool ok =
      expr::evaluateWrapped(command, value, env, result, state.evaluation.faultMessage, column);
  return settle(state, env, column, ok);
}

bool evaluateWrappedViewInRun(RunState& state, char command, std::string_view value,
                              std::string_view& result, expr::EvalSite* site) {
  expr::EvalEnv env = runEnv(state, state.pass.lastDataLine);
  int column = 0;
  bool ok = expr::evaluateWrappedView(command, value, env, result, state.evaluation.faultMessage,
                                      column, site);
  return settle(state, env, column, ok);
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

std::string wrapValue(char command, std::string_view value) {
  std::string out = "$";
  out += command;
  out += '(';
  out += value;
  out += ')';
  return out;
}

}  // namespace run
