// Typed expressions: plans made into operations on numbers and text views.
//
// Each operation does what the text algorithm does at the step its plan
// node stands for (plan_nodes.h), and gives up wherever that step could end
// in a message, a stop or a value the operation does not know. A number's
// text is not written until it is needed: a number here is a whole number
// below ten million in size, and the text algorithm's value in its place is
// always its digits ("-" first when negative), the text the operators write
// for such a result and the text that reads back as it. What an evaluation
// read (a variable, columns of the record) is noted as the text algorithm's
// dependsOnRecord tells it.
//
// A splice whose two rebuilt texts are the same tree runs it once, and a
// spliced constant or variable is then read where the slot was. The common
// whole expressions ($I($C(k)), $C(k + V), V + k, V <> "lit", ...) have a
// runner of their own (typed_shapes.cpp) that leaves every value it does not
// know to the walk here.
#include "expressions/typed_expression.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"
#include "expressions/plan_nodes.h"
#include "expressions/typed_nodes.h"
#include "platform/text.h"

namespace expr {

using namespace planning;
using namespace typed;

namespace {

constexpr size_t kMostNodes = 512;  ///< larger expressions are not typed

}  // namespace

TypedExpression::TypedExpression() = default;
TypedExpression::~TypedExpression() = default;
TypedExpression::TypedExpression(TypedExpression&&) noexcept = default;
TypedExpression& TypedExpression::operator=(TypedExpression&&) noexcept = default;

[[gnu::noinline]] void assignOtherSize(std::string& out, const char* text, size_t size) {
  const size_t old = out.size();
  if (size > out.capacity() || size > old + 2 || size > 64) {
    out.assign(text, size);  // assign copies a part of itself rightly
    return;
  }
  // Within its room, without the general copy: a longer text gets its
  // room first (nothing moves, so the characters, which may lie inside
  // `out` before its end, stay), then the characters are moved, then a
  // shorter one has its end set.
  while (out.size() < size) out.push_back(' ');
  if (size <= 16) {
    copyShort(&out[0], text, size);  // reads all before it writes
  } else {
    std::memmove(&out[0], text, size);
  }
  if (size < old) out.erase(size);
}

[[gnu::noinline]] void writeWholeNumber(int32_t value, std::string& out) {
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
  // operands in order: a splice's group, then its rebuilt texts
  const int a = operand(node.a);
  const int b = operand(node.op == Op::kSplice ? node.numericNext : node.b);
  const int c = operand(node.fieldNext);
  if (nodes_.size() > kMostNodes) return -1;
  TypedNode& t = nodes_[static_cast<size_t>(at)];
  t.op = node.op;
  t.command = node.command;
  t.letter = node.letter;
  t.code = node.code;
  t.slot = node.slot;
  t.a = a;
  t.b = b;
  t.c = c;
  t.text = node.text;
  t.pieces = node.pieces;
  t.self = at;
  return at;
}

bool TypedExpression::compile(char command, std::string_view text) {
  nodes_.clear();
  slotCount_ = 0;
  own_.reset();
  constant_ = false;
  shape_ = Shape();
  runner_.run = &walk;
  std::string whole(text);
  if (command != 0) scan::wrapInto(whole, command, text);
  if (whole.size() > kTextLimit) return false;
  std::unique_ptr<Plan> plan = buildPlan(whole);
  size_t budget = kMostNodes;
  if (!completeSplices(*plan, *plan->root, budget)) return false;
  if (add(plan->root.get()) != 0 || nodes_.size() > kMostNodes ||
      nodes_[0].op == Op::kGiveUp) {
    nodes_.clear();
    return false;
  }
  slotCount_ = static_cast<size_t>(plan->slotCount);
  fuseSplices();
  keepConstants();
  constant_ = nodes_[0].op == Op::kConst;
  if (constant_) constantValue_ = nodes_[0].constant;
  chooseShape();
  own_ = std::make_unique<TypedScratch>();
  prepare(*own_);
  return true;
}

void TypedExpression::prepare(TypedScratch& scratch) const {
  scratch.shapeText = shape_.buffer;
  scratch.shapePlace = VariableSlot::kNoPlace;
  // the walk's part is made on the first walk (a shape seldom needs it)
  scratch.slots.clear();
  scratch.texts.clear();
  scratch.places.clear();
  scratch.dependsOnRecord = false;
}

[[gnu::noinline]] void TypedExpression::prepareWalk(TypedScratch& scratch) const {
  scratch.slots.assign(slotCount_, TypedValue());
  scratch.texts.assign(nodes_.size(), std::string());
  scratch.places.assign(nodes_.size(), VariableSlot::kNoPlace);
}

size_t TypedExpression::scratchBytes() const {
  if (nodes_.empty()) return 0;
  size_t bytes = shape_.buffer.capacity();
  if (runner_.run == &walk) {  // the walk's part, which a shape makes only on a give-up
    bytes +=
        slotCount_ * sizeof(TypedValue) + nodes_.size() * (sizeof(std::string) + sizeof(size_t));
  }
  return bytes;
}

/// Constants as values, variables with their names packed.
void TypedExpression::keepConstants() {
  for (TypedNode& node : nodes_) {
    if (node.op == Op::kConst) {
      node.constant.text = node.text;
      node.constant.isNumber = plainNumber(node.text, node.constant.number);
    }
    if (node.op == Op::kVariable) node.variable = VariableSlot(node.text);
  }
}

bool TypedExpression::foldConstant(const void* planNode, std::string& out) {
  TypedExpression e;
  if (e.add(planNode) != 0 || e.nodes_[0].op == Op::kGiveUp) return false;
  e.keepConstants();
  e.own_ = std::make_unique<TypedScratch>();
  e.prepare(*e.own_);
  e.prepareWalk(*e.own_);
  TypedValue value;
  if (!e.run(0, *e.own_, TypedEnv(), value)) return false;
  const std::string_view text = e.textOf(value);
  out.assign(text.data(), text.size());
  return true;
}

const std::string* TypedExpression::constantText() const {
  return constant_ ? &nodes_[0].text : nullptr;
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
      return true;
    case Op::kLeaf:
      return false;  // (its pieces are not compared)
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
    case Op::kCommand:  // (the same letter: the same row)
    case Op::kGuard:
      return sameTree(n.a, f.a, bound) && sameTree(n.b, f.b, bound);
  }
  return false;
}

