// Typed expressions, the fast path beside the text algorithm: the plan of an
// expression text (plan_nodes.h) made once into operations on values that
// are either small whole numbers (kept as numbers) or texts (kept as views).
// A typed expression gives a value only where the text algorithm would give
// the same value; anything else gives up, having changed nothing, and the
// caller evaluates the text by the text algorithm.
#ifndef KORVANT_EXPRESSIONS_TYPED_EXPRESSION_H_
#define KORVANT_EXPRESSIONS_TYPED_EXPRESSION_H_

#include <cstddef>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"
#include "expressions/variables.h"

namespace expr {

/// A value. As a number, `number` is a whole number below ten million in
/// size whose text is its digits, "-" first when negative: exactly the text
/// the operators write for it and that reads back as it. `text` is that
/// text when it is at hand (else empty with a null data pointer).
struct TypedValue {
  bool isNumber = false;
  int32_t number = 0;
  std::string_view text;
};

/// What a typed expression reads besides itself.
struct TypedEnv {
  const Variables* vars = &noVariables();  ///< never null
  std::string_view record;
  int separatorCode = 44;
  /// The field places of the record of the last serial, found again only
  /// for a record of another serial.
  FieldPlaces* places = nullptr;
  /// Changes with every change of the record (0: a record of no serial,
  /// whose places are found again on every look).
  uint64_t recordSerial = 0;
  /// Without `places`: the places kept with the record by the text
  /// algorithm (EvalCache::fields), or nullptr.
  FieldPlaces* keptFields = nullptr;
  int64_t linesRead = 0;
  int64_t groupsRead = 0;
};

struct TypedNode;

/// What the evaluation of a typed expression writes: the values of its
/// slots, the texts its nodes and its shape write, the places where their
/// variables were found last, and whether it read a variable or columns of
/// the record. A typed expression is only read while it runs, so one can
/// serve many threads at once, each with a scratch of its own
/// (TypedExpression::prepare makes one ready for it).
struct TypedScratch {
  /// A short field the shape writes (kShortField characters at most).
  static constexpr size_t kShortField = 24;
  char shapeField[kShortField];
  std::string shapeText;                       ///< the text the shape writes
  size_t shapePlace = VariableSlot::kNoPlace;  ///< where the shape's variable was last
  std::vector<TypedValue> slots;
  std::vector<std::string> texts;  ///< node i: the text it writes
  std::vector<size_t> places;      ///< node i: where its variable was last
  std::string number;  ///< the text of a number, written by textOf
  bool dependsOnRecord = false;
};

class TypedExpression {
 public:
  TypedExpression();
  ~TypedExpression();
  TypedExpression(TypedExpression&&) noexcept;
  TypedExpression& operator=(TypedExpression&&) noexcept;

  /// Compiles `text` (command 0) or "$" + command + "(" + text + ")".
  /// False when the text has no typed form; the expression then gives up
  /// on every evaluation.
  bool compile(char command, std::string_view text);
  bool compiled() const { return !nodes_.empty(); }
  /// The value when it reads nothing (a constant), or nullptr.
  const TypedValue* constant() const { return constant_ ? &constantValue_ : nullptr; }
  /// The text of that constant, or nullptr.
  const std::string* constantText() const;

  /// Makes `scratch` ready for this expression (once; it serves every
  /// evaluation after).
  void prepare(TypedScratch& scratch) const;
  /// About the bytes a scratch made ready for it takes.
  size_t scratchBytes() const;

  /// The value, written in `scratch` (made ready by prepare); false: give
  /// up (nothing has changed). The value's views stay valid until the next
  /// evaluation with this scratch or a change of a variable. Only reads
  /// the expression.
  bool evaluate(TypedScratch& scratch, const TypedEnv& env, TypedValue& out) const {
    return runner_.run(*this, scratch, env, out);
  }
  /// evaluate with the expression's own scratch.
  bool evaluate(const TypedEnv& env, TypedValue& out) {
    return own_ != nullptr && evaluate(*own_, env, out);  // (none: not compiled, it gives up)
  }

