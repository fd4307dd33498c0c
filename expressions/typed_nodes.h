// The nodes of typed expressions and the steps that both the walk
// (typed_expression.cpp) and the runners of the common shapes
// (typed_shapes.cpp) take.
#ifndef KORVANT_EXPRESSIONS_TYPED_NODES_H_
#define KORVANT_EXPRESSIONS_TYPED_NODES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/expr_results.h"
#include "expressions/plan_nodes.h"
#include "expressions/typed_expression.h"
#include "expressions/variables.h"

namespace expr {
namespace typed {

constexpr int32_t kNumberLimit = 10000000;  ///< numbers stay below this in size

/// A text that is a whole number in the form a number keeps: its digits,
/// no leading zero, below ten million.
inline bool plainNumber(std::string_view text, int32_t& value) {
  const int32_t n = plainNumberOf(text);
  if (n < 0) return false;
  value = n;
  return true;
}

inline bool isField(const TypedValue& v) { return !v.isNumber && isCharacterField(v.text); }

}  // namespace typed

struct TypedNode {
  Op op = Op::kGiveUp;
  char letter = 0;
  int code = 0;
  int a = -1, b = -1, c = -1;  ///< operands; splice: group, numeric and field texts
  int slot = -1;
  const CommandRow* command = nullptr;  ///< a command: its row
  /// The operand's value must have a form a splice puts back into its text
  /// as is (a number of digits, or a character field): a splice whose two
  /// rebuilt texts are this one operation on the spliced value.
  bool guard = false;
  TypedValue constant;
  std::string text;   ///< constant value or variable name
  std::vector<planning::Piece> pieces;     ///< leaf: its text and placeholders
  VariableSlot variable;                   ///< variable: its name (its place: TypedScratch::places)
  int self = 0;  ///< its own index: its text and place in a scratch are at 1 + self
};

namespace typed {

inline void setNumber(TypedValue& out, int32_t n) {
  out.isNumber = true;
  out.number = n;
  out.text = std::string_view();
}

inline void setText(TypedValue& out, std::string_view text) {
  out.isNumber = false;
  out.text = text;
}

/// The value's whole number when it is one in the form a number keeps.
inline bool asPlainNumber(const TypedValue& v, int32_t& n) {
  if (v.isNumber) {
    n = v.number;
    return true;
  }
  return plainNumber(v.text, n);
}

/// The value of a variable whose entry is `kept` (at place `at`): a number
/// with its text, or the text.
inline void keptValue(const Variables& vars, size_t at, const Variables::Kept& kept,
                      TypedValue& out) {
  out.isNumber = kept.number >= 0;
  out.number = kept.number;
  out.text = vars.entries.data()[at].second;
}

/// The text node `node` writes in the scratch.
[[gnu::always_inline]] inline std::string& textOfNode(TypedScratch& s, const TypedNode& node) {
  return s.texts[static_cast<size_t>(node.self)];
}

/// A variable's value from the place where it was found last time, when
/// that place still holds; false: it must be looked up. `vars` is never
/// null (TypedEnv::vars).
inline bool placedVariable(const TypedNode& node, const TypedScratch& s, const Variables* vars,
                           TypedValue& out) {
  const size_t at = s.places[static_cast<size_t>(node.self)];
  const Variables::Kept* kept = node.variable.heldAt(*vars, at);
  if (kept == nullptr) return false;
  keptValue(*vars, at, *kept, out);
  return true;
}

/// The splice's check of a value put back into a text: a number of digits
/// (with at most one point) or a character field; anything else gives up.
inline bool spliceForm(const TypedValue& v) {
  if (v.isNumber) return v.number >= 0;  // "-" could read differently in the text
  return planning::numericForm(v.text) || planning::fieldForm(v.text);
}

/// The separator of field letter `letter` ($C or $T).
[[gnu::always_inline]] inline char separatorFor(char letter, const TypedEnv& env) {
  return letter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
}

/// The places of the record for field letter `letter`, or nullptr.
[[gnu::always_inline]] inline const FieldPlaces* placesFor(char letter, const TypedEnv& env) {
  if (env.places == nullptr) return nullptr;
  return placesOfRecord(*env.places, env.record, separatorFor(letter, env), env.recordSerial);
}

/// A quote among the `size` characters at `text`.
inline bool hasQuote(const char* text, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    if (text[k] == '"') return true;
  }
  return false;
}

/// Columns of the record at most so many are written in place.
constexpr size_t kShortColumns = 16;

/// Columns `start` to `end` of `record` as a character field (or its
/// content, `content`), written at `to` (kShortColumns + 2 places): where
/// they are within the record, kShortColumns at most and hold no quote
/// (which is what the text algorithm gives then); false otherwise.
inline bool shortColumns(std::string_view record, int64_t start, int64_t end, bool content,
                         char* to, TypedValue& out) {
  if (start < 1 || end < start || end - start >= static_cast<int64_t>(kShortColumns) ||
      end > static_cast<int64_t>(record.size())) {
    return false;
  }
  const size_t width = static_cast<size_t>(end - start + 1);
  const char* from = record.data() + start - 1;
  if (hasQuote(from, width)) return false;
  const size_t open = content ? 0 : 1;
  to[0] = '"';
  copyShort(to + open, from, width);
  to[open + width] = '"';
  setText(out, std::string_view(to, width + 2 * open));
  return true;
}

/// A variable looked up by its name, its place remembered; false when the
/// store does not know it.
bool findVariable(const TypedNode& node, TypedScratch& s, const Variables* vars, TypedValue& out);

}  // namespace typed

[[gnu::always_inline]] inline bool TypedExpression::value(int index, TypedScratch& s,
                                                          const TypedEnv& env,
                                                          TypedValue& out) const {
  // Constants, slots and variables found where they were last time,
  // without a call.
  if (index >= 0) {
    const TypedNode& node = nodes_[static_cast<size_t>(index)];
    if (node.op == Op::kConst) {
      out = node.constant;
      return true;
    }
    if (node.op == Op::kSlot) {
      out = s.slots[static_cast<size_t>(node.slot)];
      return true;
    }
    if (node.op == Op::kVariable && typed::placedVariable(node, s, env.vars, out)) {
      s.dependsOnRecord = true;
      return true;
    }
  }
  return run(index, s, env, out);
}

/// The value of the node's operand, checked as a splice checks it when the
/// node stands for one.
inline bool TypedExpression::operand(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                                     TypedValue& out) const {
  if (!value(node.a, s, env, out)) return false;
  return !node.guard || typed::spliceForm(out);
}

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_TYPED_NODES_H_
