// The common whole expressions of typed expressions, each run by a small
// runner of its own: it does what the expression's nodes would do for the
// values it knows (a variable that is a whole number, a field of a record
// without quotes) and leaves every other value to the walk, which decides.
#include <cstring>
#include <initializer_list>

#include "expressions/expr_results.h"
#include "expressions/plan_nodes.h"
#include "expressions/typed_expression.h"
#include "expressions/typed_nodes.h"
#include "platform/text.h"

namespace expr {

using namespace planning;
using namespace typed;

namespace {

enum ShapeKind : uint8_t {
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
  kConstantShape,     ///< a constant (without the walk's checks)
  kComputedColumns,   ///< $S(V + k)Ww, $S(V)Ee, and their content as $U($S(V + k)Ww)
  kFieldArithmetic,   ///< $U($C(k)) + k2, $U($C(V + k)) - k2, k2 * $U($T(V)), ...
  kShapeCount,
};

/// A constant that is a whole number of the form a number keeps.
bool plainConstant(const TypedNode& n) { return n.op == Op::kConst && n.constant.isNumber; }

/// A constant whole number that a field number or a column can be (at
/// most 32767).
bool fieldNumber(const TypedNode* n) {
  return n != nullptr && plainConstant(*n) && n->constant.number <= 32767;
}

/// A node of command letter `letter`.
bool isCommand(const TypedNode& n, char letter) {
  return n.op == Op::kCommand && n.letter == letter;
}

/// A character field whose only quotes are its first and last character.
bool plainLiteral(const TypedNode& n) { return n.op == Op::kConst && fieldForm(n.text); }

inline bool sameShortText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && scan::sameText(a, b);
}

/// The content of the character field `text` without its outer blanks is
/// `literal` (which has none).
[[gnu::noinline]] bool trimmedSame(std::string_view text, std::string_view literal) {
  return sameShortText(platform::trimBlanks(fieldContent(text)), literal);
}

/// The texts of the numbers 0 and 1, one after the other.
constexpr const char* kZeroOne = "01";

}  // namespace

/// How each shape is found in the nodes, and its runners: each gives the
/// value its shape knows, or leaves the expression to the walk, which then
/// decides.
struct TypedExpression::Shapes {
  // ------------------------------------------------------------ finding

  static const TypedNode* at(const TypedExpression& e, int i) {
    return i >= 0 ? &e.nodes_[static_cast<size_t>(i)] : nullptr;
  }

  /// The shape reads the variable of node `node`.
  static void readVariable(TypedExpression& e, int node) {
    e.shape_.variableNode = node;
    e.shape_.variable = VariableSlot(e.nodes_[static_cast<size_t>(node)].text);
  }

  /// The variable and the constant of a binary node, in either order: the
  /// variable's node, or -1.
  static int variableAndConstant(const TypedExpression& e, const TypedNode& n,
                                 const TypedNode*& constant) {
    const TypedNode* l = at(e, n.a);
    const TypedNode* r = at(e, n.b);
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
  }

  /// Node `i` is a variable, or a variable and a constant (at most 32767)
  /// added, the constant then the shape's number: the variable's node, or -1.
  static int variableOrSum(TypedExpression& e, int i) {
    const TypedNode* n = at(e, i);
    if (n == nullptr) return -1;
    if (n->op == Op::kVariable) return i;
    if (n->op != Op::kArithmetic || n->guard || n->letter != '+' || n->code != 0) return -1;
    const TypedNode* constant = nullptr;
    const int v = variableAndConstant(e, *n, constant);
    if (v < 0 || !fieldNumber(constant)) return -1;
    e.shape_.number = constant->constant.number;
    return v;
  }

  /// "lit" + $Q(V); `content`: the content of that character field.
  static bool findJoinedNumber(TypedExpression& e, const TypedNode& join, bool content) {
    if (join.op != Op::kArithmetic || join.guard || join.letter != '+' || join.code != 0) {
      return false;
    }
    const TypedNode* l = at(e, join.a);
    const TypedNode* r = at(e, join.b);
    if (l == nullptr || r == nullptr || !plainLiteral(*l) || !isCommand(*r, 'Q') || r->guard ||
        at(e, r->a) == nullptr || at(e, r->a)->op != Op::kVariable) {
      return false;
    }
    e.shape_.kind = kJoinedNumber;
    readVariable(e, r->a);
    e.shape_.content = content;
    e.shape_.literal = fieldContent(l->text);
    return true;
  }

