// Typed expressions: plans made into operations on numbers and text views.
//
// Each operation does what the plan node it comes from does (expr_plan.cpp),
// and gives up where that node gives up. Numbers differ from the plan only
// in that their text is not written: a number here is a whole number below
// ten million in size, and the plan's value in its place is always its
// digits ("-" first when negative), the text the operators write for such a
// result and the text that reads back as it.
#include "expressions/typed_expression.h"

#include <charconv>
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
};

/// A text that is a whole number in the form a number keeps: its digits,
/// no leading zero, below ten million.
bool plainNumber(std::string_view text, int32_t& value) {
  if (!readSmallDigits(text, 7, value)) return false;
  return text.size() == 1 || text[0] != '0';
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
  std::string buffer;
};

TypedExpression::TypedExpression() = default;
TypedExpression::~TypedExpression() = default;
TypedExpression::TypedExpression(TypedExpression&&) noexcept = default;
TypedExpression& TypedExpression::operator=(TypedExpression&&) noexcept = default;

void writeWholeNumber(int32_t value, std::string& out) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  assignText(out, digits, static_cast<size_t>(result.ptr - digits));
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
  for (TypedNode& node : nodes_) {
    if (node.op == Op::kConst) {
      node.constant.text = node.text;
      node.constant.isNumber = plainNumber(node.text, node.constant.number);
    }
  }
  fuseSplices();
  constant_ = nodes_[0].op == Op::kConst;
  if (constant_) constantValue_ = nodes_[0].constant;
  slots_.resize(static_cast<size_t>(plan->slotCount));
  return true;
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
  // From the last node back: a splice's rebuilt texts come after it.
  for (size_t i = nodes_.size(); i-- > 0;) {
    TypedNode& node = nodes_[i];
    if (node.op != Op::kSplice || !sameStep(node.b, node.c, node.slot)) continue;
    const TypedNode& step = nodes_[static_cast<size_t>(node.b)];
    if (step.op == Op::kSlot) {
      node.op = Op::kGuard;
    } else {
      node.op = step.op;
      node.letter = step.letter;
      node.code = step.code;
    }
    node.guard = true;
  }
}

bool TypedExpression::evaluate(const TypedEnv& env, TypedValue& out) {
  if (constant_) {
    out = constantValue_;
    return true;
  }
  if (nodes_.empty()) return false;
  return value(0, env, out);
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
    if (node.op == Op::kVariable && env.vars != nullptr &&
        node.place < env.vars->entries.size()) {
      const auto& entry = env.vars->entries[node.place];
      if (sameName(entry.first, node.text)) {
        out.isNumber = false;
        out.text = entry.second;
        return true;
      }
    }
  }
  return run(index, env, out);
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
  setText(out, vars->entries[found->second].second);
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
    case Op::kVariable: {
      const Variables* vars = env.vars;
      const size_t at = node.place;
      if (vars != nullptr && at < vars->entries.size()) {
        const auto& entry = vars->entries[at];
        if (sameName(entry.first, node.text)) {
          setText(out, entry.second);
          return true;
        }
      }
      return findVariable(node, vars, out);
    }
    case Op::kGuard:
      return operand(node, env, out);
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

bool TypedExpression::readsOnlyVariables(std::vector<std::string>& names) const {
  names.clear();
  for (const TypedNode& node : nodes_) {
    switch (node.op) {
      case Op::kVariable:
        names.push_back(node.text);
        break;
      case Op::kGiveUp:
      case Op::kConst:
      case Op::kSlot:
      case Op::kSplice:
      case Op::kArithmetic:
      case Op::kComparison:
      case Op::kQuote:
      case Op::kNumber:
      case Op::kGuard:
        break;
      default:  // the record, a counter, or an operation not known here
        return false;
    }
  }
  return true;
}

}  // namespace expr
