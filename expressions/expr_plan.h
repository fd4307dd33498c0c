// Evaluation from plans: each expression text that is evaluated again and
// again is taken apart once, and later evaluations only compute.
//
// A plan gives a value only when the text algorithm would give the same
// value and leave the same dependsOnRecord; for anything else (an error, an
// integer out of range, a group value that could read differently once put
// back into the text) it gives up and the text algorithm decides, from the
// start of the expression.
#ifndef KORVANT_EXPRESSIONS_EXPR_PLAN_H_
#define KORVANT_EXPRESSIONS_EXPR_PLAN_H_

#include <string>
#include <string_view>

#include "expressions/expr_eval.h"

namespace expr {

/// Turns evaluation from plans on (the default) or off; off, every
/// expression is taken apart as text on every evaluation.
void setFastEvaluation(bool on);
bool fastEvaluation();

/// Evaluates `text` from its plan. True: `value` holds the value and
/// `env.dependsOnRecord` is set as the text algorithm would set it. False:
/// no plan could give the value, and nothing has been changed.
bool evaluateByPlan(std::string_view text, EvalEnv& env, std::string& value);

/// evaluateExpression giving a view of the value in place of a copy. The
/// view stays valid until the next evaluation or the next change of a
/// variable.
bool evaluateExpressionView(std::string_view text, EvalEnv& env, std::string_view& out,
                            std::string& message, int& column);

/// evaluateExpression of "$" + command + "(" + value + ")", the form in
/// which keyword values are evaluated; the wrapped text is only made when
/// the plan cannot give the value. `value` is best a text that stays in
/// place (a stored line's value): its plan is then found without a lookup.
bool evaluateWrapped(char command, std::string_view value, EvalEnv& env, std::string& out,
                     std::string& message, int& column);

/// evaluateWrapped giving a view of the value in place of a copy. The view
/// stays valid until the next evaluation or the next change of a variable.
bool evaluateWrappedView(char command, std::string_view value, EvalEnv& env,
                         std::string_view& out, std::string& message, int& column);

/// Forgets every plan (tests use it to start afresh).
void clearPlans();

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_PLAN_H_
