// Typed expressions: plans made into operations on numbers and text views.
//
// Each operation does what the plan node it comes from does (expr_plan.cpp),
// and gives up where that node gives up. Numbers differ from the plan only
// in that their text is not written: a number here is a whole number below
// ten million in size, and the plan's value in its place is always its
// digits ("-" first when negative), the text the operators write for such a
// result and the text that reads back as it.
//
// A splice whose two rebuilt texts are the same tree runs it once, and a
// spliced constant or variable is then read where the slot was. The common
// whole expressions ($I($C(k)), $C(k + V), V + k, V <> "lit", ...) have a
// runner of their own that does what their nodes would do for the values it
// knows (a variable that is a whole number, a field of a record without
// quotes) and leaves every other value to the walk.
#include "expressions/typed_expression.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"
#include "expressions/plan_nodes.h"
#include "platform/text.h"

namespace expr {

using namespace planning;

namespace {

constexpr int32_t kNumberLimit = 10000000;  ///< numbers stay below this in size
constexpr size_t kMostNodes = 512;          ///< larger expressions are not typed

enum class Op : uint8_t {
  kGiveUp,
  kConst,
  kVariable,
  kSlot,
  kSplice,
  kArithmetic,
  kComparison,
  kQuote,
  kNumber,
  kField,
  kCounter,
  kGuard,  ///< the operand's value, checked as a splice checks it
  kBind,   ///< a splice whose two rebuilt texts take the same course: b alone
};

/// A text that is a whole number in the form a number keeps: its digits,
/// no leading zero, below ten million.
bool plainNumber(std::string_view text, int32_t& value) {
  const int32_t n = plainNumberOf(text);
  if (n < 0) return false;
  value = n;
  return true;
}

bool isField(const TypedValue& v) { return !v.isNumber && isCharacterField(v.text); }

}  // namespace

struct TypedNode {
  Op op = Op::kGiveUp;
  char letter = 0;
  int code = 0;
  int a = -1, b = -1, c = -1;  ///< operands; splice: group, numeric and field texts
  int slot = -1;
  /// The operand's value must have a form a splice puts back into its text
  /// as is (a number of digits, or a character field): a splice whose two
  /// rebuilt texts are this one operation on the spliced value.
  bool guard = false;
  TypedValue constant;
  std::string text;   ///< constant value or variable name
  size_t place = static_cast<size_t>(-1);  ///< variable: its place when last found
  uint64_t packed = 0;                     ///< variable: packedName of its name
  std::string buffer;
};

TypedExpression::TypedExpression() = default;
TypedExpression::~TypedExpression() = default;
TypedExpression::TypedExpression(TypedExpression&&) noexcept = default;
TypedExpression& TypedExpression::operator=(TypedExpression&&) noexcept = default;

void writeWholeNumber(int32_t value, std::string& out) {
  char digits[16];
  assignText(out, digits, wholeNumberDigits(value, digits));
}

bool typedInteger16(const TypedValue& value, int& out) {
  if (value.isNumber) {
    if (value.number < -32768 || value.number > 32767) return false;
    out = value.number;
    return true;
  }
  return tryInteger16(value.text, out);
}

bool typedInteger32(const TypedValue& value, int32_t& out) {
  if (value.isNumber) {
    out = value.number;
    return true;
  }
  return tryInteger32(value.text, out);
}

int TypedExpression::add(const void* from) {
  Node& node = *const_cast<Node*>(static_cast<const Node*>(from));
  if (nodes_.size() >= kMostNodes) return -1;
  const int at = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  auto operand = [&](const NodePtr& child) -> int { return child ? add(child.get()) : -1; };
  Op op = Op::kGiveUp;
  int a = -1, b = -1, c = -1;
  switch (node.kind) {
    case Kind::kConst:
      op = Op::kConst;
      break;
    case Kind::kVariable:
      op = Op::kVariable;
      break;
    case Kind::kSlot:
      op = Op::kSlot;
      break;
    case Kind::kSplice:
      op = Op::kSplice;
      a = operand(node.a);
      b = operand(node.numericNext);
      c = operand(node.fieldNext);
      break;
    case Kind::kArithmetic:
    case Kind::kComparison:
      op = node.kind == Kind::kArithmetic ? Op::kArithmetic : Op::kComparison;
      a = operand(node.a);
      b = operand(node.b);
      break;
    case Kind::kQuote:
      op = Op::kQuote;
      a = operand(node.a);
      break;
    case Kind::kNumber:
      op = Op::kNumber;
      a = operand(node.a);
      break;
    case Kind::kField:
      op = Op::kField;
      a = operand(node.a);
      break;
    case Kind::kCounter:
      op = Op::kCounter;
      break;
    default:  // leaves, $S and what always gives up: the plan decides
      op = Op::kGiveUp;
      break;
  }
  if (nodes_.size() > kMostNodes) return -1;
  TypedNode& t = nodes_[static_cast<size_t>(at)];
  t.op = op;
  t.letter = node.letter;
  t.code = node.code;
  t.slot = node.slot;
  t.a = a;
  t.b = b;
  t.c = c;
  t.text = node.text;
  return at;
}

namespace {

/// Makes the rebuilt texts of every splice, for both forms of its value, so
/// that the plan is complete before it is typed.
bool completeSplices(Plan& plan, Node& node, size_t& budget) {
  if (budget == 0) return false;
  --budget;
  if (node.kind == Kind::kSplice) {
    for (bool numeric : {true, false}) {
      NodePtr& next = numeric ? node.numericNext : node.fieldNext;
      if (next) continue;
      Template rebuilt = node.before;
      appendPlaceholder(rebuilt, node.slot, numeric);
      appendTemplate(rebuilt, node.after);
      next = compileText(plan, std::move(rebuilt), node.depth);
    }
  }
  for (Node* child : {node.a.get(), node.b.get(), node.numericNext.get(), node.fieldNext.get()}) {
    if (child != nullptr && !completeSplices(plan, *child, budget)) return false;
  }
  return true;
}

}  // namespace

bool TypedExpression::compile(char command, std::string_view text) {
  nodes_.clear();
  slots_.clear();
  constant_ = false;
  shape_ = 0;
  runner_ = &walk;
  std::string whole;
  if (command != 0) {
    whole = "$";
    whole += command;
    whole += '(';
    whole.append(text.data(), text.size());
    whole += ')';
  } else {
    whole.assign(text.data(), text.size());
  }
  if (whole.size() > kTextLimit) return false;
  std::unique_ptr<Plan> plan = buildPlan(whole);
  size_t budget = kMostNodes;
  if (!completeSplices(*plan, *plan->root, budget)) return false;
  if (add(plan->root.get()) != 0 || nodes_.size() > kMostNodes ||
      nodes_[0].op == Op::kGiveUp) {
    nodes_.clear();
    return false;
  }
  slots_.resize(static_cast<size_t>(plan->slotCount));
  fuseSplices();
  for (TypedNode& node : nodes_) {
    if (node.op == Op::kConst) {
      node.constant.text = node.text;
      node.constant.isNumber = plainNumber(node.text, node.constant.number);
    }
    if (node.op == Op::kVariable) node.packed = packedName(node.text);
  }
  constant_ = nodes_[0].op == Op::kConst;
  if (constant_) constantValue_ = nodes_[0].constant;
  findShape();
  chooseRunner();
  return true;
}

/// Whether the trees at x and y take the same course on every value: the
/// same operations, letters, codes, constant texts, names and guards, and
/// the same slots, where a slot that a splice inside x puts its value in
/// stands for the slot of the splice in its place in y (`bound`).
bool TypedExpression::sameTree(int x, int y, std::vector<int>& bound) const {
  if (x < 0 || y < 0) return x == y;
  const TypedNode& n = nodes_[static_cast<size_t>(x)];
  const TypedNode& f = nodes_[static_cast<size_t>(y)];
  if (n.op != f.op || n.letter != f.letter || n.code != f.code || n.guard != f.guard) {
    return false;
  }
  switch (n.op) {
    case Op::kGiveUp:
    case Op::kCounter:
      return true;
    case Op::kConst:
    case Op::kVariable:
      return n.text == f.text;
    case Op::kSlot: {
      const size_t s = static_cast<size_t>(n.slot);
      const int mapped = s < bound.size() && bound[s] >= 0 ? bound[s] : n.slot;
      return mapped == f.slot;
    }
    case Op::kSplice:
    case Op::kBind:
      if (!sameTree(n.a, f.a, bound) || n.slot < 0 || f.slot < 0) return false;
      if (static_cast<size_t>(n.slot) >= bound.size()) return false;
      bound[static_cast<size_t>(n.slot)] = f.slot;
      return sameTree(n.b, f.b, bound) && (n.op == Op::kBind || sameTree(n.c, f.c, bound));
    case Op::kArithmetic:
    case Op::kComparison:
      return sameTree(n.a, f.a, bound) && sameTree(n.b, f.b, bound);
    case Op::kQuote:
    case Op::kNumber:
    case Op::kField:
    case Op::kGuard:
      return sameTree(n.a, f.a, bound);
  }
  return false;
}

/// The reads of `slot` in the tree at `node` made reads of what node `from`
/// (a constant or a variable) reads: the slot holds its value, and nothing
/// in between changes a variable.
void TypedExpression::readDirectly(int node, int slot, int from) {
  if (node < 0) return;
  TypedNode& n = nodes_[static_cast<size_t>(node)];
  switch (n.op) {
    case Op::kSlot:
      if (n.slot == slot) {
        const TypedNode& source = nodes_[static_cast<size_t>(from)];
        n.op = source.op;
        n.text = source.text;
        n.slot = -1;
      }
      return;
    case Op::kSplice:
      readDirectly(n.a, slot, from);
      readDirectly(n.b, slot, from);
      readDirectly(n.c, slot, from);
      return;
    case Op::kBind:
    case Op::kArithmetic:
    case Op::kComparison:
      readDirectly(n.a, slot, from);
      readDirectly(n.b, slot, from);
      return;
    case Op::kQuote:
    case Op::kNumber:
    case Op::kField:
    case Op::kGuard:
      readDirectly(n.a, slot, from);
      return;
    default:
      return;
  }
}

void TypedExpression::fuseSplices() {
  auto sameStep = [&](int b, int c, int slot) {
    if (b < 0 || c < 0) return false;
    const TypedNode& n = nodes_[static_cast<size_t>(b)];
    const TypedNode& f = nodes_[static_cast<size_t>(c)];
    if (n.op != f.op || n.letter != f.letter || n.guard || f.guard) return false;
    if (n.op == Op::kSlot) return n.slot == slot && f.slot == slot;
    if (n.op != Op::kQuote && n.op != Op::kNumber && n.op != Op::kField) return false;
    const TypedNode& na = nodes_[static_cast<size_t>(n.a)];
    const TypedNode& fa = nodes_[static_cast<size_t>(f.a)];
    return n.a >= 0 && f.a >= 0 && na.op == Op::kSlot && na.slot == slot && fa.op == Op::kSlot &&
           fa.slot == slot;
  };
  std::vector<int> bound(slots_.size(), -1);
  // From the last node back: a splice's rebuilt texts come after it.
  for (size_t i = nodes_.size(); i-- > 0;) {
    TypedNode& node = nodes_[i];
    if (node.op != Op::kSplice) continue;
    if (sameStep(node.b, node.c, node.slot)) {
      const TypedNode& step = nodes_[static_cast<size_t>(node.b)];
      if (step.op == Op::kSlot) {
        node.op = Op::kGuard;
      } else {
        node.op = step.op;
        node.letter = step.letter;
        node.code = step.code;
      }
      node.guard = true;
      continue;
    }
    // Rebuilt texts alike but for the form of the value: one course for both.
    std::fill(bound.begin(), bound.end(), -1);
    if (node.slot < 0 || !sameTree(node.b, node.c, bound)) continue;
    node.op = Op::kBind;
    node.c = -1;
    const TypedNode& group = nodes_[static_cast<size_t>(node.a)];
    if (node.a >= 0 && (group.op == Op::kConst || group.op == Op::kVariable)) {
      readDirectly(node.b, node.slot, node.a);
    }
  }
}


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
        if (shape_ == kJoinedNumber && nodes_[static_cast<size_t>(shapeVariable_)].text != a->text) {
          shape_ = kNoShape;
        }
      }
      return;
    default:
      return;
  }
}

