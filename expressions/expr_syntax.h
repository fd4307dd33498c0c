// The text algorithm: an expression taken apart as text, step by step. It
// is the reference for every value, message, column and range stop; the
// typed expressions of the plan store (expr_eval.cpp) give its values faster
// where they can.
#ifndef KORVANT_EXPRESSIONS_EXPR_SYNTAX_H_
#define KORVANT_EXPRESSIONS_EXPR_SYNTAX_H_

#include <memory>
#include <string>
#include <string_view>

#include "expressions/expr_eval.h"

namespace expr {

/// A fresh level pool for the text algorithm.
std::unique_ptr<TextState, TextStateDeleter> makeTextState();

/// evaluateAsText with the buffers of `state` (an evaluation started while
/// another one runs on the same state gets buffers of its own); on kStopped
/// `stop` says why.
EvalOutcome evaluateByText(std::string_view text, EvalEnv& env, TextState& state,
                           EvalStop& stop, std::string& value, std::string& message,
                           int& column);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_SYNTAX_H_