/// The reads of `slot` in the tree at `node` made reads of what node `from`
/// (a constant or a variable) reads: the slot holds its value, and nothing
/// in between changes a variable.
void TypedExpression::readDirectly(int node, int slot, int from) {
  if (node < 0) return;
  TypedNode& n = nodes_[static_cast<size_t>(node)];
  if (n.op != Op::kSlot) {
    readDirectly(n.a, slot, from);
    readDirectly(n.b, slot, from);
    readDirectly(n.c, slot, from);
  } else if (n.slot == slot) {
    const TypedNode& source = nodes_[static_cast<size_t>(from)];
    n.op = source.op;
    n.text = source.text;
    n.slot = -1;
  }
}

void TypedExpression::fuseSplices() {
  auto sameStep = [&](int b, int c, int slot) {
    if (b < 0 || c < 0) return false;
    const TypedNode& n = nodes_[static_cast<size_t>(b)];
    const TypedNode& f = nodes_[static_cast<size_t>(c)];
    if (n.op != f.op || n.letter != f.letter || n.guard || f.guard) return false;
    if (n.op == Op::kSlot) return n.slot == slot && f.slot == slot;
    if (n.op != Op::kCommand || n.command->operands != CommandOperands::kArgument) return false;
    if (n.a < 0 || f.a < 0) return false;
    const TypedNode& na = nodes_[static_cast<size_t>(n.a)];
    const TypedNode& fa = nodes_[static_cast<size_t>(f.a)];
    return na.op == Op::kSlot && na.slot == slot && fa.op == Op::kSlot && fa.slot == slot;
  };
  std::vector<int> bound(slotCount_, -1);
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
        node.command = step.command;
        node.letter = step.letter;
        node.code = step.code;
      }
      node.guard = true;  // the group is its operand; the rebuilt texts are left
      node.b = node.c = -1;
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

