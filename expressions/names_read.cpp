// The variable names an expression text may read, found from its plan.
#include "expressions/names_read.h"

#include "expressions/plan_nodes.h"

namespace expr {

namespace {

using namespace planning;

/// Collects the names of a complete plan; false for a command that reads
/// what a worker does not hold.
bool collectNames(const Node& node, std::vector<std::string>& names) {
  switch (node.op) {
    case Op::kGiveUp:
    case Op::kLeaf:
      return false;
    case Op::kVariable:
      names.push_back(node.text);
      return true;
    case Op::kCommand:
      if (node.command->reads == CommandReads::kRun) return false;
      break;
    default:
      break;
  }
  for (const Node* child :
       {node.a.get(), node.b.get(), node.numericNext.get(), node.fieldNext.get()}) {
    if (child != nullptr && !collectNames(*child, names)) return false;
  }
  return true;
}

}  // namespace

bool namesReadBy(std::string_view text, std::vector<std::string>& names) {
  if (text.size() > kTextLimit) return false;
  std::unique_ptr<Plan> plan = buildPlan(text);
  size_t budget = 4096;
  return completeSplices(*plan, *plan->root, budget) && collectNames(*plan->root, names);
}

}  // namespace expr
