// The parts of a plan: the front end of the fast path. The compiler of
// plans (expr_plan_compile.cpp) takes a text apart once; typed expressions
// (typed_expression.h) run what it found, and names_read.cpp reads it.
//
// Compiling runs the stages of the text algorithm (expr_syntax.cpp) on a
// template: the text in which the value of a group that is only known at
// run time stands as a placeholder. A numeric placeholder stands for a value
// of digits with at most one "." and is written "0"; a character placeholder
// stands for a character field whose only double quotes are its first and
// last character, and is written as the empty literal "". Every search the
// stages make (quotes, TABs, blanks, parentheses, operators, "$", the E and
// W of $S) treats such a value exactly as it treats its placeholder, so for
// every value of that form the stages take the same course on the rebuilt
// text as on the template. Only a name or number literal that holds a
// placeholder next to other characters depends on the value itself: it is
// read at run time from the text it makes, as the text algorithm reads it.
//
// A group value of another form (a sign, an exponent, blanks, letters, a
// quote inside) gives up, and so does everything that would end in a
// message or an integer range stop: the caller then runs the text algorithm
// from the start, which gives the message, the column or the stop exactly.
#ifndef KORVANT_EXPRESSIONS_PLAN_NODES_H_
#define KORVANT_EXPRESSIONS_PLAN_NODES_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/commands.h"
#include "expressions/expr_eval.h"
#include "expressions/text_scan.h"

namespace expr {

/// What a node does, in a plan and in the typed expression made from it;
/// only the typed form makes guards and binds, of splices.
enum class Op : uint8_t {
  kGiveUp,      ///< always gives up
  kConst,       ///< text: the value
  kVariable,    ///< text: the name in capitals
  kSlot,        ///< the value of a placeholder
  kSplice,      ///< a group whose value goes back into the text
  kArithmetic,  ///< letter: + - * / ^ & |; code 1: the operator stands first
  kComparison,  ///< code: 1 to 7
  kCommand,     ///< letter and row: an expression command (commands.h)
  kLeaf,        ///< a name or number literal that holds placeholders
  kGuard,       ///< the operand's value, checked as a splice checks it
  kBind,        ///< a splice whose two rebuilt texts take the same course: b alone
};

namespace planning {

using scan::blankOuterTabs;
using scan::findLastOpenBefore;
using scan::findLastOperator;
using scan::findParentheses;
using scan::isDigit;
using scan::isOperator;
using scan::kNone;
using scan::upperAscii;

/// Levels of the text algorithm one plan may span, far within the text
/// algorithm's own limit.
constexpr int kDepthLimit = 150;
static_assert(kDepthLimit < kMaxNestingDepth, "plans stay within the limit");
/// Longer texts are never planned.
constexpr size_t kTextLimit = 1024;
/// Template characters one plan may keep.
constexpr size_t kWeightLimit = 16384;

// ---------------------------------------------------------------- templates

constexpr int kPlain = -1;     ///< mark of a character of the text itself
constexpr int kSlotRest = -2;  ///< mark of the closing quote of a character placeholder

/// A text with placeholders: marks[i] is the slot whose placeholder begins
/// at i, or kPlain, or kSlotRest.
struct Template {
  std::string text;
  std::vector<int> marks;
};

inline Template part(const Template& t, size_t pos, size_t len = kNone) {
  Template out;
  pos = std::min(pos, t.text.size());
  len = std::min(len, t.text.size() - pos);
  out.text.assign(t.text, pos, len);
  out.marks.assign(t.marks.begin() + static_cast<long>(pos),
                   t.marks.begin() + static_cast<long>(pos + len));
  return out;
}

inline void appendPlain(Template& t, std::string_view text) {
  t.text.append(text.data(), text.size());
  t.marks.insert(t.marks.end(), text.size(), kPlain);
}

inline void appendTemplate(Template& t, const Template& more) {
  t.text += more.text;
  t.marks.insert(t.marks.end(), more.marks.begin(), more.marks.end());
}

inline void appendPlaceholder(Template& t, int slot, bool numeric) {
  if (numeric) {
    t.text += '0';
    t.marks.push_back(slot);
  } else {
    t.text += "\"\"";
    t.marks.push_back(slot);
    t.marks.push_back(kSlotRest);
  }
}

inline bool hasPlaceholder(const Template& t) {
  for (int m : t.marks) {
    if (m != kPlain) return true;
  }
  return false;
}

// The searches of the text algorithm, on the template text.

/// A value whose quotes keep the structure of any text it is put into:
/// none, or exactly the first and the last character.
inline bool keepsStructure(std::string_view value) {
  const size_t quotes = static_cast<size_t>(std::count(value.begin(), value.end(), '"'));
  if (quotes == 0) return true;
  return quotes == 2 && value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

/// A value that behaves as the numeric placeholder: digits, at most one ".".
inline bool numericForm(std::string_view value) {
  if (value.empty()) return false;
  bool point = false;
  for (char c : value) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (!isDigit(c)) {
      return false;
    }
  }
  return true;
}

/// A value that behaves as the character placeholder.
inline bool fieldForm(std::string_view value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
         value.find('"', 1) == value.size() - 1;
}

// ---------------------------------------------------------------- plan nodes


/// A piece of a leaf: the text itself, or a placeholder (slot >= 0).
struct Piece {
  int slot = kPlain;
  std::string text;
};

struct Node {
  Op op = Op::kGiveUp;
  char letter = 0;
  int code = 0;
  int slot = kPlain;
  int depth = 0;       ///< splice: level of the rebuilt text
  std::string text;
  std::vector<Piece> pieces;
  const CommandRow* command = nullptr;
  std::unique_ptr<Node> a;  ///< left operand, argument, start, group
  std::unique_ptr<Node> b;  ///< right operand, end or width
  std::unique_ptr<Node> numericNext, fieldNext;  ///< splice: the rebuilt text, by value form
  Template before, after;                        ///< splice: the text around the group
};

using NodePtr = std::unique_ptr<Node>;

struct Plan {
  NodePtr root;
  int slotCount = 0;
  size_t weight = 0;
};

inline NodePtr makeNode(Op op) {
  auto node = std::make_unique<Node>();
  node->op = op;
  return node;
}

inline NodePtr bail() { return makeNode(Op::kGiveUp); }

inline NodePtr constant(Plan& plan, std::string_view value) {
  NodePtr node = makeNode(Op::kConst);
  node->text.assign(value.data(), value.size());
  plan.weight += value.size();
  return node;
}

/// The stages of one step of the text algorithm on a template, from stage 1
/// (expr_plan_compile.cpp).
NodePtr compileText(Plan& plan, Template step, int depth);
/// The plan of a whole text.
std::unique_ptr<Plan> buildPlan(std::string_view text);
/// Makes the rebuilt texts of every splice under `node`, for both forms of
/// its value, so that the plan is complete; false when that takes more
/// than `budget` nodes.
bool completeSplices(Plan& plan, Node& node, size_t& budget);

}  // namespace planning
}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_PLAN_NODES_H_
