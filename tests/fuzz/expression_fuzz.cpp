// libFuzzer target: expression texts against a small variable store and a
// data record. Input: one byte choosing the separator, then the expression,
// a line feed and the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expressions/expr_eval.h"

namespace {

const expr::Variables& fixedVariables() {
  static const expr::Variables vars = [] {
    expr::Variables v;
    expr::assignVariable(v, "A", "5");
    expr::assignVariable(v, "B", "-2.5");
    expr::assignVariable(v, "S", "\"Ab c\"");
    expr::assignVariable(v, "F", "\"1+(2\"");
    expr::assignVariable(v, "E", "");
    expr::assignVariable(v, "H", "1E38");
    expr::assignVariable(v, "Q", "\"$S1W3\"");
    return v;
  }();
  return vars;
}

struct Outcome {
  bool stopped = false;
  bool ok = false;
  std::string value, message;
  int column = 0;
  int depends = 0;
  std::string stopText;
};

Outcome evaluateOnce(std::string_view text, std::string_view record, int separator) {
  Outcome out;
  expr::EvalEnv env;
  env.vars = &fixedVariables();
  env.record = record;
  env.separatorCode = separator;
  env.linesRead = 7;
  env.groupsRead = 3;
  env.dependsOnRecord = 99;
  expr::EvalCache cache;  // fresh, as an evaluation without one makes for itself
  env.cache = &cache;
  const expr::EvalOutcome outcome =
      expr::evaluateExpression(text, env, out.value, out.message, out.column);
  out.ok = outcome == expr::EvalOutcome::kOk;
  out.stopped = outcome == expr::EvalOutcome::kStopped;  // an ordinary outcome here
  if (out.stopped) {
    const expr::EvalStop& s = cache.stop;
    out.stopText = s.message + " | " + s.text + " | " + std::to_string(s.column) + " | " +
                   std::to_string(s.lineNumber);
  }
  out.depends = env.dependsOnRecord;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kSeparators[] = {',', ' ', '\t', ';'};
  const int separator = kSeparators[data[0] % 4];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\n');
  const std::string_view text = rest.substr(0, cut);
  const std::string_view record = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

  const Outcome first = evaluateOnce(text, record, separator);
  if (!first.stopped) {
    if (first.ok && (!first.message.empty() || first.column != 0)) std::abort();
    if (!first.ok && (first.message.empty() || first.depends != 0 || !first.value.empty())) std::abort();
    if (first.depends != 0 && first.depends != -1) std::abort();
  } else {
    // A stop hands back nothing else and always says why.
    if (!first.value.empty() || !first.message.empty() || first.column != 0 ||
        first.depends != 0 || first.stopText.compare(0, 3, " | ") == 0) {
      std::abort();
    }
  }
  // Buffers are reused between evaluations: a second run must agree.
  const Outcome second = evaluateOnce(text, record, separator);
  if (first.stopped != second.stopped || first.ok != second.ok || first.value != second.value ||
      first.message != second.message || first.column != second.column ||
      first.depends != second.depends || first.stopText != second.stopText) {
    std::abort();
  }
  return 0;
}
