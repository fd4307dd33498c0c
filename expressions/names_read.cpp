// The variable names an expression text may read, found from its plan.
#include "expressions/names_read.h"

#include "expressions/plan_nodes.h"

namespace expr {

namespace {

using namespace planning;

/// Walks the plan, making the rebuilt texts of every splice for both forms
/// of its value (they are otherwise made only when first met at run time).
bool walk(Plan& plan, Node& node, size_t& budget, std::vector<std::string>& names) {
  if (budget == 0) return false;
  --budget;
  switch (node.kind) {
    case Kind::kBail:
    case Kind::kLeaf:
      return false;
    case Kind::kVariable:
      names.push_back(node.text);
      return true;
    case Kind::kSplice:
      for (bool numeric : {true, false}) {
        NodePtr& next = numeric ? node.numericNext : node.fieldNext;
        if (next) continue;
        Template rebuilt = node.before;
        appendPlaceholder(rebuilt, node.slot, numeric);
        appendTemplate(rebuilt, node.after);
        next = compileText(plan, std::move(rebuilt), node.depth);
      }
      break;
    default:
      break;
  }
  for (Node* child : {node.a.get(), node.b.get(), node.numericNext.get(), node.fieldNext.get()}) {
    if (child != nullptr && !walk(plan, *child, budget, names)) return false;
  }
  return true;
}

}  // namespace

bool namesReadBy(std::string_view text, std::vector<std::string>& names) {
  if (text.size() > kTextLimit) return false;
  std::unique_ptr<Plan> plan = buildPlan(text);
  size_t budget = 4096;
  return walk(*plan, *plan->root, budget, names);
}

}  // namespace expr
