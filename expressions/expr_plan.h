// Evaluation from plans: each expression text that is evaluated again and
// again is taken apart once into a plan (plan_nodes.h) made a typed
// expression (typed_expression.h), and later evaluations run that.
//
// It gives a value only when the text algorithm would give the same
// value and leave the same dependsOnRecord; for anything else (an error, an
// integer out of range, a group value that could read differently once put
// back into the text) it gives up and the text algorithm decides, from the
// start of the expression.
#ifndef KORVANT_EXPRESSIONS_EXPR_PLAN_H_
#define KORVANT_EXPRESSIONS_EXPR_PLAN_H_

#include <memory>
#include <string_view>

#include "expressions/expr_eval.h"

namespace expr {

/// An empty plan store.
std::unique_ptr<PlanState, PlanStateDeleter> makePlanState();

/// A text's place in the plan store.
struct PlanEntry;

/// The entry of `text`, planned from its second evaluation on; nullptr on
/// its first or when it is never planned (too long).
PlanEntry* planForText(EvalCache& cache, std::string_view text);

/// The entry of "$" + command + "(" + value + ")", as planForText.
PlanEntry* planForWrapped(EvalCache& cache, char command, std::string_view value);

/// The value of the entry's typed expression, valid until the next
/// evaluation or a change of a variable; sets env.dependsOnRecord as the
/// text algorithm would. False: it gives up, nothing has changed.
bool runPlan(PlanEntry& entry, EvalEnv& env, std::string_view& out);

/// The value of the entry's plan when it reads nothing, or nullptr.
const std::string* constantValue(const PlanEntry& entry);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_PLAN_H_
