// Evaluation speed of typical keyword values and assignments.
#include <benchmark/benchmark.h>

#include <string>

#include "expressions/expr_eval.h"

namespace {

const char kRecord[] = "1047,12,3,Smith Anna,4,2.5,North";

void evaluateLoop(benchmark::State& state, const char* text) {
  expr::Variables vars;
  expr::assignVariable(vars, "A", "41");
  expr::assignVariable(vars, "K", "3");
  expr::assignVariable(vars, "X", "2");
  expr::assignVariable(vars, "Y", "1");
  expr::assignVariable(vars, "NAME", "\"Smith Anna\"");
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = kRecord;
  std::string value, message;
  int column = 0;
  for (auto _ : state) {
    bool ok = expr::evaluateExpression(text, env, value, message, column);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value.data());
  }
  if (!message.empty()) state.SkipWithError(message.c_str());
}

}  // namespace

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
