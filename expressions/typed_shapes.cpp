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
    shapeLetter_ = shapeText_.size() == 1 ? shapeText_[0] : 0;  // a literal of one character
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

inline bool sameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

/// The content of the character field `text` without its outer blanks is
/// `literal` (which has none).
[[gnu::noinline]] bool trimmedSame(std::string_view text, std::string_view literal) {
  return sameShortText(platform::trimBlanks(fieldContent(text)), literal);
}

/// A quote among the `size` characters at `text`.
inline bool hasQuote(const char* text, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    if (text[k] == '"') return true;
  }
  return false;
}

/// The texts of the numbers 0 and 1, one after the other.
constexpr const char* kZeroOne = "01";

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

  /// The entry of the shape's variable, found where it was last time: a
  /// name of up to seven characters (`kShort`) compared as one number, a
  /// longer one as a text; nullptr: not there (relocate looks it up).
  template <bool kShort>
  static const Variables::Kept* keptOf(const TypedExpression& e, const TypedEnv& env) {
    const Variables& vars = *env.vars;
    if (kShort) return keptAt(vars, e.shapePlace_, e.shapePacked_);
    const size_t at = e.shapePlace_;
    if (at >= vars.count) return nullptr;
    const TypedNode& node = e.nodes_[static_cast<size_t>(e.shapeVariable_)];
    return sameName(vars.entries[at].first, node.text) ? &vars.kept[at] : nullptr;
  }

  /// The text of the shape's variable, after keptOf found it.
  static const std::string& variableText(const TypedExpression& e, const TypedEnv& env) {
    return env.vars->entries.data()[e.shapePlace_].second;
  }

  /// The shape's variable looked up by its name, then `runner` again; the
  /// walk where the store does not know it.
  template <Runner runner>
  [[gnu::noinline]] static bool relocate(TypedExpression& e, const TypedEnv& env,
                                         TypedValue& out) {
    if (e.placeShapeVariable(*env.vars)) return runner(e, env, out);
    return walk(e, env, out);
  }

  template <bool kShort>
  static bool numberOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, env);
    if (kept == nullptr) return relocate<numberOfVariable<kShort>>(e, env, out);
    const int32_t n = kept->number;
    if (n < 0) return walk(e, env, out);
    setNumber(out, n);
    return true;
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

  /// V <> "lit", V = "lit" (kSame: true for a value like the literal). A
  /// field of one character, for a literal of one (kOneCharacter), is
  /// compared where it is; every other value by compareValue.
  template <bool kShort, bool kOneCharacter, bool kSame>
  static bool compareLiteral(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, env);
    if (kept == nullptr) {
      return relocate<compareLiteral<kShort, kOneCharacter, kSame>>(e, env, out);
    }
    const std::string& text = variableText(e, env);
    const char* x = text.data();
    if (!kOneCharacter || text.size() != 3 || x[0] != '"') {
      return compareValue(e, env, kept->number >= 0, text, out);
    }
    // (a number has no quote)
    setNumber(out, (x[1] == e.shapeLetter_) == kSame);
    return true;
  }

  /// compareLiteral of any value: a field of the literal's size with its
  /// quotes is compared as it is, a longer one or one of other quotes by
  /// trimmedSame; the walk decides on a number or a text.
  [[gnu::noinline]] static bool compareValue(TypedExpression& e, const TypedEnv& env,
                                             bool number, std::string_view text,
                                             TypedValue& out) {
    if (number || text.empty() || text[0] != '"') return walk(e, env, out);  // it gives up
    const std::string_view literal = e.shapeText_;
    bool same;
    if (text.size() == literal.size() + 2) {
      // the content as long as the literal, which has no outer blanks:
      // trimmed, it is the literal only when it is so already
      same = sameShortText(text.substr(1, literal.size()), literal);
    } else {
      same = trimmedSame(text, literal);
    }
    const bool result = e.shapeFlag_ == same;
    out.isNumber = true;
    out.number = result;
    out.text = std::string_view(kZeroOne + static_cast<int>(result), 1);
    return true;
  }

  /// $U(V): a number with its text, or the content of a field (checked as
  /// a splice checks a value, when kChecked: no other quotes).
  template <bool kShort, bool kChecked>
  static bool contentOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, env);
    if (kept == nullptr) return relocate<contentOfVariable<kShort, kChecked>>(e, env, out);
    const std::string& text = variableText(e, env);
    const char* x = text.data();
    const size_t size = text.size();
    if (size == 3 && x[0] == '"' && x[2] == '"' && x[1] != '"') {  // a field of one character
      setText(out, std::string_view(x + 1, 1));
      return true;
    }
    if (kept->number >= 0) {
      out.isNumber = true;
      out.number = kept->number;
      out.text = std::string_view(x, size);
      return true;
    }
    if (size < 2 || x[0] != '"') return walk(e, env, out);
    if (kChecked && (size > 16 || x[size - 1] != '"' || hasQuote(x + 1, size - 2))) {
      return contentOfField(e, env, text, out);
    }
    setText(out, std::string_view(x + 1, size - 2));
    return true;
  }

  /// contentOfVariable of a field that it did not take as it is.
  [[gnu::noinline]] static bool contentOfField(TypedExpression& e, const TypedEnv& env,
                                               std::string_view text, TypedValue& out) {
    if (!fieldForm(text)) return walk(e, env, out);
    setText(out, fieldContent(text));
    return true;
  }

  /// V op k or k op V (kLeft: the variable on the left) for a variable and
  /// a constant that are whole numbers, which are never below 0.
  template <bool kShort, char kOp, bool kLeft>
  static bool sum(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, env);
    if (kept == nullptr) return relocate<sum<kShort, kOp, kLeft>>(e, env, out);
    const int64_t n = kept->number;
    if (n < 0) return walk(e, env, out);
    const int64_t k = e.shapeNumber_;
    int64_t result;
    if (kOp == '+') {
      result = n + k;
    } else if (kOp == '-') {
      result = kLeft ? n - k : k - n;  // both below the limit: so is their difference
    } else {
      result = n * k;
    }
    if (kOp != '-' && result >= kNumberLimit) return walk(e, env, out);
    setNumber(out, static_cast<int32_t>(result));
    return true;
  }

  /// "lit" + $Q(V), or its content (kQuotes: 0): the buffer keeps the
  /// literal and room for the digits, which are written after it.
  template <bool kShort, size_t kQuotes>
  static bool joinedNumber(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, env);
    if (kept == nullptr) return relocate<joinedNumber<kShort, kQuotes>>(e, env, out);
    const int32_t n = kept->number;
    if (n < 0) return walk(e, env, out);
    char* const begin = e.shapeBuffer_.data();
    char* const digits = begin + e.shapeDigitsAt_;
    size_t count;
    if (n < 10) {
      digits[0] = static_cast<char>('0' + n);
      count = 1;
    } else if (n < 100) {
      const char* pair = kDigitPairs + 2 * n;
      digits[0] = pair[0];
      digits[1] = pair[1];
      count = 2;
    } else {
      return joinLonger(e, n, kQuotes, out);
    }
    if (kQuotes != 0) digits[count] = '"';
    setText(out, std::string_view(begin, e.shapeDigitsAt_ + count + kQuotes));
    return true;
  }

  /// joinedNumber of a number of three digits or more (below ten million:
  /// at most 7).
  [[gnu::noinline]] static bool joinLonger(TypedExpression& e, int32_t n, size_t quotes,
                                           TypedValue& out) {
    char* const begin = e.shapeBuffer_.data();
    char* const digits = begin + e.shapeDigitsAt_;
    const size_t count = wholeNumberDigits(n, digits);
    if (quotes != 0) digits[count] = '"';
    setText(out, std::string_view(begin, e.shapeDigitsAt_ + count + quotes));
    return true;
  }

  template <bool kShort>
  static Runner sumRunner(char op, bool left) {
    if (op == '+') return left ? &sum<kShort, '+', true> : &sum<kShort, '+', false>;
    if (op == '-') return left ? &sum<kShort, '-', true> : &sum<kShort, '-', false>;
    return left ? &sum<kShort, '*', true> : &sum<kShort, '*', false>;
  }

  template <bool kShort>
  static Runner variableRunner(const TypedExpression& e) {
    switch (e.shape_) {
      case kNumberOfVariable: return &numberOfVariable<kShort>;
      case kCompareLiteral:
        if (e.shapeText_.size() != 1) return &compareLiteral<kShort, false, true>;
        return e.shapeFlag_ ? &compareLiteral<kShort, true, true>
                            : &compareLiteral<kShort, true, false>;
      case kContentOfVariable:
        return e.shapeFlag_ ? &contentOfVariable<kShort, true> : &contentOfVariable<kShort, false>;
      case kSum: return sumRunner<kShort>(e.shapeLetter_, e.shapeFlag_);
      case kJoinedNumber:
        return e.shapeFlag_ ? &joinedNumber<kShort, 0> : &joinedNumber<kShort, 1>;
      default: return nullptr;
    }
  }
};