[[gnu::noinline]] bool TypedExpression::walk(const TypedExpression& e, TypedScratch& s,
                                             const TypedEnv& env, TypedValue& out) {
  if (e.nodes_.empty()) return false;
  if (e.constant_) {
    out = e.constantValue_;
    return true;
  }
  if (s.texts.size() != e.nodes_.size()) e.prepareWalk(s);
  return e.value(0, s, env, out);
}

[[gnu::noinline]] std::string_view TypedExpression::writtenText(TypedScratch& s, int32_t number) {
  writeWholeNumber(number, s.number);
  return s.number;
}

namespace {

/// The text of a value, written into `buffer` when it is a number without one.
std::string_view textIn(const TypedValue& v, std::string& buffer) {
  if (!v.isNumber || v.text.data() != nullptr) return v.text;
  writeWholeNumber(v.number, buffer);
  return buffer;
}

}  // namespace

namespace {

[[gnu::noinline]] bool arithmeticByText(const TypedNode& node, TypedScratch& s,
                                        const TypedValue& left, const TypedValue& right,
                                        TypedValue& out) {
  std::string leftText, rightText;
  const std::string_view lt = textIn(left, leftText);
  const std::string_view rt = textIn(right, rightText);
  std::string& buffer = textOfNode(s, node);
  if (arithmeticResult(node.letter, lt, rt, buffer) != ArithmeticOutcome::kValue) {
    return false;
  }
  setText(out, buffer);
  return true;
}

[[gnu::noinline]] bool comparisonByText(int code, const TypedValue& left,
                                        const TypedValue& right) {
  std::string leftText, rightText;
  return comparisonResult(code, textIn(left, leftText), textIn(right, rightText));
}

}  // namespace

[[gnu::noinline]] bool typed::findVariable(const TypedNode& node, TypedScratch& s,
                                           const Variables* vars, TypedValue& out) {
  size_t& at = s.places[static_cast<size_t>(node.self)];
  if (node.variable.heldByTextAt(*vars, at) == nullptr) {
    const size_t found = node.variable.placeIn(*vars);
    if (found == VariableSlot::kNoPlace) return false;
    at = found;
  }
  const int32_t n = vars->numberAt(at);
  out.isNumber = n >= 0;
  out.number = n;
  out.text = vars->entries[at].second;
  return true;
}

bool TypedExpression::splice(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                             TypedValue& out) const {
  TypedValue v;
  if (!value(node.a, s, env, v) || !spliceForm(v)) return false;
  s.slots[static_cast<size_t>(node.slot)] = v;
  if (node.op == Op::kBind) return value(node.b, s, env, out);
  const bool numeric = v.isNumber || numericForm(v.text);
  return value(numeric ? node.b : node.c, s, env, out);
}