[[gnu::noinline]] bool TypedExpression::walk(TypedExpression& e, const TypedEnv& env,
                                             TypedValue& out) {
  if (e.constant_) {
    out = e.constantValue_;
    return true;
  }
  if (e.nodes_.empty()) return false;
  return e.value(0, env, out);
}

std::string_view TypedExpression::textOf(const TypedValue& value) {
  if (!value.isNumber || value.text.data() != nullptr) return value.text;
  writeWholeNumber(value.number, scratch_);
  return scratch_;
}

namespace {

/// The text of a value, written into `buffer` when it is a number without one.
std::string_view textIn(const TypedValue& v, std::string& buffer) {
  if (!v.isNumber || v.text.data() != nullptr) return v.text;
  writeWholeNumber(v.number, buffer);
  return buffer;
}

void setNumber(TypedValue& out, int32_t n) {
  out.isNumber = true;
  out.number = n;
  out.text = std::string_view();
}

void setText(TypedValue& out, std::string_view text) {
  out.isNumber = false;
  out.text = text;
}

/// The value's whole number when it is one in the form a number keeps.
bool asPlainNumber(const TypedValue& v, int32_t& n) {
  if (v.isNumber) {
    n = v.number;
    return true;
  }
  return plainNumber(v.text, n);
}

}  // namespace

