// Compiling plans: the stages of the text algorithm run once on a
// template, and what they find becomes the nodes of the plan.
#include "expressions/plan_nodes.h"

#include "expressions/expr_results.h"
#include "expressions/typed_expression.h"

namespace expr {
namespace planning {

namespace {

// ---------------------------------------------------------------- compiling

/// A node whose operands are all constant and that reads nothing else is
/// computed now: its constant, or kGiveUp when it would fail.
NodePtr fold(Plan& plan, NodePtr node) {
  // `a` is read without a check, so a node without operands must not come here; `b` may be null.
  if (node->a->op != Op::kConst) return node;
  if (node->b && node->b->op != Op::kConst) return node;
  if (node->command != nullptr && node->command->fold == CommandFold::kUnlessField &&
      isCharacterField(node->a->text)) {
    return node;
  }
  std::string value;
  // A failure is not reported here: the node gives up, and the text algorithm then meets the error
  // itself and words the message and column.
  if (!TypedExpression::foldConstant(node.get(), value)) return bail();
  return constant(plan, value);
}

/// A whole literal of the step: a constant, or the character placeholder.
NodePtr literal(Plan& plan, const Template& t) {
  // A literal that begins on a placeholder counts only when it is exactly the placeholder's two
  // characters; with more text behind it, it is no longer just the slot's value.
  if (t.marks[0] == kSlotRest || (t.marks[0] >= 0 && t.text.size() != 2)) return bail();
  if (t.marks[0] >= 0) {
    NodePtr node = makeNode(Op::kSlot);
    node->slot = t.marks[0];
    return node;
  }
  return constant(plan, t.text);
}

NodePtr withOperands(Op op, char letter, int code, NodePtr a, NodePtr b) {
  // One operand that gives up makes the whole node give up, and so on upwards to the root or to
  // the splice branch that holds it.
  if (a->op == Op::kGiveUp || (b && b->op == Op::kGiveUp)) return bail();
  NodePtr node = makeNode(op);
  node->letter = letter;
  node->code = code;
  node->a = std::move(a);
  node->b = std::move(b);
  return node;
}

/// Stage 7.1: an expression-command, its operands taken apart as its row says.
NodePtr compileCommand(Plan& plan, const Template& w, int depth) {
  if (w.text.size() > 1 && w.marks[1] != kPlain) return bail();  // no command letter
  const CommandRow* row = commandRow(w.text.size() > 1 ? upperAscii(w.text[1]) : '\0');
  if (row == nullptr) return bail();
  NodePtr node;
  switch (row->operands) {
    case CommandOperands::kNone:
      if (w.text.size() > 2) return bail();
      node = makeNode(Op::kCommand);
      break;
    case CommandOperands::kArgument:
      // With nothing behind the command letter the argument is an empty text, which compileText
      // turns into the constant "0".
      node = withOperands(Op::kCommand, row->letter, 0,
                          compileText(plan, part(w, 2), depth + 1), nullptr);
      break;
    case CommandOperands::kColumns: {
      size_t endAt, widthAt;
      scan::findEndAndWidth(w.text, endAt, widthAt);
      // Exactly one of the two signs must be there; both or neither gives up. With the sign at
      // index 4, the start is the characters at 2 and 3, and the second operand begins at 5. The
      // node's code keeps which sign it was.
      if ((endAt == kNone) == (widthAt == kNone)) return bail();
      const bool byWidth = widthAt != kNone;
      const size_t d = byWidth ? widthAt : endAt;
      NodePtr start = compileText(plan, part(w, 2, d - 2), depth + 1);
      NodePtr end = compileText(plan, part(w, d + 1), depth + 1);
      node = withOperands(Op::kCommand, row->letter, byWidth ? 1 : 0, std::move(start),
                          std::move(end));
      break;
    }
  }
  if (node->op == Op::kGiveUp) return node;
  node->letter = row->letter;
  node->command = row;
  // A row without operands has to be kNever, because fold would look into an operand that is not
  // there.
  return row->fold == CommandFold::kNever ? std::move(node) : fold(plan, std::move(node));
}

/// Stages 6 and 7 on the trimmed working text (no parenthesis left).
NodePtr compilePlain(Plan& plan, const Template& w, int depth, bool quotes) {
  const std::string& text = w.text;
  const size_t o = findLastOperator(text);
  if (o != kNone) {
    if (o == text.size() - 1) return bail();
    NodePtr right = compileText(plan, part(w, o + 1), depth + 1);
    const char op = text[o];
    if (op == '<' || op == '>' || op == '=') {
      int code = 0;
      size_t i = 0;
      // The sign may be several characters, gathered backwards from o. In "5<=7" o is 2, code
      // becomes 5 (less or equal in relationHolds) and i ends at 0, the last character of the left
      // operand, hence the length i + 1.
      if (scan::gatherComparison(text, o, code, i) != scan::Gathered::kOperator) return bail();
      NodePtr left = compileText(plan, part(w, 0, i + 1), depth + 1);
      NodePtr node =
          withOperands(Op::kComparison, op, code, std::move(left), std::move(right));
      return node->op == Op::kGiveUp ? std::move(node) : fold(plan, std::move(node));
    }
    // In "-5" o is 0: the empty left part compiles to the constant "0", and code 1 records that
    // nothing stood before the operator.
    NodePtr left = compileText(plan, part(w, 0, o), depth + 1);
    NodePtr node =
        withOperands(Op::kArithmetic, op, o == 0 ? 1 : 0, std::move(left), std::move(right));
    return node->op == Op::kGiveUp ? std::move(node) : fold(plan, std::move(node));
  }
  // Commands come after the operator search, so the text handed on here has no operator left to
  // split at.
  if (text[0] == '$') return compileCommand(plan, w, depth);
  if (quotes) return bail();  // a literal next to other characters
  if (text.size() == 1 && w.marks[0] >= 0) {
    // A numeric placeholder alone: a number literal that is its value.
    NodePtr node = makeNode(Op::kSlot);
    node->slot = w.marks[0];
    return node;
  }
  if (hasPlaceholder(w)) {
    NodePtr node = makeNode(Op::kLeaf);
    // Neighbouring plain characters share one piece and each placeholder gets its own: "1", slot
    // 0, "25" make three pieces. What the joined text means depends on the value that fills the
    // slot, so it cannot be settled here.
    for (size_t i = 0; i < text.size(); ++i) {
      if (w.marks[i] >= 0) {
        node->pieces.push_back(Piece{w.marks[i], std::string()});
      } else {
        if (node->pieces.empty() || node->pieces.back().slot >= 0) node->pieces.emplace_back();
        node->pieces.back().text += text[i];
      }
    }
    plan.weight += text.size();
    return node;
  }
  if (isDigit(text[0]) || text[0] == '.') {
    if (!numericForm(text)) return bail();  // two points, or another character
    return constant(plan, text);
  }
  NodePtr node = makeNode(Op::kVariable);
  node->text = text;
  // Upper case makes names that differ only in case the same variable.
  for (char& c : node->text) c = upperAscii(c);
  plan.weight += text.size();
  return node;
}

}  // namespace

/// The stages of one step of the text algorithm, from stage 1, on a template.
NodePtr compileText(Plan& plan, Template step, int depth) {
  for (;;) {
    // Both limits are checked on every pass, since a pass can go one level deeper without a call.
    // Text kept in leaves, variables and splices adds to the weight.
    if (depth > kDepthLimit || plan.weight > kWeightLimit) return bail();
    // 1. Literals.
    const std::string& s = step.text;
    const size_t quoteCount = static_cast<size_t>(std::count(s.begin(), s.end(), '"'));
    if (quoteCount == 2 && s.front() == '"' && s.back() == '"') return literal(plan, step);
    if (quoteCount % 2 != 0) return bail();
    const bool quotes = quoteCount > 0;
    // 2. TABs.
    blankOuterTabs(step.text);
    // 3. Trimming.
    const size_t lead = step.text.find_first_not_of(' ');
    // A blank text counts as zero, which also serves missing operands and empty parentheses.
    if (lead == kNone) return constant(plan, "0");
    Template w = part(step, lead, step.text.find_last_not_of(' ') - lead + 1);
    // 4. A single literal.
    if (w.text[0] == '"' && w.text.find('"', 1) == w.text.size() - 1) return literal(plan, w);
    // 5. Parentheses.
    size_t open, close;
    findParentheses(w.text, quotes, open, close);
    if (open == kNone && close == kNone) return compilePlain(plan, w, depth, quotes);
    if (open == 0 && close == w.text.size() - 1) {
      step = part(w, 1, w.text.size() - 2);
      ++depth;
      continue;
    }
    if (close == kNone || open == kNone || open > close) return bail();
    // This picks the innermost group. In "2*(3+(4-1))" it is "4-1", with "2*(3+" before it and ")"
    // after it; its value 3 gives "2*(3+3)" for the next pass.
    open = findLastOpenBefore(w.text, close);
    NodePtr group = compileText(plan, part(w, open + 1, close - open - 1), depth + 1);
    if (group->op == Op::kGiveUp) return group;
    Template before = part(w, 0, open);
    Template after = part(w, close + 1);
    if (group->op == Op::kConst) {
      // Known now: put back as text, exactly as the text algorithm does.
      if (!keepsStructure(group->text)) return bail();
      Template rebuilt = std::move(before);
      std::string value;
      scan::appendGroupValue(value, group->text);
      appendPlain(rebuilt, value);
      appendTemplate(rebuilt, after);
      step = std::move(rebuilt);
      ++depth;
      continue;
    }
    // The group's value is known only at run time, so the text around it is kept with a slot for
    // the value. Both branches stay empty until completeSplices compiles them, at the depth a
    // rebuilt text would have.
    NodePtr node = makeNode(Op::kSplice);
    node->slot = plan.slotCount++;
    node->depth = depth + 1;
    node->a = std::move(group);
    plan.weight += before.text.size() + after.text.size();
    node->before = std::move(before);
    node->after = std::move(after);
    return node;
  }
}

// The budget is shared by the whole walk and drops by one for each node visited. It is needed
// because every splice has two branches that may hold further splices: three run-time groups in a
// row can make 1 + 2 + 4 of them. False means that some branches may still be missing.
bool completeSplices(Plan& plan, Node& node, size_t& budget) {
  if (budget == 0) return false;
  --budget;
  if (node.op == Op::kSplice) {
    // A number and a character field take different placeholders and so can split the surrounding
    // text differently. A branch that gives up is still a node, so it is not compiled again.
    for (bool numeric : {true, false}) {
      NodePtr& next = numeric ? node.numericNext : node.fieldNext;
      if (next) continue;
      Template rebuilt = node.before;
      appendPlaceholder(rebuilt, node.slot, numeric);
      appendTemplate(rebuilt, node.after);
      next = compileText(plan, std::move(rebuilt), node.depth);
    }
  }
  // The new branches are walked as well, which completes the splices that compiling them has just
  // made.
  for (Node* child : {node.a.get(), node.b.get(), node.numericNext.get(), node.fieldNext.get()}) {
    if (child != nullptr && !completeSplices(plan, *child, budget)) return false;
  }
  return true;
}

// The root is set even when the text has no plan; it is then a kGiveUp node. Splices come back
// without their branches, so completeSplices has to run on the root before those are followed.
std::unique_ptr<Plan> buildPlan(std::string_view text) {
  auto plan = std::make_unique<Plan>();
  Template t;
  appendPlain(t, text);
  plan->root = compileText(*plan, std::move(t), 1);
  return plan;
}

}  // namespace planning
}  // namespace expr