bool TypedExpression::arithmetic(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                                 TypedValue& out) const {
  TypedValue right, left;
  if (!value(node.b, s, env, right) || !value(node.a, s, env, left)) return false;
  const bool leftField = isField(left);
  const bool rightField = isField(right);
  if (leftField || rightField) {
    if (!leftField || !rightField || node.letter != '+') return false;
    std::string& buffer = textOfNode(s, node);
    concatenation(left.text, right.text, buffer);
    setText(out, buffer);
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
  return arithmeticByText(node, s, left, right, out);
}

bool TypedExpression::comparison(const TypedNode& node, TypedScratch& s, const TypedEnv& env,
                                 TypedValue& out) const {
  TypedValue right, left;
  if (!value(node.b, s, env, right) || !value(node.a, s, env, left)) return false;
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

/// A name or number literal that holds placeholders: read from the text
/// its pieces make, as the text algorithm reads it.
[[gnu::noinline]] bool TypedExpression::leaf(const TypedNode& node, TypedScratch& s,
                                             const TypedEnv& env, TypedValue& out) const {
  std::string& w = textOfNode(s, node);
  w.clear();
  for (const Piece& piece : node.pieces) {
    if (piece.slot < 0) {
      w += piece.text;
      continue;
    }
    const TypedValue& v = s.slots[static_cast<size_t>(piece.slot)];
    if (v.isNumber && v.text.data() == nullptr) {
      char digits[16];
      w.append(digits, wholeNumberDigits(v.number, digits));
    } else {
      w.append(v.text.data(), v.text.size());
    }
  }
  if (isDigit(w[0]) || w[0] == '.') {
    if (!numericForm(w)) return false;
    setText(out, w);
    out.isNumber = plainNumber(w, out.number);
    return true;
  }
  s.dependsOnRecord = true;
  for (char& c : w) c = upperAscii(c);
  const Variables& vars = *env.vars;
  if (vars.entries.empty()) return false;
  auto found = vars.index.find(w);
  if (found == vars.index.end() || !ofThisGroup(vars, found->second)) return false;
  const int32_t n = vars.numberAt(found->second);
  out.isNumber = n >= 0;
  out.number = n;
  out.text = vars.entries[found->second].second;
  return true;
}

bool TypedExpression::run(int index, TypedScratch& s, const TypedEnv& env, TypedValue& out) const {
  if (index < 0) return false;  // an operand beyond the size limit
  const TypedNode& node = nodes_[static_cast<size_t>(index)];
  switch (node.op) {
    case Op::kGiveUp:
      return false;
    case Op::kConst:
      out = node.constant;
      return true;
    case Op::kSlot:
      out = s.slots[static_cast<size_t>(node.slot)];
      return true;
    case Op::kVariable:
      s.dependsOnRecord = true;
      return placedVariable(node, s, env.vars, out) || findVariable(node, s, env.vars, out);
    case Op::kGuard:
      return operand(node, s, env, out);
    case Op::kBind:
    case Op::kSplice:
      return splice(node, s, env, out);
    case Op::kArithmetic:
      return arithmetic(node, s, env, out);
    case Op::kComparison:
      return comparison(node, s, env, out);
    case Op::kCommand:
      return node.command->run(*this, s, node, env, out);
    case Op::kLeaf:
      return leaf(node, s, env, out);
  }
  return false;
}

bool TypedExpression::evaluateText(const TypedEnv& env, std::string_view& out,
                                   bool& dependsOnRecord) {
  if (own_ == nullptr) return false;  // not compiled: it gives up
  own_->dependsOnRecord = false;
  TypedValue v;
  if (!runner_.run(*this, *own_, env, v)) return false;
  out = textOf(v);
  // a shape of a variable has read it; the walk says what it read
  dependsOnRecord = own_->dependsOnRecord || (runner_.run != &walk && shape_.variableNode >= 0);
  return true;
}

bool TypedExpression::readsOnlyVariables(std::vector<std::string>& names) const {
  names.clear();
  for (const TypedNode& node : nodes_) {
    switch (node.op) {
      case Op::kVariable:
        names.push_back(node.text);
        break;
      case Op::kCommand:
        if (node.command->reads != CommandReads::kOperands) return false;
        break;
      case Op::kGiveUp:
      case Op::kConst:
      case Op::kSlot:
      case Op::kSplice:
      case Op::kArithmetic:
      case Op::kComparison:
      case Op::kGuard:
      case Op::kBind:  // its slot holds a value of its own operand
        break;
      default:  // a name made of a value, or an operation not known here
        return false;
    }
  }
  return true;
}

}  // namespace expr