  /// evaluate giving the value's text, and whether the evaluation read a
  /// variable or columns of the record ($S), as the text algorithm's
  /// dependsOnRecord tells it.
  bool evaluateText(const TypedEnv& env, std::string_view& out, bool& dependsOnRecord);

  /// The value of a plan node whose operands are constants, as its text;
  /// false where it gives up. (The plan compiler folds such nodes.)
  static bool foldConstant(const void* planNode, std::string& out);

  /// The names of the variables it may read, when it reads nothing else
  /// (no field of the record, no counter): its value, or its giving up, is
  /// then the same for the same texts of those variables. False when it
  /// reads more.
  bool readsOnlyVariables(std::vector<std::string>& names) const;

  /// The text of a value, written into this expression's own buffer when
  /// the value is a number without its text; valid as the value is.
  static std::string_view textOf(TypedScratch& scratch, const TypedValue& value) {
    if (!value.isNumber || value.text.data() != nullptr) return value.text;  // at hand
    return writtenText(scratch, value.number);
  }
  std::string_view textOf(const TypedValue& value) { return textOf(*own_, value); }

  /// The runners of the expression commands and their table (typed_commands.cpp).
  struct Commands;

 private:
  bool run(int node, TypedScratch& s, const TypedEnv& env, TypedValue& out) const;
  /// Makes the walk's part of `scratch` ready.
  void prepareWalk(TypedScratch& scratch) const;
  static std::string_view writtenText(TypedScratch& s, int32_t number);
  bool splice(const TypedNode& node, TypedScratch& s, const TypedEnv& env, TypedValue& out) const;
  bool arithmetic(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                  TypedValue& out) const;
  bool comparison(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                  TypedValue& out) const;
  bool leaf(const TypedNode& node, TypedScratch& s, const TypedEnv& env, TypedValue& out) const;
  int add(const void* planNode);
  void keepConstants();
  void fuseSplices();
  bool sameTree(int x, int y, std::vector<int>& bound) const;
  using Runner = bool (*)(const TypedExpression&, TypedScratch&, const TypedEnv&, TypedValue&);
  struct Shapes;  ///< the shapes: how each is found, and its runners (typed_shapes.cpp)
  /// Finds the expression's shape and chooses its runner.
  void chooseShape();
  static bool walk(const TypedExpression& e, TypedScratch& s, const TypedEnv& env, TypedValue& out);
  void readDirectly(int node, int slot, int from);
  bool value(int node, TypedScratch& s, const TypedEnv& env,
             TypedValue& out) const;  // (typed_nodes.h)
  bool operand(const TypedNode& node, TypedScratch& s, const TypedEnv& env, TypedValue& out) const;
  std::vector<TypedNode> nodes_;
  size_t slotCount_ = 0;
  /// The scratch of evaluations that bring none (evaluate(env, out)).
  std::unique_ptr<TypedScratch> own_;
  bool dependsOnRecord_ = false;
  bool constant_ = false;
  TypedValue constantValue_;
  /// A common whole expression run without the walk (typed_shapes.cpp);
  /// where its value is not of the form the shape knows, the walk decides.
  /// Each field has one meaning, whichever shape reads it.
  struct Shape {
    uint8_t kind = 0;           ///< 0: none, the walk runs the expression
    char fieldLetter = 0;       ///< a field of the record: 'C' or 'T'
    char op = 0;                ///< a sum: '+', '-' or '*'
    /// a sum: the variable (in field arithmetic, the field) stands left of the operator
    bool variableLeft = false;
    bool equal = false;         ///< a comparison with a literal: by "=" (else "<>")
    char oneCharacter = 0;      ///< a comparison with a literal of one character: it
    bool checked = false;       ///< $U(...) spliced: its operand checked as a splice checks it
    bool content = false;       ///< a joined number or columns: its content ($U), no quotes
    bool byEnd = false;         ///< columns: an end column (E), not a width (W)
    /// the constant: a field number, the other operand, or what is added to the variable
    int32_t number = 0;
    int32_t width = 0;          ///< columns: the width, or the end column (byEnd)
    int32_t operand = 0;        ///< field arithmetic: the constant the field is taken with
    std::string_view literal;   ///< the literal's content (blanks trimmed for comparisons)
    int variableNode = -1;      ///< the node of the variable it reads; -1: none
    VariableSlot variable;      ///< that variable (its place: TypedScratch::shapePlace)
    size_t digitsAt = 0;        ///< a joined number: where its digits go in `buffer`
    /// What the text it writes (TypedScratch::shapeText) starts as.
    std::string buffer;
  };
  Shape shape_;
  /// The runner. One moved from is the walk, which gives up on the nodes
  /// left behind, so no runner reads a buffer that went with the move.
  struct RunnerSlot {
    Runner run = &walk;
    RunnerSlot() = default;
    RunnerSlot(RunnerSlot&& other) noexcept : run(other.run) { other.run = &walk; }
    RunnerSlot& operator=(RunnerSlot&& other) noexcept {
      run = other.run;
      other.run = &walk;
      return *this;
    }
  };
  RunnerSlot runner_;
};

/// `out` = the `size` characters at `text`, which may lie inside `out`.
/// A short text of the length `out` already has (a counter's digits, a
/// field of one rating) is copied in place.
void assignOtherSize(std::string& out, const char* text, size_t size);

inline void assignText(std::string& out, const char* text, size_t size) {
  if (size != out.size() || size > 16) {
    assignOtherSize(out, text, size);
    return;
  }
  copyShort(&out[0], text, size);
}

/// The digits of `value` ("-" first when negative) at `to` (16 places);
/// their count.
inline size_t wholeNumberDigits(int32_t value, char* to) {
  if (static_cast<uint32_t>(value) < 10) {
    to[0] = static_cast<char>('0' + value);
    return 1;
  }
  return static_cast<size_t>(std::to_chars(to, to + 16, value).ptr - to);
}

/// Writes a whole number as the operators write it, into `out`.
void writeWholeNumber(int32_t value, std::string& out);

/// Writes the digits of `value` (0 or more) over the `size` characters
/// that end at `end`, when it has so many digits and `size` is 1 or 2;
/// false (nothing written) otherwise.
inline bool shortDigitsInPlace(char* end, size_t size, int32_t value) {
  if (static_cast<uint32_t>(value) < 10) {
    if (size != 1) return false;
    end[-1] = static_cast<char>('0' + value);
    return true;
  }
  if (static_cast<uint32_t>(value) >= 100 || size != 2) return false;
  const char* pair = kDigitPairs + 2 * value;
  end[-2] = pair[0];
  end[-1] = pair[1];
  return true;
}


/// Entry `at` of the store (an existing one) gets `value`, which may be a
/// part of the entry's own value, and the number it keeps beside it. (A
/// caller that has checked `at` against vars.count spares the check here.)
[[gnu::always_inline]] inline void storeTypedValue(Variables& vars, size_t at,
                                                   const TypedValue& value) {
  const bool keptThere = at < vars.count;  // read before the text is written
  if (keptThere) keepPreviousIfFirst(vars, at, value.text.data());
  std::string& text = vars.entries.data()[at].second;
  int32_t number;
  if (value.isNumber) {
    // (the text of a number, when it is at hand, is its digits)
    number = value.number;
    if (!shortDigitsInPlace(text.data() + text.size(), text.size(), number)) {
      if (value.text.data() != nullptr) {
        assignText(text, value.text.data(), value.text.size());  // may be a part of itself
      } else {
        writeWholeNumber(number, text);
      }
    }
    // (a number below 0 is kept as it is: below 0, it stands for a text)
  } else {
    number = plainNumberOf(value.text);  // before the text may change under it
    assignText(text, value.text.data(), value.text.size());
  }
  if (keptThere) {
    Variables::Kept& kept = vars.kept.data()[at];
    kept.number = number;
    kept.group = vars.group;
  } else {
    setVariableAt(vars, at, text, number);  // what is kept brought up to the entries
  }
}

/// The value as the whole number toInteger16 / toInteger32 would give
/// without stopping; false where they would stop.
bool typedInteger16(const TypedValue& value, int& out);
bool typedInteger32(const TypedValue& value, int32_t& out);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_TYPED_EXPRESSION_H_