namespace {

/// A variable's value from the place where it was found last time, when
/// the entry there still bears its name (names stay with their entries
/// until the store is emptied); false: it must be looked up.
inline bool placedVariable(const TypedNode& node, const Variables* vars, TypedValue& out) {
  if (vars == nullptr) return false;
  const size_t at = node.place;
  if (at >= vars->kept.size() || at >= vars->entries.size()) return false;
  const Variables::Kept& kept = vars->kept[at];
  const auto& entry = vars->entries[at];
  if (node.packed != 0 ? kept.name != node.packed : !sameName(entry.first, node.text)) {
    return false;
  }
  out.isNumber = kept.number >= 0;
  out.number = kept.number;
  out.text = entry.second;
  return true;
}

}  // namespace

/// The splice's check of a value put back into a text: a number of digits
/// (with at most one point) or a character field; anything else gives up.
inline bool spliceForm(const TypedValue& v) {
  if (v.isNumber) return v.number >= 0;  // "-" could read differently in the text
  return numericForm(v.text) || fieldForm(v.text);
}

[[gnu::always_inline]] inline bool TypedExpression::value(int index, const TypedEnv& env,
                                                          TypedValue& out) {
  // Constants and variables found where they were last time, without a call.
  if (index >= 0) {
    const TypedNode& node = nodes_[static_cast<size_t>(index)];
    if (node.op == Op::kConst) {
      out = node.constant;
      return true;
    }
    if (node.op == Op::kVariable && placedVariable(node, env.vars, out)) return true;
  }
  return run(index, env, out);
}

