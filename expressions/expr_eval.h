// Expression evaluation: the one entry point for every expression text, and
// the evaluator's own state for one run (plans, the field places of
// the last record, the text algorithm's buffers). The run owns one; nothing
// of the evaluator lives beyond it, so a second run starts afresh.
#ifndef KORVANT_EXPRESSIONS_EXPR_EVAL_H_
#define KORVANT_EXPRESSIONS_EXPR_EVAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expressions/expr_results.h"
#include "expressions/variables.h"

namespace expr {

struct PlanState;  // the plan store (expr_eval.cpp)
struct PlanEntry;  // a text's place in the plan store (expr_eval.cpp)
struct TextState;  // the text algorithm's level pool (expr_syntax.cpp)

struct PlanStateDeleter {
  void operator()(PlanState* state) const;
};
struct TextStateDeleter {
  void operator()(TextState* state) const;
};

/// Counts of what the plans did, for tests and benchmarks.
struct PlanCounts {
  int64_t compiled = 0;  ///< plans made for texts
  int64_t answered = 0;  ///< evaluations whose value came from a plan
  int64_t refilled = 0;  ///< times the plan store was emptied to make room
};

/// Where one value of a stored line found its plan: checked first on its
/// next evaluation (by cache, place and length of the text, and command).
/// The text of a stored line never changes while it is stored.
struct EvalSite {
  const void* cache = nullptr;
  int64_t refills = -1;
  const char* data = nullptr;
  size_t size = 0;
  char command = 0;
  PlanEntry* entry = nullptr;
  /// The value of a plan that reads nothing (a constant), or nullptr.
  const std::string* constant = nullptr;
};

/// Why an evaluation cannot end with a value or a failure and the run has
/// to stop: an integer conversion out of range, or a quoted field of the
/// record that cannot be read. The run ends with exactly this report.
struct EvalStop {
  std::string message;     ///< "Integer not between 32767 and -32768", ...
  std::string text;        ///< shown text: the number, or the data record
  int column = 0;          ///< 1-based column in `text`; 0: the text follows "in: "
  int64_t lineNumber = 0;  ///< the record's line; 0: none
};

/// $N or $I of a character field whose text is no plain number (12-3 is
/// evaluated as an expression and gives 9), looked for while the run wants
/// to say so. The text algorithm notes the first one of an evaluation; the
/// plans leave such a text to it while `wanted` is set.
struct ExpressionField {
  bool wanted = false;  ///< set by the run until it has given its notice
  bool found = false;   ///< the evaluation met one; the run clears it
  std::string text;     ///< the field's text, blanks trimmed
  std::string value;    ///< what $N or $I gave for it
};

class EvalCache {
 public:
  EvalCache();
  ~EvalCache();
  EvalCache(const EvalCache&) = delete;
  EvalCache& operator=(const EvalCache&) = delete;

  /// Off: every expression is taken apart as text on every evaluation.
  bool fastEvaluation = true;

  PlanState& plans() { return *plans_; }
  TextState& text() { return *text_; }
  FieldPlaces& fields() { return fields_; }  ///< the text algorithm's, kept with the record
  /// The typed expressions', for the record of a serial (TypedEnv).
  FieldPlaces& recordFields() { return recordFields_; }
  PlanCounts& counts() { return counts_; }
  const PlanCounts& counts() const { return counts_; }

  std::string wrapped;       ///< a wrapped text, made only when needed
  std::string viewedValue;   ///< the value the text algorithm gave a viewed text
  EvalStop stop;             ///< why the last evaluation that stopped stopped
  ExpressionField expressionField;  ///< a field read as an expression, for the run's notice

 private:
  std::unique_ptr<PlanState, PlanStateDeleter> plans_;
  std::unique_ptr<TextState, TextStateDeleter> text_;
  FieldPlaces fields_;
  FieldPlaces recordFields_;
  PlanCounts counts_;
};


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
  /// The evaluator's state of the run: plans, buffers, the report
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

/// evaluateExpression by the text algorithm alone, never from the plan
/// store; the same outcome, only slower.
EvalOutcome evaluateAsText(std::string_view text, EvalEnv& env, std::string& value,
                           std::string& message, int& column);

/// evaluateExpression giving a view of the value in place of a copy. The
/// view stays valid until the next evaluation or the next change of a
/// variable. Needs env.cache.
EvalOutcome evaluateExpressionView(std::string_view text, EvalEnv& env, std::string_view& out,
                                   std::string& message, int& column, EvalSite* site = nullptr);

/// evaluateExpression of "$" + command + "(" + value + ")", the form in
/// which keyword values are evaluated.
EvalOutcome evaluateWrapped(char command, std::string_view value, EvalEnv& env,
                            std::string& out, std::string& message, int& column);

/// evaluateWrapped giving a view of the value in place of a copy. The view
/// stays valid until the next evaluation or the next change of a variable.
/// Needs env.cache. A value that stays in place (a stored line's) finds its
/// plan at its site without a lookup.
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
