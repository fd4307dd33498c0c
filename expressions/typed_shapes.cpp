// The common whole expressions of typed expressions, each run by a small
// runner of its own: it does what the expression's nodes would do for the
// values it knows (a variable that is a whole number, a field of a record
// without quotes) and leaves every other value to the walk, which decides.
#include <cstring>

#include "expressions/expr_results.h"
#include "expressions/plan_nodes.h"
#include "expressions/typed_expression.h"
#include "expressions/typed_nodes.h"
#include "platform/text.h"

namespace expr {

using namespace planning;
using namespace typed;

namespace {

enum Shape : uint8_t {
  kNoShape,
  kNumberOfField,     ///< $I($C(k)), $N($C(k))
  kNumberOfVariable,  ///< $I(V), $N(V)
  kFieldOfConstant,   ///< $C(k)
  kFieldOfVariable,   ///< $C(V)
  kFieldOfSum,        ///< $C(k + V), $C(V + k)
  kCompareLiteral,    ///< $N(V <> "lit"), $N(V = "lit")
  kContentOfVariable, ///< $U(V)
  kSum,               ///< V + k, k + V, V - k, k - V, V * k, k * V
  kJoinedNumber,      ///< "lit" + $Q(V), and its content as $U("lit" + $Q(V))
  kConstantShape,     ///< a constant
};

/// A constant that is a whole number of the form a number keeps.
bool plainConstant(const TypedNode& n) { return n.op == Op::kConst && n.constant.isNumber; }

/// A character field whose only quotes are its first and last character.
bool plainLiteral(const TypedNode& n) { return n.op == Op::kConst && fieldForm(n.text); }

}  // namespace

void TypedExpression::findShape() {
  shape_ = kNoShape;
  shapeLetter_ = 0;
  shapeFlag_ = false;
  shapeVariable_ = -1;
  shapeNumber_ = 0;
  shapeText_ = std::string_view();
  auto at = [&](int i) -> const TypedNode* {
    return i >= 0 ? &nodes_[static_cast<size_t>(i)] : nullptr;
  };
  const TypedNode& root = nodes_[0];
  const TypedNode* a = at(root.a);
  const TypedNode* b = at(root.b);
  if (a == nullptr) return;
  // "lit" + $Q(V); `content`: the content of that character field.
  auto joinedNumber = [&](const TypedNode& join, bool content) {
    if (join.op != Op::kArithmetic || join.guard || join.letter != '+' || join.code != 0) return;
    const TypedNode* l = at(join.a);
    const TypedNode* r = at(join.b);
    if (l == nullptr || r == nullptr || !plainLiteral(*l) || r->op != Op::kQuote ||
        r->letter != 'Q' || r->guard || at(r->a) == nullptr || at(r->a)->op != Op::kVariable) {
      return;
    }
    shape_ = kJoinedNumber;
    shapeVariable_ = r->a;
    shapeFlag_ = content;
    shapeText_ = fieldContent(l->text);
  };
  // The variable and the constant of a binary node, in either order.
  auto variableAndConstant = [&](const TypedNode& n, const TypedNode*& constant) -> int {
    const TypedNode* l = at(n.a);
    const TypedNode* r = at(n.b);
    if (l == nullptr || r == nullptr) return -1;
    if (l->op == Op::kVariable) {
      constant = r;
      return n.a;
    }
    if (r->op == Op::kVariable) {
      constant = l;
      return n.b;
    }
    return -1;
  };
  // V <> "lit", V = "lit", either way round; its value 1 or 0 is a number,
  // and $N and $I of it are that number.
  auto compareLiteral = [&](const TypedNode& n) {
    if (n.guard || (n.code != 3 && n.code != 4)) return;
    const TypedNode* literal = nullptr;
    const int v = variableAndConstant(n, literal);
    if (v < 0 || !plainLiteral(*literal)) return;
    shape_ = kCompareLiteral;
    shapeVariable_ = v;
    shapeFlag_ = n.code == 4;
    shapeText_ = platform::trimBlanks(fieldContent(literal->text));
  };
  switch (root.op) {
    case Op::kNumber:
      if (a->op == Op::kVariable) {
        shape_ = kNumberOfVariable;
        shapeVariable_ = root.a;
        return;
      }
      if (a->op == Op::kField && !a->guard && at(a->a) != nullptr && plainConstant(*at(a->a)) &&
          at(a->a)->constant.number <= 32767) {
        shape_ = kNumberOfField;
        shapeLetter_ = a->letter;
        shapeNumber_ = at(a->a)->constant.number;
        return;
      }
      if (a->op == Op::kComparison) compareLiteral(*a);
      return;
    case Op::kComparison:
      compareLiteral(root);
      return;
    case Op::kField:
      shapeLetter_ = root.letter;
      if (plainConstant(*a) && a->constant.number <= 32767) {
        shape_ = kFieldOfConstant;
        shapeNumber_ = a->constant.number;
      } else if (a->op == Op::kVariable) {
        shape_ = kFieldOfVariable;
        shapeVariable_ = root.a;
      } else if (a->op == Op::kArithmetic && !a->guard && a->letter == '+' && a->code == 0) {
        const TypedNode* constant = nullptr;
        const int v = variableAndConstant(*a, constant);
        if (v < 0 || !plainConstant(*constant)) return;
        shape_ = kFieldOfSum;
        shapeVariable_ = v;
        shapeNumber_ = constant->constant.number;
      }
      return;
    case Op::kQuote:
      if (root.letter == 'U' && a->op == Op::kVariable) {
        shape_ = kContentOfVariable;
        shapeVariable_ = root.a;
        shapeFlag_ = root.guard;
      }
      return;
    case Op::kArithmetic:
      if (!root.guard && root.code == 0 &&
          (root.letter == '+' || root.letter == '-' || root.letter == '*')) {
        const TypedNode* constant = nullptr;
        const int v = variableAndConstant(root, constant);
        if (v >= 0 && plainConstant(*constant)) {
          shape_ = kSum;
          shapeVariable_ = v;
          shapeLetter_ = root.letter;
          shapeNumber_ = constant->constant.number;
          shapeFlag_ = v == root.a;  // the variable on the left
          return;
        }
      }
      joinedNumber(root, false);
      return;
    case Op::kBind:
      // $U("lit" + $Q(V)): the value of V checked, then its digits joined.
      if (a->op == Op::kVariable && b != nullptr && b->op == Op::kQuote && b->letter == 'U' &&
          at(b->a) != nullptr) {
        joinedNumber(*at(b->a), true);
        const TypedNode* joined = at(shapeVariable_);
        if (shape_ == kJoinedNumber && joined->text != a->text) shape_ = kNoShape;
      }
      return;
    default:
      return;
  }
}

namespace {

/// The separator of field letter `letter` ($C or $T).
[[gnu::always_inline]] inline char separatorFor(char letter, const TypedEnv& env) {
  return letter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
}

/// The places of the record for field letter `letter`, or nullptr.
[[gnu::always_inline]] inline const FieldPlaces* placesFor(char letter, const TypedEnv& env) {
  if (env.places == nullptr) return nullptr;
  return placesOfRecord(*env.places, env.record, separatorFor(letter, env), env.recordSerial);
}

/// Blanks at both ends taken off.
inline std::string_view withoutBlanks(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

inline bool sameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

/// Each runner gives the value its shape knows, or leaves the expression
/// to the walk, which then decides.
struct TypedExpression::Shapes {
  static TypedNode& variable(TypedExpression& e) {
    return e.nodes_[static_cast<size_t>(e.shapeVariable_)];
  }

  static bool constant(TypedExpression& e, const TypedEnv&, TypedValue& out) {
    out = e.constantValue_;
    return true;
  }

  /// $I($C(k)), $N($C(k)) for field letter kLetter: the field's whole
  /// number, where it is one in the form a number keeps.
  template <char kLetter>
  static bool numberOfField(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const FieldPlaces* places = env.places;
    const char separator = kLetter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
    if (places == nullptr || !servesRecord(*places, env.recordSerial, separator)) {
      return numberOfFieldOfAnyRecord(e, env, out);
    }
    return placedNumber(e, env, *places, out);
  }

  [[gnu::noinline]] static bool numberOfFieldOfAnyRecord(TypedExpression& e,
                                                         const TypedEnv& env, TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shapeLetter_, env);
    if (places == nullptr) return walk(e, env, out);
    return placedNumber(e, env, *places, out);
  }

  [[gnu::always_inline]] static bool placedNumber(TypedExpression& e, const TypedEnv& env,
                                                  const FieldPlaces& places, TypedValue& out) {
    std::string_view content;
    if (placedField(places, e.shapeNumber_, content)) {
      const int32_t n = plainNumberOf(content);
      if (n >= 0) {
        setNumber(out, n);
        return true;
      }
    }
    return walk(e, env, out);
  }

  static bool numberOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (readVariable(variable(e), env, out) && out.isNumber) return true;
    return walk(e, env, out);
  }