namespace {

[[gnu::noinline]] bool findVariable(TypedNode& node, const Variables* vars, TypedValue& out);

/// A variable's value, found where it was last time without a call.
inline bool readVariable(TypedNode& node, const TypedEnv& env, TypedValue& out) {
  return placedVariable(node, env.vars, out) || findVariable(node, env.vars, out);
}

/// The places of the record for field letter `letter` ($C or $T), or nullptr.
inline const FieldPlaces* placesFor(char letter, const TypedEnv& env) {
  const char separator = letter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
  return placesOf(env.places, env.record, separator);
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

  static bool numberOfField(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shapeLetter_, env);
    std::string_view content;
    if (places != nullptr && placedField(*places, env.record, e.shapeNumber_, content)) {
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

  /// $C(k), $C(V), $C(k + V): the field, by its number.
  static bool fieldAt(TypedExpression& e, const TypedEnv& env, int32_t field, TypedValue& out) {
    const FieldPlaces* places = placesFor(e.shapeLetter_, env);
    if (places == nullptr) return walk(e, env, out);
    placedRecordField(*places, env.record, field, e.shapeBuffer_);
    setText(out, e.shapeBuffer_);
    return true;
  }

  static bool fieldOfConstant(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    return fieldAt(e, env, e.shapeNumber_, out);
  }

  // (The runners below read the variable into `out` itself: the walk
  // writes `out` anew where they give up.)
  static bool fieldOfVariable(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (!readVariable(variable(e), env, out) || !out.isNumber || out.number > 32767) {
      return walk(e, env, out);
    }
    return fieldAt(e, env, out.number, out);
  }

  static bool fieldOfSum(TypedExpression& e, const TypedEnv& env, TypedValue& out) {
    if (!readVariable(variable(e), env, out) || !out.isNumber ||
        out.number + e.shapeNumber_ > 32767) {
      return walk(e, env, out);
    }
    return fieldAt(e, env, out.number + e.shapeNumber_, out);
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
    case kNumberOfField: runner_ = &Shapes::numberOfField; return;
    case kNumberOfVariable: runner_ = &Shapes::numberOfVariable; return;
    case kFieldOfConstant: runner_ = &Shapes::fieldOfConstant; return;
    case kFieldOfVariable: runner_ = &Shapes::fieldOfVariable; return;
    case kFieldOfSum: runner_ = &Shapes::fieldOfSum; return;
    case kCompareLiteral: runner_ = &Shapes::compareLiteral; return;
    case kContentOfVariable: runner_ = &Shapes::contentOfVariable; return;
    case kSum: runner_ = &Shapes::sum; return;
    case kJoinedNumber: runner_ = &Shapes::joinedNumber; return;
    default: runner_ = &walk; return;
  }
}

bool TypedExpression::operand(const TypedNode& node, const TypedEnv& env, TypedValue& out) {
  if (!value(node.a, env, out)) return false;
  return !node.guard || spliceForm(out);
}

namespace {


[[gnu::noinline]] bool arithmeticByText(TypedNode& node, const TypedValue& left,
                                        const TypedValue& right, TypedValue& out) {
  std::string leftText, rightText;
  const std::string_view lt = textIn(left, leftText);
  const std::string_view rt = textIn(right, rightText);
  if (arithmeticResult(node.letter, lt, rt, node.buffer) != ArithmeticOutcome::kValue) {
    return false;
  }
  setText(out, node.buffer);
  return true;
}

[[gnu::noinline]] bool comparisonByText(int code, const TypedValue& left,
                                        const TypedValue& right) {
  std::string leftText, rightText;
  return comparisonResult(code, textIn(left, leftText), textIn(right, rightText));
}

[[gnu::noinline]] void quoteText(TypedNode& node, const TypedValue& x, bool field,
                                 TypedValue& out) {
  std::string& value = node.buffer;
  char digits[16];
  std::string_view text = x.text;
  if (x.isNumber && x.text.data() == nullptr) {
    const auto written = std::to_chars(digits, digits + sizeof digits, x.number);
    text = std::string_view(digits, static_cast<size_t>(written.ptr - digits));
  }
  if (text.size() <= 16 && value.size() == text.size() + (field ? 0 : 2) &&
      (text.data() + text.size() <= value.data() ||
       text.data() >= value.data() + value.capacity())) {
    // As long as the last one: written in place.
    char* to = &value[0];
    if (field) {
      copyShort(to, text.data(), text.size());
    } else {
      to[0] = '"';
      copyShort(to + 1, text.data(), text.size());
      to[text.size() + 1] = '"';
    }
  } else {
    value.clear();
    if (!field) value += '"';
    value.append(text.data(), text.size());
    if (!field) value += '"';
  }
  if (node.letter == 'A') {
    for (char& ch : value) ch = upperAscii(ch);
  }
  setText(out, value);
}

/// $N and $I of a value that is not a number.
[[gnu::noinline]] bool numberOfText(TypedNode& node, TypedValue x, TypedValue& out) {
  if (isField(x)) {
    // Only a content of digits, points and blanks: it reads as itself.
    const std::string_view content = fieldContent(x.text);
    for (char ch : content) {
      if (!isDigit(ch) && ch != '.' && ch != ' ') return false;
    }
    const std::string_view w = platform::trimBlanks(content);
    if (w.empty()) {
      setNumber(out, 0);
      out.text = std::string_view("0", 1);
      return true;
    }
    if (!numericForm(w)) return false;
    setText(x, w);
  }
  if (node.letter == 'N') {
    out = x;
    out.isNumber = plainNumber(out.text, out.number);
    return true;
  }
  int32_t n;
  if (readSmallDigits(x.text, 9, n) && (x.text.size() == 1 || x.text[0] != '0')) {
    out = x;  // written again it gives the same digits
    out.isNumber = n < kNumberLimit;
    out.number = n;
    return true;
  }
  if (!tryInteger32(x.text, n)) return false;
  if (n > -kNumberLimit && n < kNumberLimit) {
    setNumber(out, n);
  } else {
    writeWholeNumber(n, node.buffer);
    setText(out, node.buffer);
  }
  return true;
}

[[gnu::noinline]] void counterValue(TypedNode& node, const TypedEnv& env, TypedValue& out) {
  const int64_t n = node.letter == 'L' ? env.linesRead : env.groupsRead;
  if (n < kNumberLimit) {
    setNumber(out, static_cast<int32_t>(n));
    return;
  }
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, n);
  node.buffer.assign(digits, static_cast<size_t>(written.ptr - digits));
  setText(out, node.buffer);
}

[[gnu::noinline]] bool findVariable(TypedNode& node, const Variables* vars, TypedValue& out) {
  if (vars == nullptr || vars->entries.empty()) return false;
  auto found = vars->index.find(node.text);
  if (found == vars->index.end()) return false;
  node.place = found->second;
  const int32_t n = vars->numberAt(node.place);
  out.isNumber = n >= 0;
  out.number = n;
  out.text = vars->entries[node.place].second;
  return true;
}

}  // namespace

bool TypedExpression::run(int index, const TypedEnv& env, TypedValue& out) {
  if (index < 0) return false;  // an operand beyond the size limit
  TypedNode& node = nodes_[static_cast<size_t>(index)];
  switch (node.op) {
    case Op::kGiveUp:
      return false;
    case Op::kConst:
      out = node.constant;
      return true;
    case Op::kSlot:
      out = slots_[static_cast<size_t>(node.slot)];
      return true;
    case Op::kVariable:
      return placedVariable(node, env.vars, out) || findVariable(node, env.vars, out);
    case Op::kGuard:
      return operand(node, env, out);
    case Op::kBind: {
      TypedValue v;
      if (!value(node.a, env, v) || !spliceForm(v)) return false;
      slots_[static_cast<size_t>(node.slot)] = v;
      return value(node.b, env, out);
    }
    case Op::kSplice: {
      TypedValue v;
      if (!value(node.a, env, v) || !spliceForm(v)) return false;
      const bool numeric = v.isNumber || numericForm(v.text);
      const int next = numeric ? node.b : node.c;
      slots_[static_cast<size_t>(node.slot)] = v;
      return value(next, env, out);
    }
    case Op::kArithmetic: {
      TypedValue right, left;
      if (!value(node.b, env, right) || !value(node.a, env, left)) return false;
      const bool leftField = isField(left);
      const bool rightField = isField(right);
      if (leftField || rightField) {
        if (!leftField || !rightField || node.letter != '+') return false;
        concatenation(left.text, right.text, node.buffer);
        setText(out, node.buffer);
        return true;
      }
      if (node.code == 1 && node.letter != '+' && node.letter != '-') return false;
      int32_t l, r;
      if ((node.letter == '+' || node.letter == '-' || node.letter == '*') &&
          asPlainNumber(left, l) && asPlainNumber(right, r) && l >= 0 && r >= 0) {
        const int64_t result = node.letter == '+'   ? int64_t{l} + r
                               : node.letter == '-' ? int64_t{l} - r
                                                    : int64_t{l} * r;
        if (result > -kNumberLimit && result < kNumberLimit) {
          setNumber(out, static_cast<int32_t>(result));
          return true;
        }
      }
      return arithmeticByText(node, left, right, out);
    }
    case Op::kComparison: {
      TypedValue right, left;
      if (!value(node.b, env, right) || !value(node.a, env, left)) return false;
      const bool leftField = isField(left);
      if (leftField != isField(right)) return false;
      bool result;
      int32_t l, r;
      if (!leftField && asPlainNumber(left, l) && asPlainNumber(right, r)) {
        result = relationHolds(node.code, l < r ? -1 : (l > r ? 1 : 0));
      } else if (leftField && (node.code == 3 || node.code == 4)) {
        // equal or not: the contents without their outer blanks
        const bool same = platform::trimBlanks(fieldContent(left.text)) ==
                          platform::trimBlanks(fieldContent(right.text));
        result = (node.code == 4) == same;
      } else {
        result = comparisonByText(node.code, left, right);
      }
      out.isNumber = true;
      out.number = result ? 1 : 0;
      out.text = result ? std::string_view("1", 1) : std::string_view("0", 1);
      return true;
    }
    case Op::kQuote: {
      TypedValue x;
      if (!operand(node, env, x)) return false;
      const bool field = isField(x);
      if (node.letter == 'U' || (field && node.letter == 'Q')) {
        if (field && node.letter == 'U') {
          setText(out, fieldContent(x.text));
        } else {
          out = x;
        }
        return true;
      }
      quoteText(node, x, field, out);
      return true;
    }
    case Op::kNumber: {
      TypedValue x;
      if (!operand(node, env, x)) return false;
      if (x.isNumber) {  // $N and $I of a whole number give its digits
        out = x;
        return true;
      }
      return numberOfText(node, x, out);
    }
    case Op::kField: {
      TypedValue x;
      if (!operand(node, env, x)) return false;
      int field;
      if (!typedInteger16(x, field)) return false;
      const char separator = node.letter == 'T' ? '\t' : static_cast<char>(env.separatorCode);
      FieldFault fault;  // the text algorithm stops the run on it
      if (!recordField(env.record, field, separator, node.buffer, fault, env.places)) {
        return false;
      }
      setText(out, node.buffer);
      return true;
    }
    case Op::kCounter:
      counterValue(node, env, out);
      return true;
  }
  return false;
}

}  // namespace expr