bool TypedExpression::placeShapeVariable(const Variables& vars) {
  if (vars.count == 0) return false;
  const TypedNode& node = nodes_[static_cast<size_t>(shapeVariable_)];
  auto found = vars.index.find(node.text);
  if (found == vars.index.end() || found->second >= vars.count) return false;
  if (shapePacked_ != 0 && vars.kept[found->second].name != shapePacked_) return false;
  shapePlace_ = found->second;
  return true;
}

void TypedExpression::chooseRunner() {
  shapePlace_ = static_cast<size_t>(-1);
  shapePacked_ = shapeVariable_ >= 0 ? nodes_[static_cast<size_t>(shapeVariable_)].packed : 0;
  shapeDigitsAt_ = 0;
  if (shape_ == kJoinedNumber) {
    // the literal after its quote (none for its content), and room for
    // the digits of a number and the closing quote
    shapeBuffer_ = shapeFlag_ ? "" : "\"";
    shapeBuffer_.append(shapeText_.data(), shapeText_.size());
    shapeDigitsAt_ = shapeBuffer_.size();
    shapeBuffer_.append(16, ' ');
  }
  if (!constant_ && shapeVariable_ >= 0) {
    Runner runner = shapePacked_ != 0 ? Shapes::variableRunner<true>(*this)
                                      : Shapes::variableRunner<false>(*this);
    if (runner != nullptr) {
      runner_.run = runner;
      return;
    }
  }
  switch (constant_ ? static_cast<int>(kConstantShape) : static_cast<int>(shape_)) {
    case kConstantShape: runner_.run = &Shapes::constant; return;
    case kNumberOfField:
      runner_.run =
          shapeLetter_ == 'T' ? &Shapes::numberOfField<'T'> : &Shapes::numberOfField<'C'>;
      return;
    case kFieldOfConstant:
      runner_.run =
          shapeLetter_ == 'T' ? &Shapes::fieldOfConstant<'T'> : &Shapes::fieldOfConstant<'C'>;
      break;
    case kFieldOfVariable:
      runner_.run =
          shapeLetter_ == 'T' ? &Shapes::fieldOfVariable<'T'> : &Shapes::fieldOfVariable<'C'>;
      break;
    case kFieldOfSum:
      runner_.run =
          shapeLetter_ == 'T' ? &Shapes::fieldOfSum<'T'> : &Shapes::fieldOfSum<'C'>;
      break;
    default: runner_.run = &walk; return;
  }
  // the field shapes write their field into the buffer, sized once
  shapeBuffer_.assign(FieldPlaces::kLongest + 2, ' ');
}

}  // namespace expr