  /// $C(k), $C(V), $C(k + V) for field letter kLetter: field `field` of
  /// the record, from its places. The common course has no call but at
  /// its end, so it saves no registers; a record of another serial, a
  /// field number below 1 or beyond the last field go the longer way.
  template <char kLetter>
  [[gnu::always_inline]] static bool fieldAt(TypedExpression& e, const TypedEnv& env,
                                             int32_t field, TypedValue& out) {
    const FieldPlaces* places = env.places;
    const char separator = kLetter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
    if (places == nullptr || !servesRecord(*places, env.recordSerial, separator)) {
      return fieldOfAnyRecord(e, env, field, out);
    }
    const size_t k = static_cast<size_t>(field) - 1;  // below 1: beyond any count
    if (k >= places->count) return fieldOfAnyRecord(e, env, field, out);
    const size_t start = places->start[k];
    const size_t length = places->end[k] - start;
    if (length > 16) return fieldOfAnyRecord(e, env, field, out);
    char* to = &e.shapeBuffer_[0];
    to[0] = '"';
    std::memcpy(to + 1, places->text + start, 16);  // the text has room behind the record
    to[length + 1] = '"';
    out.isNumber = false;
    out.text = std::string_view(to, length + 2);
    return true;
  }

  /// fieldAt for every record and field number.
  [[gnu::noinline]] static bool fieldOfAnyRecord(TypedExpression& e, const TypedEnv& env,
                                                 int32_t field, TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shapeLetter_, env);
    if (places == nullptr) return walk(e, env, out);
    const size_t k = field < 1 ? 0 : static_cast<size_t>(field - 1);
    out.isNumber = false;
    if (k >= places->count) {
      out.text = std::string_view("\"\"", 2);  // beyond the last field
      return true;
    }
    const size_t start = places->start[k];
    const size_t length = places->end[k] - start;
    char* to = &e.shapeBuffer_[0];  // FieldPlaces::kLongest + 2 characters
    to[0] = '"';
    std::memcpy(to + 1, places->text + start, length);
    to[length + 1] = '"';
    out.text = std::string_view(to, length + 2);
    return true;
  }

