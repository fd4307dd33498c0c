// The evaluator's own state for one run: plans, memos, the field places of
// the last record, the text algorithm's buffers. The run owns one; nothing
// of the evaluator lives beyond it, so a second run starts afresh.
#ifndef KORVANT_EXPRESSIONS_EVAL_CACHE_H_
#define KORVANT_EXPRESSIONS_EVAL_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "expressions/expr_results.h"

namespace expr {

struct PlanState;  // the plan store and its memos (expr_plan.cpp)
struct PlanEntry;  // a text's place in the plan store (expr_plan.cpp)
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

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EVAL_CACHE_H_