  /// V <> "lit", V = "lit", either way round; its value 1 or 0 is a
  /// number, and $N and $I of it are that number.
  static void findCompareLiteral(TypedExpression& e, const TypedNode& n) {
    if (n.guard || (n.code != 3 && n.code != 4)) return;
    const TypedNode* literal = nullptr;
    const int v = variableAndConstant(e, n, literal);
    if (v < 0 || !plainLiteral(*literal)) return;
    e.shape_.kind = kCompareLiteral;
    readVariable(e, v);
    e.shape_.equal = n.code == 4;
    e.shape_.literal = platform::trimBlanks(fieldContent(literal->text));
    if (e.shape_.literal.size() == 1) e.shape_.oneCharacter = e.shape_.literal[0];
  }

  /// $I(V), $N(V), $I($C(k)), $N($C(k)), $N(V <> "lit").
  static void findNumber(TypedExpression& e, const TypedNode& root, const TypedNode& a) {
    if (a.op == Op::kVariable) {
      e.shape_.kind = kNumberOfVariable;
      readVariable(e, root.a);
      return;
    }
    if ((isCommand(a, 'C') || isCommand(a, 'T')) && !a.guard && fieldNumber(at(e, a.a))) {
      const TypedNode* k = at(e, a.a);
      e.shape_.kind = kNumberOfField;
      e.shape_.fieldLetter = a.letter;
      e.shape_.number = k->constant.number;
      return;
    }
    if (a.op == Op::kComparison) findCompareLiteral(e, a);
  }

  /// $C(k), $C(V), $C(k + V), $C(V + k).
  static void findField(TypedExpression& e, const TypedNode& root, const TypedNode& a) {
    e.shape_.fieldLetter = root.letter;
    if (fieldNumber(&a)) {
      e.shape_.kind = kFieldOfConstant;
      e.shape_.number = a.constant.number;
      return;
    }
    const int v = variableOrSum(e, root.a);
    if (v < 0) return;
    e.shape_.kind = v == root.a ? kFieldOfVariable : kFieldOfSum;
    readVariable(e, v);
  }

  /// V + k, k + V, V - k, k - V, V * k, k * V, or else "lit" + $Q(V).
  static void findSum(TypedExpression& e, const TypedNode& root) {
    if (!root.guard && root.code == 0 &&
        (root.letter == '+' || root.letter == '-' || root.letter == '*')) {
      const TypedNode* constant = nullptr;
      const int v = variableAndConstant(e, root, constant);
      if (v >= 0 && plainConstant(*constant)) {
        e.shape_.kind = kSum;
        readVariable(e, v);
        e.shape_.op = root.letter;
        e.shape_.number = constant->constant.number;
        e.shape_.variableLeft = v == root.a;
        return;
      }
    }
    findJoinedNumber(e, root, false);
  }

  /// $U("lit" + $Q(V)) spliced: the value of V checked, then its digits
  /// joined.
  static void findJoinedContent(TypedExpression& e, const TypedNode& a, const TypedNode* b) {
    if (a.op != Op::kVariable || b == nullptr || !isCommand(*b, 'U') ||
        at(e, b->a) == nullptr) {
      return;
    }
    if (findJoinedNumber(e, *at(e, b->a), true) && e.shape_.variable.name != a.text) {
      e.shape_ = Shape();  // another variable than the one checked
    }
  }

  /// Node `i` reads the index of `bind`: its slot, or the variable read in
  /// its place.
  static bool readsIndex(const TypedExpression& e, int i, const TypedNode& bind) {
    const TypedNode* n = at(e, i);
    const TypedNode& group = e.nodes_[static_cast<size_t>(bind.a)];
    if (n == nullptr || n->guard) return false;
    if (n->op == Op::kSlot) return n->slot == bind.slot;
    return group.op == Op::kVariable && n->op == Op::kVariable && n->text == group.text;
  }