  template <char kLetter>
  static bool fieldOfConstant(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    return fieldAt<kLetter>(e, env, e.shapeNumber_, out);
  }

  template <char kLetter>
  static bool fieldOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    TypedValue v;
    if (!placedVariable(variable(e), env.vars, v)) return fieldOfFoundVariable(e, env, out);
    if (!v.isNumber || v.number > 32767) return walk(e, env, out);
    return fieldAt<kLetter>(e, env, v.number, out);
  }

  [[gnu::noinline]] static bool fieldOfFoundVariable(TypedExpression& e, const TypedEnv& env,
                                                     TypedValue& out) {
    TypedValue v;
    if (!findVariable(variable(e), env.vars, v) || !v.isNumber || v.number > 32767) {
      return walk(e, env, out);
    }
    return fieldOfAnyRecord(e, env, v.number, out);
  }

  template <char kLetter>
  static bool fieldOfSum(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    TypedValue v;
    if (!placedVariable(variable(e), env.vars, v)) return fieldOfFoundSum(e, env, out);
    if (!v.isNumber || v.number + e.shapeNumber_ > 32767) return walk(e, env, out);
    return fieldAt<kLetter>(e, env, v.number + e.shapeNumber_, out);
  }

  [[gnu::noinline]] static bool fieldOfFoundSum(TypedExpression& e, const TypedEnv& env,
                                                TypedValue& out) {
    TypedValue v;
    if (!findVariable(variable(e), env.vars, v) || !v.isNumber ||
        v.number + e.shapeNumber_ > 32767) {
      return walk(e, env, out);
    }
    return fieldOfAnyRecord(e, env, v.number + e.shapeNumber_, out);
  }

  static bool compareLiteral(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (!readVariable(variable(e), env, out) || out.isNumber || !isCharacterField(out.text)) {
      return walk(e, env, out);
    }
    std::string_view content = fieldContent(out.text);
    if (!content.empty() && (content.front() == ' ' || content.back() == ' ')) {
      content = withoutBlanks(content);
    }
    const bool same = sameShortText(content, e.shapeText_);
    const bool result = e.shapeFlag_ == same;
    out.isNumber = true;
    out.number = result ? 1 : 0;
    out.text = result ? std::string_view("1", 1) : std::string_view("0", 1);
    return true;
  }

  static bool contentOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (readVariable(variable(e), env, out)) {
      if (out.isNumber) return true;
      if (isCharacterField(out.text) && (!e.shapeFlag_ || fieldForm(out.text))) {
        out.text = fieldContent(out.text);
        return true;
      }
    }
    return walk(e, env, out);
  }

  static bool sum(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (readVariable(variable(e), env, out) && out.isNumber) {
      const int64_t l = e.shapeFlag_ ? out.number : e.shapeNumber_;
      const int64_t r = e.shapeFlag_ ? e.shapeNumber_ : out.number;
      const char op = e.shapeLetter_;
      const int64_t result = op == '+' ? l + r : op == '-' ? l - r : l * r;
      if (result > -kNumberLimit && result < kNumberLimit) {
        setNumber(out, static_cast<int32_t>(result));
        return true;
      }
    }
    return walk(e, env, out);
  }

  static bool joinedNumber(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (!readVariable(variable(e), env, out) || !out.isNumber) return walk(e, env, out);
    char digits[16];
    const size_t count = wholeNumberDigits(out.number, digits);
    const size_t quotes = e.shapeFlag_ ? 0 : 1;
    const std::string_view literal = e.shapeText_;
    const size_t size = literal.size() + count + 2 * quotes;
    std::string& buffer = e.shapeBuffer_;
    if (buffer.size() != size) buffer.resize(size);
    char* to = &buffer[0];
    if (literal.size() <= 16) {
      copyShort(to + quotes, literal.data(), literal.size());
    } else {
      std::memcpy(to + quotes, literal.data(), literal.size());
    }
    copyShort(to + quotes + literal.size(), digits, count);
    if (quotes != 0) {
      to[0] = '"';
      to[size - 1] = '"';
    }
    setText(out, buffer);
    return true;
  }
};

