// Evaluation speed of typical keyword values and assignments.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expressions/expr_eval.h"

namespace {

// The fourth comma-separated item is the same text as the variable NAME set below, which
// nameCompare sets against $C(4).
const char kRecord[] = "1047,12,3,Smith Anna,4,2.5,North";

void evaluateLoop(benchmark::State& state, const char* text) {
  expr::Variables vars;
  expr::assignVariable(vars, "A", "41");
  expr::assignVariable(vars, "K", "3");
  expr::assignVariable(vars, "X", "2");
  expr::assignVariable(vars, "Y", "1");
  expr::assignVariable(vars, "NAME", "\"Smith Anna\"");
  // Made once, outside the loop, so that each iteration after the first finds the cache as the
  // earlier ones left it.
  expr::EvalCache cache;
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = kRecord;
  env.cache = &cache;
  std::string value, message;
  int column = 0;
  for (auto _ : state) {
    expr::EvalOutcome outcome = expr::evaluateExpression(text, env, value, message, column);
    // Without these two calls the optimizer could drop work whose result nobody reads.
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(value.data());
  }
  // Looked at only after the loop, which keeps the test out of the timed part; a message left
  // there marks the benchmark as failed.
  if (!message.empty()) state.SkipWithError(message.c_str());
}

/// Many distinct texts, each evaluated in turn: the time per evaluation
/// stays that of a few texts however many there are (the plan store grows).
void distinctTexts(benchmark::State& state) {
  // Must be at least 1, because the first iteration reads texts[0].
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  // The texts differ only in the number: k = 0 gives "A + 0 * K", k = 199 gives "A + 199 * K".
  for (int k = 0; k < count; ++k) texts.push_back("A + " + std::to_string(k) + " * K");
  expr::Variables vars;
  expr::assignVariable(vars, "A", "41");
  expr::assignVariable(vars, "K", "3");
  expr::EvalCache cache;
  expr::EvalEnv env;
  env.vars = &vars;
  env.cache = &cache;
  std::string value, message;
  int column = 0;
  size_t next = 0;
  for (auto _ : state) {
    expr::EvalOutcome outcome = expr::evaluateExpression(texts[next], env, value, message, column);
    benchmark::DoNotOptimize(outcome);
    // Wraps round by comparison, so no division is timed; with 200 texts, iteration 201 is back at
    // texts[0].
    if (++next == texts.size()) next = 0;
  }
  state.counters["compiled"] = static_cast<double>(cache.counts().compiled);
}

}  // namespace

// The sizes lie a factor of ten apart, so a cost that grows with the number of texts shows in the
// times.
BENCHMARK(distinctTexts)->Arg(200)->Arg(2000)->Arg(20000);
BENCHMARK_CAPTURE(evaluateLoop, field, "$C(3)");
BENCHMARK_CAPTURE(evaluateLoop, variablePlusOne, "A+1");
BENCHMARK_CAPTURE(evaluateLoop, twoComparisons, "(X<3)&(Y>0)");
BENCHMARK_CAPTURE(evaluateLoop, columns, "$S1W5");
BENCHMARK_CAPTURE(evaluateLoop, concatenation, "\"A\"+$C(2)");
BENCHMARK_CAPTURE(evaluateLoop, integerOfSum, "$I(K+2)");
BENCHMARK_CAPTURE(evaluateLoop, wrappedRating, "$I($C(5))");
BENCHMARK_CAPTURE(evaluateLoop, wrappedLabel, "$U($C(4))");
BENCHMARK_CAPTURE(evaluateLoop, fraction, "$N($C(6))/3");
BENCHMARK_CAPTURE(evaluateLoop, nameCompare, "$U(NAME=$C(4))");

BENCHMARK_MAIN();
