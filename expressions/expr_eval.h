// Expression evaluation: the one entry point for every expression text.
#ifndef KORVANT_EXPRESSIONS_EXPR_EVAL_H_
#define KORVANT_EXPRESSIONS_EXPR_EVAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "expressions/eval_cache.h"
#include "expressions/variables.h"

namespace expr {

/// Levels of nested steps (operands, groups, rebuilt texts, command
/// arguments) one evaluation may reach; one level further fails with
/// "Expression too deeply nested: ".
constexpr int kMaxNestingDepth = 2000;

/// How an evaluation ended.
enum class EvalOutcome {
  kOk,       ///< `value` holds the value
  kFailed,   ///< `message` and `column` say why; the caller decides
  kStopped,  ///< the cache's `stop` says why; the run cannot go on
};

/// What an evaluation reads besides the expression, and the one flag it
/// leaves behind.
struct EvalEnv {
  const Variables* vars = nullptr;  ///< the Vstack
  std::string_view record;          ///< the current data record
  int64_t linesRead = 0;            ///< read by $L
  int64_t groupsRead = 0;           ///< read by $G
  int separatorCode = 44;           ///< field separator of $C
  int dependsOnRecord = 0;          ///< out: -1 when a variable or $S was used
  /// The evaluator's state of the run: plans, memos, buffers, the report
  /// of a stop. Without one each evaluation makes a fresh one for itself
  /// (and so never uses a plan); the view entries need one.
  EvalCache* cache = nullptr;
};

/// Evaluates `text`. On kOk `value` holds the value text, `message` is
/// empty and `column` 0. On kFailed `message` holds the message literal
/// followed by the failing step's text and `column` the 1-based error
/// column in `text`. On kStopped `env.cache->stop` holds the report the
/// run ends with (an evaluation without a cache tells only that it
/// stopped), and `value`, `message` and `column` are empty: an integer
/// conversion out of range (number_text.h) stops, and so does a quoted
/// field of the record that cannot be read (quoted_fields.h); nothing is
/// thrown. Clears `dependsOnRecord` before it starts, and again on kFailed
/// and kStopped. Division by zero, an infinite result and a power that is
/// not a number fail at the operator; nesting beyond kMaxNestingDepth fails
/// with "Expression too deeply nested: " (a deep evaluation runs on a
/// helper thread with a large stack, so no build runs out of stack).
EvalOutcome evaluateExpression(std::string_view text, EvalEnv& env, std::string& value,
                               std::string& message, int& column);

/// evaluateExpression by the text algorithm alone, never from a plan
/// (expr_plan.h); the same outcome, only slower.
EvalOutcome evaluateAsText(std::string_view text, EvalEnv& env, std::string& value,
                           std::string& message, int& column);

/// evaluateExpression giving a view of the value in place of a copy. The
/// view stays valid until the next evaluation or the next change of a
/// variable. Needs env.cache.
EvalOutcome evaluateExpressionView(std::string_view text, EvalEnv& env, std::string_view& out,
                                   std::string& message, int& column, EvalSite* site = nullptr);

/// evaluateExpression of "$" + command + "(" + value + ")", the form in
/// which keyword values are evaluated; the wrapped text is only made when
/// the plan cannot give the value. `value` is best a text that stays in
/// place (a stored line's value): its plan is then found without a lookup.
EvalOutcome evaluateWrapped(char command, std::string_view value, EvalEnv& env,
                            std::string& out, std::string& message, int& column);

/// evaluateWrapped giving a view of the value in place of a copy. The view
/// stays valid until the next evaluation or the next change of a variable.
/// Needs env.cache.
EvalOutcome evaluateWrappedView(char command, std::string_view value, EvalEnv& env,
                                std::string_view& out, std::string& message, int& column,
                                EvalSite* site = nullptr);

/// For both evaluators: field `field` of the current record for $C
/// (letter 'C') or $T ('T'), through the run's remembered field places.
/// False, with `fault` saying why, when a quoted field cannot be read.
inline bool fieldOfRecord(const EvalEnv& env, char letter, int field, std::string& out,
                          FieldFault& fault) {
  const char separator = letter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
  return recordField(env.record, field, separator, out, fault,
                     env.cache != nullptr ? &env.cache->fields() : nullptr);
}

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_EVAL_H_