void TypedExpression::chooseRunner() {
  switch (constant_ ? static_cast<int>(kConstantShape) : static_cast<int>(shape_)) {
    case kConstantShape: runner_ = &Shapes::constant; return;
    case kNumberOfField:
      runner_ = shapeLetter_ == 'T' ? &Shapes::numberOfField<'T'> : &Shapes::numberOfField<'C'>;
      return;
    case kNumberOfVariable: runner_ = &Shapes::numberOfVariable; return;
    case kFieldOfConstant:
      runner_ = shapeLetter_ == 'T' ? &Shapes::fieldOfConstant<'T'> : &Shapes::fieldOfConstant<'C'>;
      break;
    case kFieldOfVariable:
      runner_ = shapeLetter_ == 'T' ? &Shapes::fieldOfVariable<'T'> : &Shapes::fieldOfVariable<'C'>;
      break;
    case kFieldOfSum:
      runner_ = shapeLetter_ == 'T' ? &Shapes::fieldOfSum<'T'> : &Shapes::fieldOfSum<'C'>;
      break;
    case kCompareLiteral: runner_ = &Shapes::compareLiteral; return;
    case kContentOfVariable: runner_ = &Shapes::contentOfVariable; return;
    case kSum: runner_ = &Shapes::sum; return;
    case kJoinedNumber: runner_ = &Shapes::joinedNumber; return;
    default: runner_ = &walk; return;
  }
  // the field shapes write their field into the buffer, sized once
  shapeBuffer_.assign(FieldPlaces::kLongest + 2, ' ');
}

}  // namespace expr