  /// $S(index)Ww or $S(index)Ee, or $U of it (checked as a splice checks
  /// columns of no quote, when it stands for one), where the index is the
  /// group of `bind`.
  static bool findComputedColumns(TypedExpression& e, const TypedNode& bind,
                                  const TypedNode& body) {
    const bool content = isCommand(body, 'U');
    const TypedNode* s = content ? at(e, body.a) : &body;
    if (s == nullptr || !isCommand(*s, 'S') || s->guard || !readsIndex(e, s->a, bind)) {
      return false;
    }
    const TypedNode* w = at(e, s->b);
    if (!fieldNumber(w)) return false;
    e.shape_.kind = kComputedColumns;
    e.shape_.content = content;
    e.shape_.byEnd = s->code == 0;
    e.shape_.width = w->constant.number;
    return true;
  }

  /// The arithmetic of `$U` of the field that `bind` puts in its slot: the
  /// content read back as a number with a constant, by + - or * (checked
  /// as a splice checks it, when a $U around it stands for one).
  static bool findArithmeticOfField(TypedExpression& e, const TypedNode& bind,
                                    const TypedNode& body) {
    const TypedNode* sum = body.guard && isCommand(body, 'U') ? at(e, body.a) : &body;
    if (sum == nullptr || sum->op != Op::kArithmetic || sum->guard || sum->code != 0 ||
        (sum->letter != '+' && sum->letter != '-' && sum->letter != '*')) {
      return false;
    }
    const TypedNode* l = at(e, sum->a);
    const TypedNode* r = at(e, sum->b);
    if (l == nullptr || r == nullptr) return false;
    const bool fieldLeft = isCommand(*l, 'U');
    const TypedNode* u = fieldLeft ? l : r;
    const TypedNode* k = fieldLeft ? r : l;
    const TypedNode* slot = isCommand(*u, 'U') && !u->guard ? at(e, u->a) : nullptr;
    if (slot == nullptr || slot->op != Op::kSlot || slot->slot != bind.slot ||
        !plainConstant(*k)) {
      return false;
    }
    e.shape_.op = sum->letter;
    e.shape_.variableLeft = fieldLeft;
    e.shape_.operand = k->constant.number;
    e.shape_.checked = &body != sum;
    return true;
  }

  /// $U($C(F)) op k or k op $U($C(F)) (perhaps in a $U) for a field
  /// number F that is a constant or an index: `bind` splices the field.
  static bool findFieldArithmetic(TypedExpression& e, const TypedNode& bind, int indexOf) {
    const TypedNode* field = at(e, bind.a);
    const TypedNode* body = at(e, bind.b);
    if (field == nullptr || body == nullptr || field->guard || bind.slot < 0 ||
        (!isCommand(*field, 'C') && !isCommand(*field, 'T'))) {
      return false;
    }
    const TypedNode* k = at(e, field->a);
    if (indexOf == kNoIndex) {
      if (!fieldNumber(k)) return false;
      e.shape_.number = k->constant.number;
    } else if (!readsIndex(e, field->a, e.nodes_[static_cast<size_t>(indexOf)])) {
      return false;
    }
    if (!findArithmeticOfField(e, bind, *body)) return false;
    e.shape_.kind = kFieldArithmetic;
    e.shape_.fieldLetter = field->letter;
    return true;
  }

  static constexpr int kNoIndex = -1;

  /// The shapes whose root is a splice of one course: an index read by the
  /// rest ($S(V + k)W1, $U($C(V + k)) + 1), a field taken with a constant,
  /// or a joined number.
  static void findBind(TypedExpression& e, int rootIndex, const TypedNode& root) {
    const TypedNode* body = at(e, root.b);
    if (body == nullptr) return;
    // the index: the group, a variable or a sum, whose value the rest reads
    const int v = root.slot < 0 ? -1 : variableOrSum(e, root.a);
    if (v >= 0) {
      if (findComputedColumns(e, root, *body) ||
          (body->op == Op::kBind && findFieldArithmetic(e, *body, rootIndex))) {
        readVariable(e, v);
        return;
      }
      e.shape_ = Shape();
    }
    if (findFieldArithmetic(e, root, kNoIndex)) return;
    e.shape_ = Shape();
    findJoinedContent(e, *at(e, root.a), body);
  }

  /// The shape of the expression, found from its root.
  static void find(TypedExpression& e) {
    e.shape_ = Shape();
    if (e.constant_) {
      e.shape_.kind = kConstantShape;
      return;
    }
    const TypedNode& root = e.nodes_[0];
    const TypedNode* a = at(e, root.a);
    if (a == nullptr) return;
    switch (root.op) {
      case Op::kCommand:
        if (root.letter == 'N' || root.letter == 'I') return findNumber(e, root, *a);
        if (root.letter == 'C' || root.letter == 'T') return findField(e, root, *a);
        if (root.letter == 'U' && a->op == Op::kVariable) {
          e.shape_.kind = kContentOfVariable;
          readVariable(e, root.a);
          e.shape_.checked = root.guard;
        }
        return;
      case Op::kComparison:
        return findCompareLiteral(e, root);
      case Op::kArithmetic:
        return findSum(e, root);
      case Op::kBind:
        return findBind(e, 0, root);
      default:
        return;
    }
  }

  // ------------------------------------------------------------ running

  static bool constant(const TypedExpression& e, TypedScratch&, const TypedEnv&, TypedValue& out) {
    out = e.constantValue_;
    return true;
  }

  /// $I($C(k)), $N($C(k)) for field letter kLetter: the field's whole
  /// number, where it is one in the form a number keeps.
  template <char kLetter>
  static bool numberOfField(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                            TypedValue& out) {
    const FieldPlaces* places = env.places;
    if (places == nullptr || !servesRecord(*places, env.recordSerial, separatorFor(kLetter, env))) {
      return numberOfFieldOfAnyRecord(e, s, env, out);
    }
    return placedNumber(e, s, env, *places, out);
  }

  [[gnu::noinline]] static bool numberOfFieldOfAnyRecord(const TypedExpression& e, TypedScratch& s,
                                                         const TypedEnv& env, TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shape_.fieldLetter, env);
    if (places == nullptr) return walk(e, s, env, out);
    return placedNumber(e, s, env, *places, out);
  }

  [[gnu::always_inline]] static bool placedNumber(const TypedExpression& e, TypedScratch& s,
                                                  const TypedEnv& env, const FieldPlaces& places,
                                                  TypedValue& out) {
    std::string_view content;
    if (placedField(places, e.shape_.number, content)) {
      const int32_t n = plainNumberOf(content);
      if (n >= 0) {
        setNumber(out, n);
        return true;
      }
    }
    return walk(e, s, env, out);
  }

  /// The entry of the shape's variable, found where it was last time: a
  /// name of up to seven characters (`kShort`) compared as one number, a
  /// longer one as a text; nullptr: not there (relocate looks it up).
  template <bool kShort>
  static const Variables::Kept* keptOf(const TypedExpression& e, TypedScratch& s,
                                       const TypedEnv& env) {
    const size_t at = s.shapePlace;
    return kShort ? e.shape_.variable.heldAt(*env.vars, at)
                  : e.shape_.variable.heldByTextAt(*env.vars, at);
  }

  /// The text of the shape's variable, after keptOf found it.
  static const std::string& variableText(const TypedScratch& s, const TypedEnv& env) {
    return env.vars->entries.data()[s.shapePlace].second;
  }

  /// The shape's variable looked up by its name, then `runner` again; the
  /// walk where the store does not know it.
  template <Runner runner>
  [[gnu::noinline]] static bool relocate(const TypedExpression& e, TypedScratch& s,
                                         const TypedEnv& env, TypedValue& out) {
    const size_t found = e.shape_.variable.placeIn(*env.vars);
    if (found != VariableSlot::kNoPlace) s.shapePlace = found;
    if (e.shape_.variable.heldByTextAt(*env.vars, s.shapePlace) != nullptr) {
      return runner(e, s, env, out);
    }
    return walk(e, s, env, out);
  }

  template <bool kShort>
  static bool numberOfVariable(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                               TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) return relocate<numberOfVariable<kShort>>(e, s, env, out);
    const int32_t n = kept->number;
    if (n < 0) return walk(e, s, env, out);
    setNumber(out, n);
    return true;
  }

  /// $C(k), $C(V), $C(k + V) for field letter kLetter: field `field` of
  /// the record, from its places. The common course has no call but at
  /// its end, so it saves no registers; a record of another serial, a
  /// field number below 1 or beyond the last field go the longer way.
  template <char kLetter>
  [[gnu::always_inline]] static bool fieldAt(const TypedExpression& e, TypedScratch& s,
                                             const TypedEnv& env, int32_t field, TypedValue& out) {
    const FieldPlaces* places = env.places;
    if (places == nullptr || !servesRecord(*places, env.recordSerial, separatorFor(kLetter, env))) {
      return fieldOfAnyRecord(e, s, env, field, out);
    }
    const size_t k = static_cast<size_t>(field) - 1;  // below 1: beyond any count
    if (k >= places->count) return fieldOfAnyRecord(e, s, env, field, out);
    const size_t start = places->start[k];
    const size_t length = places->end[k] - start;
    if (length > 16) return fieldOfAnyRecord(e, s, env, field, out);
    char* to = s.shapeField;  // (16 characters and two quotes fit)
    static_assert(TypedScratch::kShortField >= 16 + 2, "a short field fits with its quotes");
    to[0] = '"';
    std::memcpy(to + 1, places->text + start, 16);  // the text has room behind the record
    to[length + 1] = '"';
    out.isNumber = false;
    out.text = std::string_view(to, length + 2);
    return true;
  }

  /// fieldAt for every record and field number.
  [[gnu::noinline]] static bool fieldOfAnyRecord(const TypedExpression& e, TypedScratch& s,
                                                 const TypedEnv& env, int32_t field,
                                                 TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shape_.fieldLetter, env);
    if (places == nullptr) return walk(e, s, env, out);
    const size_t k = field < 1 ? 0 : static_cast<size_t>(field - 1);
    out.isNumber = false;
    if (k >= places->count) {
      out.text = std::string_view("\"\"", 2);  // beyond the last field
      return true;
    }
    const size_t start = places->start[k];
    const size_t length = places->end[k] - start;
    // (the text is made on the first field too long for shapeField)
    if (s.shapeText.size() < FieldPlaces::kLongest + 2)
      s.shapeText.resize(FieldPlaces::kLongest + 2);
    char* to = &s.shapeText[0];  // FieldPlaces::kLongest + 2 characters
    to[0] = '"';
    std::memcpy(to + 1, places->text + start, length);
    to[length + 1] = '"';
    out.text = std::string_view(to, length + 2);
    return true;
  }

  template <char kLetter>
  static bool fieldOfConstant(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                              TypedValue& out) {
    return fieldAt<kLetter>(e, s, env, e.shape_.number, out);
  }

  /// $C(V) and $C(k + V) (the constant k: `kSum`) for field letter kLetter.
  template <char kLetter, bool kSum>
  static bool fieldOfVariable(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                              TypedValue& out) {
    const Variables::Kept* kept = e.shape_.variable.heldAt(*env.vars, s.shapePlace);
    if (kept == nullptr) return fieldOfFoundVariable(e, s, env, kSum, out);
    const int32_t field = kSum ? kept->number + e.shape_.number : kept->number;
    if (kept->number < 0 || field > 32767) return walk(e, s, env, out);
    return fieldAt<kLetter>(e, s, env, field, out);
  }

  /// fieldOfVariable of a variable looked up by its name.
  [[gnu::noinline]] static bool fieldOfFoundVariable(const TypedExpression& e, TypedScratch& s,
                                                     const TypedEnv& env, bool sum,
                                                     TypedValue& out) {
    const Variables::Kept* kept = e.shape_.variable.locateAt(*env.vars, s.shapePlace);
    if (kept == nullptr || kept->number < 0) return walk(e, s, env, out);
    const int32_t field = sum ? kept->number + e.shape_.number : kept->number;
    if (field > 32767) return walk(e, s, env, out);
    return fieldOfAnyRecord(e, s, env, field, out);
  }

  /// V <> "lit", V = "lit" (kSame: true for a value like the literal). A
  /// field of one character, for a literal of one (kOneCharacter), is
  /// compared where it is; every other value by compareValue.
  template <bool kShort, bool kOneCharacter, bool kSame>
  static bool compareLiteral(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                             TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) {
      return relocate<compareLiteral<kShort, kOneCharacter, kSame>>(e, s, env, out);
    }
    const std::string& text = variableText(s, env);
    const char* x = text.data();
    if (!kOneCharacter || text.size() != 3 || x[0] != '"') {
      return compareValue(e, s, env, kept->number >= 0, text, out);
    }
    // (a number has no quote)
    setNumber(out, (x[1] == e.shape_.oneCharacter) == kSame);
    return true;
  }

  /// compareLiteral of any value: a field of the literal's size with its
  /// quotes is compared as it is, a longer one or one of other quotes by
  /// trimmedSame; the walk decides on a number or a text.
  [[gnu::noinline]] static bool compareValue(const TypedExpression& e, TypedScratch& s,
                                             const TypedEnv& env, bool number,
                                             std::string_view text, TypedValue& out) {
    if (number || text.empty() || text[0] != '"') return walk(e, s, env, out);  // it gives up
    const std::string_view literal = e.shape_.literal;
    bool same;
    if (text.size() == literal.size() + 2) {
      // the content as long as the literal, which has no outer blanks:
      // trimmed, it is the literal only when it is so already
      same = sameShortText(text.substr(1, literal.size()), literal);
    } else {
      same = trimmedSame(text, literal);
    }
    const bool result = e.shape_.equal == same;
    out.isNumber = true;
    out.number = result;
    out.text = std::string_view(kZeroOne + static_cast<int>(result), 1);
    return true;
  }

  /// $U(V): a number with its text, or the content of a field (checked as
  /// a splice checks a value, when kChecked: no other quotes).
  template <bool kShort, bool kChecked>
  static bool contentOfVariable(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                                TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) return relocate<contentOfVariable<kShort, kChecked>>(e, s, env, out);
    const std::string& text = variableText(s, env);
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
    if (size < 2 || x[0] != '"') return walk(e, s, env, out);
    if (kChecked && (size > 16 || x[size - 1] != '"' || hasQuote(x + 1, size - 2))) {
      return contentOfField(e, s, env, text, out);
    }
    setText(out, std::string_view(x + 1, size - 2));
    return true;
  }

  /// contentOfVariable of a field that it did not take as it is.
  [[gnu::noinline]] static bool contentOfField(const TypedExpression& e, TypedScratch& s,
                                               const TypedEnv& env, std::string_view text,
                                               TypedValue& out) {
    if (!fieldForm(text)) return walk(e, s, env, out);
    setText(out, fieldContent(text));
    return true;
  }

  /// V op k or k op V (kLeft: the variable on the left) for a variable and
  /// a constant that are whole numbers, which are never below 0.
  template <bool kShort, char kOp, bool kLeft>
  static bool sum(const TypedExpression& e, TypedScratch& s, const TypedEnv& env, TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) return relocate<sum<kShort, kOp, kLeft>>(e, s, env, out);
    const int64_t n = kept->number;
    if (n < 0) return walk(e, s, env, out);
    const int64_t k = e.shape_.number;
    int64_t result;
    if (kOp == '+') {
      result = n + k;
    } else if (kOp == '-') {
      result = kLeft ? n - k : k - n;  // both below the limit: so is their difference
    } else {
      result = n * k;
    }
    if (kOp != '-' && result >= kNumberLimit) return walk(e, s, env, out);
    setNumber(out, static_cast<int32_t>(result));
    return true;
  }

  /// "lit" + $Q(V), or its content (kQuotes: 0): the buffer keeps the
  /// literal and room for the digits, which are written after it.
  template <bool kShort, size_t kQuotes>
  static bool joinedNumber(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                           TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) return relocate<joinedNumber<kShort, kQuotes>>(e, s, env, out);
    const int32_t n = kept->number;
    if (n < 0) return walk(e, s, env, out);
    char* const begin = s.shapeText.data();
    char* const digits = begin + e.shape_.digitsAt;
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
      return joinLonger(e, s, n, kQuotes, out);
    }
    if (kQuotes != 0) digits[count] = '"';
    setText(out, std::string_view(begin, e.shape_.digitsAt + count + kQuotes));
    return true;
  }

  /// joinedNumber of a number of three digits or more (below ten million:
  /// at most 7).
  [[gnu::noinline]] static bool joinLonger(const TypedExpression& e, TypedScratch& s, int32_t n,
                                           size_t quotes, TypedValue& out) {
    char* const begin = s.shapeText.data();
    char* const digits = begin + e.shape_.digitsAt;
    const size_t count = wholeNumberDigits(n, digits);
    if (quotes != 0) digits[count] = '"';
    setText(out, std::string_view(begin, e.shape_.digitsAt + count + quotes));
    return true;
  }

  /// $S(V + k)Ww and $S(V)Ee, or their content (kContent): columns within
  /// the record, sixteen at most and no quote among them, written into the
  /// buffer; every other value to the walk.
  template <bool kShort, bool kContent>
  static bool computedColumns(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                              TypedValue& out) {
    const Variables::Kept* kept = keptOf<kShort>(e, s, env);
    if (kept == nullptr) return relocate<computedColumns<kShort, kContent>>(e, s, env, out);
    const int64_t start = int64_t{kept->number} + e.shape_.number;
    if (kept->number < 0 || start > 32767) return walk(e, s, env, out);
    const int64_t end = e.shape_.byEnd ? e.shape_.width : start + e.shape_.width - 1;
    static_assert(TypedScratch::kShortField >= kShortColumns + 2, "short columns fit");
    if (shortColumns(env.record, start, end, kContent, s.shapeField, out)) return true;
    return walk(e, s, env, out);
  }

  /// $U($C(F)) op k, k op $U($C(F)) (F a constant for kIndex 0; else the
  /// index, a variable of a short name for 1, of any for 2): the field from
  /// the places of the record, where its content is a whole number in the
  /// form a number keeps, taken with the constant.
  template <int kIndex>
  static bool fieldArithmetic(const TypedExpression& e, TypedScratch& s, const TypedEnv& env,
                              TypedValue& out) {
    int32_t field = e.shape_.number;
    if (kIndex != 0) {
      const Variables::Kept* kept = keptOf<kIndex == 1>(e, s, env);
      if (kept == nullptr) return relocate<fieldArithmetic<kIndex>>(e, s, env, out);
      field += kept->number;  // (below ten million and 32767: no overflow)
      if (kept->number < 0 || field > 32767) return walk(e, s, env, out);
    }
    const FieldPlaces* places = placesFor(e.shape_.fieldLetter, env);
    std::string_view content;
    if (places == nullptr || !placedField(*places, field, content)) return walk(e, s, env, out);
    const int64_t x = plainNumberOf(content);
    if (x < 0) return walk(e, s, env, out);
    const int64_t l = e.shape_.variableLeft ? x : e.shape_.operand;
    const int64_t r = e.shape_.variableLeft ? e.shape_.operand : x;
    const char op = e.shape_.op;
    const int64_t result = op == '+' ? l + r : (op == '-' ? l - r : l * r);
    if (result >= kNumberLimit || (result < 0 && e.shape_.checked)) return walk(e, s, env, out);
    setNumber(out, static_cast<int32_t>(result));
    return true;
  }

  // ------------------------------------------------------------ the table

  /// The form of a shape: the index of its runner in its row.
  using Form = size_t (*)(const Shape&);
  static constexpr size_t kMostForms = 12;

  /// One shape: its name, the count of its forms (the product of the
  /// choices its runners are made for), which form a shape record takes,
  /// and a runner for each form.
  struct Row {
    ShapeKind kind;
    const char* name;
    size_t forms;
    Form form;
    size_t given;  ///< runners given
    Runner runners[kMostForms];
  };

  static constexpr Row row(ShapeKind kind, const char* name, size_t forms, Form form,
                           std::initializer_list<Runner> runners) {
    Row r{kind, name, forms, form, runners.size(), {}};
    size_t f = 0;
    for (Runner runner : runners) {
      if (f < kMostForms) r.runners[f] = runner;
      ++f;
    }
    return r;
  }

  static size_t onlyForm(const Shape&) { return 0; }
  static size_t byLetter(const Shape& s) { return s.fieldLetter == 'T' ? 1 : 0; }
  static size_t byName(const Shape& s) {
    return s.variable.packed != VariableSlot::kLongName ? 0 : 1;
  }
  static size_t comparisonForm(const Shape& s) {
    return 3 * byName(s) + (s.literal.size() != 1 ? 0 : s.equal ? 2 : 1);
  }
  static size_t contentForm(const Shape& s) { return 2 * byName(s) + (s.checked ? 0 : 1); }
  static size_t sumForm(const Shape& s) {
    return 6 * byName(s) + 2 * (s.op == '+' ? 0 : s.op == '-' ? 1 : 2) + (s.variableLeft ? 0 : 1);
  }
  static size_t joinedForm(const Shape& s) { return 2 * byName(s) + (s.content ? 0 : 1); }
  static size_t fieldOfSumForm(const Shape& s) { return byLetter(s); }
  static size_t columnsForm(const Shape& s) { return 2 * byName(s) + (s.content ? 0 : 1); }
  static size_t indexForm(const Shape& s) { return s.variableNode < 0 ? 0 : 1 + byName(s); }

  /// The row of a shape. Every row stands at the place of its kind and has
  /// a runner for each of its forms.
  static const Row& rowOf(uint8_t kind) {
    static constexpr Row kTable[kShapeCount] = {
        row(kNoShape, "the walk", 1, &onlyForm, {&walk}),
        row(kNumberOfField, "number of a field", 2, &byLetter,
            {&numberOfField<'C'>, &numberOfField<'T'>}),
        row(kNumberOfVariable, "number of a variable", 2, &byName,
            {&numberOfVariable<true>, &numberOfVariable<false>}),
        row(kFieldOfConstant, "field of a constant", 2, &byLetter,
            {&fieldOfConstant<'C'>, &fieldOfConstant<'T'>}),
        row(kFieldOfVariable, "field of a variable", 2, &byLetter,
            {&fieldOfVariable<'C', false>, &fieldOfVariable<'T', false>}),
        row(kFieldOfSum, "field of a sum", 2, &fieldOfSumForm,
            {&fieldOfVariable<'C', true>, &fieldOfVariable<'T', true>}),
        row(kCompareLiteral, "comparison with a literal", 6, &comparisonForm,
            {&compareLiteral<true, false, true>, &compareLiteral<true, true, false>,
             &compareLiteral<true, true, true>, &compareLiteral<false, false, true>,
             &compareLiteral<false, true, false>, &compareLiteral<false, true, true>}),
        row(kContentOfVariable, "content of a variable", 4, &contentForm,
            {&contentOfVariable<true, true>, &contentOfVariable<true, false>,
             &contentOfVariable<false, true>, &contentOfVariable<false, false>}),
        row(kSum, "sum of a variable and a constant", 12, &sumForm,
            {&sum<true, '+', true>, &sum<true, '+', false>, &sum<true, '-', true>,
             &sum<true, '-', false>, &sum<true, '*', true>, &sum<true, '*', false>,
             &sum<false, '+', true>, &sum<false, '+', false>, &sum<false, '-', true>,
             &sum<false, '-', false>, &sum<false, '*', true>, &sum<false, '*', false>}),
        row(kJoinedNumber, "literal joined with a number", 4, &joinedForm,
            {&joinedNumber<true, 0>, &joinedNumber<true, 1>, &joinedNumber<false, 0>,
             &joinedNumber<false, 1>}),
        row(kConstantShape, "constant", 1, &onlyForm, {&constant}),
        row(kComputedColumns, "computed columns", 4, &columnsForm,
            {&computedColumns<true, true>, &computedColumns<true, false>,
             &computedColumns<false, true>, &computedColumns<false, false>}),
        row(kFieldArithmetic, "arithmetic of a field", 3, &indexForm,
            {&fieldArithmetic<0>, &fieldArithmetic<1>, &fieldArithmetic<2>}),
    };
    static_assert(
        [] {
          for (size_t k = 0; k < kShapeCount; ++k) {
            const Row& r = kTable[k];
            if (static_cast<size_t>(r.kind) != k || r.given != r.forms || r.forms > kMostForms) {
              return false;
            }
          }
          return true;
        }(),
        "each shape has its row, and a runner for each of its forms");
    return kTable[kind];
  }

  /// The shape found, its buffer made, and its runner chosen.
  static void choose(TypedExpression& e) {
    find(e);
    Shape& shape = e.shape_;
    if (shape.kind == kJoinedNumber) {
      // the literal after its quote (none for its content), and room for
      // the digits of a number and the closing quote
      shape.buffer = shape.content ? "" : "\"";
      shape.buffer.append(shape.literal.data(), shape.literal.size());
      shape.digitsAt = shape.buffer.size();
      shape.buffer.append(16, ' ');
    }
    const Row& row = rowOf(shape.kind);
    e.runner_.run = row.runners[row.form(shape)];
  }
};

void TypedExpression::chooseShape() { Shapes::choose(*this); }

}  // namespace expr
