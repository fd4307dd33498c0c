// Plans for expression texts: each text is taken apart once, and its later
// evaluations only compute.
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
// A plan changes nothing but its own buffers while it runs.
#include "expressions/text_scan.h"
#include "expressions/expr_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"

namespace expr {

namespace {

using scan::blankOuterTabs;
using scan::findLastOpenBefore;
using scan::findLastOperator;
using scan::findParentheses;
using scan::isDigit;
using scan::isOperator;
using scan::kNone;
using scan::upperAscii;

/// Levels of the text algorithm one plan may span; the text algorithm's
/// own limit (kMaxNestingDepth) is far away even with kNestedLimit
/// contents inside one another.
constexpr int kDepthLimit = 150;
/// $N and $I contents evaluated inside one another.
constexpr int kNestedLimit = 10;
static_assert(kDepthLimit * (kNestedLimit + 1) < kMaxNestingDepth, "plans stay within the limit");
/// Longer texts are never planned.
constexpr size_t kTextLimit = 1024;
/// Template characters one plan may keep.
constexpr size_t kWeightLimit = 16384;
/// Places of the plan store to begin with; it doubles as texts come.
constexpr size_t kFirstPlaces = 1024;
/// Texts of the store at most (a Keyword file has far fewer): one more
/// empties the store, which then fills again from the texts in use.
constexpr size_t kStoreLimit = 65536;
/// Plans for the contents of character fields under $N and $I.
constexpr size_t kContentPlans = 64;

// ---------------------------------------------------------------- templates

constexpr int kPlain = -1;     ///< mark of a character of the text itself
constexpr int kSlotRest = -2;  ///< mark of the closing quote of a character placeholder

/// A text with placeholders: marks[i] is the slot whose placeholder begins
/// at i, or kPlain, or kSlotRest.
struct Template {
  std::string text;
  std::vector<int> marks;
};

Template part(const Template& t, size_t pos, size_t len = kNone) {
  Template out;
  pos = std::min(pos, t.text.size());
  len = std::min(len, t.text.size() - pos);
  out.text.assign(t.text, pos, len);
  out.marks.assign(t.marks.begin() + static_cast<long>(pos),
                   t.marks.begin() + static_cast<long>(pos + len));
  return out;
}

void appendPlain(Template& t, std::string_view text) {
  t.text.append(text.data(), text.size());
  t.marks.insert(t.marks.end(), text.size(), kPlain);
}

void appendTemplate(Template& t, const Template& more) {
  t.text += more.text;
  t.marks.insert(t.marks.end(), more.marks.begin(), more.marks.end());
}

void appendPlaceholder(Template& t, int slot, bool numeric) {
  if (numeric) {
    t.text += '0';
    t.marks.push_back(slot);
  } else {
    t.text += "\"\"";
    t.marks.push_back(slot);
    t.marks.push_back(kSlotRest);
  }
}

bool hasPlaceholder(const Template& t) {
  for (int m : t.marks) {
    if (m != kPlain) return true;
  }
  return false;
}

// The searches of the text algorithm, on the template text.





/// A value whose quotes keep the structure of any text it is put into:
/// none, or exactly the first and the last character.
bool keepsStructure(std::string_view value) {
  const size_t quotes = static_cast<size_t>(std::count(value.begin(), value.end(), '"'));
  if (quotes == 0) return true;
  return quotes == 2 && value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

/// A value that behaves as the numeric placeholder: digits, at most one ".".
bool numericForm(std::string_view value) {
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
bool fieldForm(std::string_view value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
         value.find('"', 1) == value.size() - 1;
}

// ---------------------------------------------------------------- plan nodes

enum class Kind : uint8_t {
  kConst,        ///< text: the value
  kBail,         ///< always gives up
  kSlot,         ///< the value of a placeholder
  kVariable,     ///< text: the name in capitals
  kLeaf,         ///< a name or number literal that holds placeholders
  kArithmetic,   ///< letter: + - * / ^ & |; code 1: the operator stands first
  kComparison,   ///< code: 1 to 7
  kCounter,      ///< $L, $G
  kQuote,        ///< $Q, $A, $U
  kNumber,       ///< $N, $I
  kField,        ///< $C, $T
  kColumns,      ///< $S; code 1: by width
  kSplice,       ///< a group whose value goes back into the text
};

/// A piece of a leaf: the text itself, or a placeholder (slot >= 0).
struct Piece {
  int slot = kPlain;
  std::string text;
};

struct Node {
  Kind kind = Kind::kBail;
  char letter = 0;
  int code = 0;
  int slot = kPlain;
  int depth = 0;       ///< splice: level of the rebuilt text
  size_t place = kNone;  ///< variable: its place in the store when last found
  std::string text;
  std::vector<Piece> pieces;
  std::unique_ptr<Node> a;  ///< left operand, argument, start, group
  std::unique_ptr<Node> b;  ///< right operand, end or width
  std::unique_ptr<Node> numericNext, fieldNext;  ///< splice: the rebuilt text, by value form
  Template before, after;                        ///< splice: the text around the group
  std::string buffer;  ///< the value computed at run time
};

using NodePtr = std::unique_ptr<Node>;

struct Plan {
  NodePtr root;
  std::vector<std::string_view> slots;  ///< placeholder values of the running evaluation
  int slotCount = 0;
  size_t weight = 0;
  bool busy = false;
};

NodePtr makeNode(Kind kind) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  return node;
}

NodePtr bail() { return makeNode(Kind::kBail); }

NodePtr constant(Plan& plan, std::string_view value) {
  NodePtr node = makeNode(Kind::kConst);
  node->text.assign(value.data(), value.size());
  plan.weight += value.size();
  return node;
}

// ---------------------------------------------------------------- running

struct ContentPlans;

struct Run {
  const EvalEnv& env;
  Plan& plan;
  ContentPlans* contents;  ///< nullptr while compiling
  int& depends;
  int& nested;
};

bool evaluate(Node& node, Run& run, std::string_view& out);
NodePtr compileText(Plan& plan, Template step, int depth);

void writeInteger(int64_t value, std::string& out) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.clear();
  out.append(digits, static_cast<size_t>(result.ptr - digits));
}

/// The place of a variable in the store, or kNone.
size_t findVariableAt(const Variables* vars, const std::string& name) {
  if (vars == nullptr || vars->entries.empty()) return kNone;
  auto found = vars->index.find(name);
  return found == vars->index.end() ? kNone : found->second;
}

const std::string* findVariable(const EvalEnv& env, const std::string& name) {
  const size_t at = findVariableAt(env.vars, name);
  return at == kNone ? nullptr : &env.vars->entries[at].second;
}

std::unique_ptr<Plan> buildPlan(std::string_view text) {
  auto plan = std::make_unique<Plan>();
  Template t;
  appendPlain(t, text);
  plan->root = compileText(*plan, std::move(t), 1);
  plan->slots.resize(static_cast<size_t>(plan->slotCount));
  return plan;
}

/// A quick hash of a text, eight bytes at a time.
size_t textHash(std::string_view text) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  for (size_t k = i; k < text.size(); ++k) {
    tail = (tail << 8) | static_cast<unsigned char>(text[k]);
  }
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

/// Plans for $N and $I contents: one place per hash, the newest wins.
struct ContentPlan {
  std::string text;
  std::unique_ptr<Plan> plan;
};
struct ContentPlans {
  std::array<ContentPlan, kContentPlans> places;
};

}  // namespace

/// A text and its plan.
struct PlanEntry {
  std::string text;
  size_t hash = 0;
  std::unique_ptr<Plan> plan;  ///< made on the second evaluation of the text
};

namespace {

/// Texts and their plans: open addressing on a power-of-two table, at most
/// half full, so a lookup is one hash and usually one comparison. The table
/// doubles when it is half full.
struct PlanStore {
  using Entry = PlanEntry;
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<Entry*> places = std::vector<Entry*>(kFirstPlaces);

  /// The entry of `text`; nullptr, with `at` the free place, when absent.
  Entry* find(std::string_view text, size_t hash, size_t& at) const {
    const size_t mask = places.size() - 1;
    for (at = hash & mask;; at = (at + 1) & mask) {
      Entry* entry = places[at];
      if (entry == nullptr) return nullptr;
      if (entry->hash == hash && entry->text == text) return entry;
    }
  }
  /// Takes `entry` in at the free place `at` found by find.
  void add(std::unique_ptr<Entry> entry, size_t at) {
    places[at] = entry.get();
    entries.push_back(std::move(entry));
    if (2 * entries.size() < places.size()) return;
    std::vector<Entry*> larger(2 * places.size());
    const size_t mask = larger.size() - 1;
    for (const auto& kept : entries) {
      size_t i = kept->hash & mask;
      while (larger[i] != nullptr) i = (i + 1) & mask;
      larger[i] = kept.get();
    }
    places.swap(larger);
  }
};

/// Where the plan of a wrapped value was found, by the place of the value
/// text: one place per hash of that address, the newest wins.
struct WrapMemo {
  const char* data = nullptr;
  size_t size = 0;
  char command = 0;
  std::string value;  ///< the value itself: the address alone may be reused
  PlanStore::Entry* entry = nullptr;
};
constexpr size_t kWrapMemos = 1024;

/// The entries of texts by the place of the text.
constexpr size_t kTextMemos = 1024;

}  // namespace

struct PlanState {
  PlanStore store;
  ContentPlans contents;
  std::array<WrapMemo, kWrapMemos> wrapMemos;
  std::array<PlanStore::Entry*, kTextMemos> textMemos{};
  std::string wrapped;  ///< the wrapped text being looked up

  /// Empties the store and forgets what pointed into it.
  void refill() {
    for (WrapMemo& memo : wrapMemos) memo = WrapMemo();
    textMemos.fill(nullptr);
    store = PlanStore();
  }
};

void PlanStateDeleter::operator()(PlanState* state) const { delete state; }

std::unique_ptr<PlanState, PlanStateDeleter> makePlanState() {
  return std::unique_ptr<PlanState, PlanStateDeleter>(new PlanState);
}

namespace {

/// a == b for texts of the same length, without a call for short ones.
bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n > 16) return a == b;
  if (n >= 8) {
    uint64_t x, y, u, v;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    std::memcpy(&u, a.data() + n - 8, 8);
    std::memcpy(&v, b.data() + n - 8, 8);
    return x == y && u == v;
  }
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// The first of the two memo places of a text by its address: the places
/// come in pairs, the one used last first.
size_t memoPlace(const char* data, size_t size, char command, size_t places) {
  uint64_t key = reinterpret_cast<uintptr_t>(data) ^ (uint64_t{size} << 48) ^
                 (uint64_t{static_cast<unsigned char>(command)} << 40);
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(key >> 40) & (places - 2);
}

bool memoHolds(const WrapMemo& memo, char command, std::string_view value) {
  return memo.entry != nullptr && memo.data == value.data() && memo.size == value.size() &&
         memo.command == command && sameText(memo.value, value);
}

Plan* contentPlan(ContentPlans& contents, std::string_view text, std::unique_ptr<Plan>& holder) {
  if (text.size() > kTextLimit) return nullptr;
  ContentPlan& place = contents.places[textHash(text) % kContentPlans];
  if (place.plan && place.text == text) return place.plan.get();
  std::unique_ptr<Plan> plan = buildPlan(text);
  if (place.plan && place.plan->busy) {  // still running further out: keep it
    holder = std::move(plan);
    return holder.get();
  }
  place.text.assign(text.data(), text.size());
  place.plan = std::move(plan);
  return place.plan.get();
}

struct BusyGuard {
  Plan& plan;
  int* nested;
  ~BusyGuard() {
    plan.busy = false;
    if (nested) --*nested;
  }
};

/// The value of a character field's content under $N and $I, into `into`.
bool evaluateContent(std::string_view content, Run& run, std::string& into) {
  // A number with blanks around it, the common case, reads as itself.
  bool simple = true;
  for (char c : content) {
    if (!isDigit(c) && c != '.' && c != ' ') {
      simple = false;
      break;
    }
  }
  if (simple) {
    const size_t lead = content.find_first_not_of(' ');
    if (lead == kNone) {
      into.assign("0", 1);
      return true;
    }
    const std::string_view w = content.substr(lead, content.find_last_not_of(' ') - lead + 1);
    if (!numericForm(w)) return false;
    into.assign(w.data(), w.size());
    return true;
  }
  if (run.nested >= kNestedLimit || run.contents == nullptr) return false;
  std::unique_ptr<Plan> holder;
  Plan* plan = contentPlan(*run.contents, content, holder);
  if (plan == nullptr || plan->busy || plan->root->kind == Kind::kBail) return false;
  plan->busy = true;
  ++run.nested;
  BusyGuard guard{*plan, &run.nested};
  Run inner{run.env, *plan, run.contents, run.depends, run.nested};
  std::string_view value;
  if (!evaluate(*plan->root, inner, value)) return false;
  into.assign(value.data(), value.size());
  return true;
}

[[gnu::noinline]] bool evaluateLeaf(Node& node, Run& run, std::string_view& out) {
  std::string& w = node.buffer;
  w.clear();
  for (const Piece& piece : node.pieces) {
    if (piece.slot >= 0) {
      const std::string_view v = run.plan.slots[static_cast<size_t>(piece.slot)];
      w.append(v.data(), v.size());
    } else {
      w += piece.text;
    }
  }
  if (isDigit(w[0]) || w[0] == '.') {
    if (!numericForm(w)) return false;
    out = w;
    return true;
  }
  run.depends = -1;
  for (char& c : w) c = upperAscii(c);
  const std::string* stored = findVariable(run.env, w);
  if (stored == nullptr) return false;
  out = *stored;
  return true;
}

/// The rebuilt text of a splice for one form of the group's value, made
/// the first time a value of that form comes.
[[gnu::noinline]] void compileRebuilt(Node& node, Plan& plan, bool numeric) {
  Template rebuilt = node.before;
  appendPlaceholder(rebuilt, node.slot, numeric);
  appendTemplate(rebuilt, node.after);
  (numeric ? node.numericNext : node.fieldNext) = compileText(plan, std::move(rebuilt), node.depth);
  plan.slots.resize(static_cast<size_t>(plan.slotCount));
}

[[gnu::noinline]] bool evaluateSplice(Node& node, Run& run, std::string_view& out) {
  std::string_view v;
  if (!evaluate(*node.a, run, v)) return false;
  bool numeric;
  if (numericForm(v)) {
    numeric = true;
  } else if (fieldForm(v)) {
    numeric = false;
  } else {
    return false;  // could read differently once back in the text
  }
  NodePtr& next = numeric ? node.numericNext : node.fieldNext;
  if (!next) compileRebuilt(node, run.plan, numeric);
  run.plan.slots[static_cast<size_t>(node.slot)] = v;
  return evaluate(*next, run, out);
}

#define KORVANT_COLD [[gnu::noinline]]

KORVANT_COLD bool evaluateArithmetic(Node& node, Run& run, std::string_view& out) {
  std::string_view right, left;
  if (!evaluate(*node.b, run, right) || !evaluate(*node.a, run, left)) return false;
  const bool leftField = isCharacterField(left);
  const bool rightField = isCharacterField(right);
  if (leftField || rightField) {
    if (!leftField || !rightField || node.letter != '+') return false;
    concatenation(left, right, node.buffer);
    out = node.buffer;
    return true;
  }
  if (node.code == 1 && node.letter != '+' && node.letter != '-') return false;
  if (arithmeticResult(node.letter, left, right, node.buffer) != ArithmeticOutcome::kValue) {
    return false;
  }
  out = node.buffer;
  return true;
}

KORVANT_COLD bool evaluateComparison(Node& node, Run& run, std::string_view& out) {
  std::string_view right, left;
  if (!evaluate(*node.b, run, right) || !evaluate(*node.a, run, left)) return false;
  if (isCharacterField(left) != isCharacterField(right)) return false;
  out = comparisonResult(node.code, left, right) ? std::string_view("1", 1)
                                                 : std::string_view("0", 1);
  return true;
}

KORVANT_COLD bool evaluateQuote(Node& node, Run& run, std::string_view& out) {
  std::string_view x;
  if (!evaluate(*node.a, run, x)) return false;
  if (node.letter == 'U') {
    out = isCharacterField(x) ? fieldContent(x) : x;
    return true;
  }
  const bool field = isCharacterField(x);
  if (field && node.letter == 'Q') {
    out = x;
    return true;
  }
  std::string& value = node.buffer;
  value.clear();
  if (!field) value += '"';
  value.append(x.data(), x.size());
  if (!field) value += '"';
  if (node.letter == 'A') {
    for (char& c : value) c = upperAscii(c);
  }
  out = value;
  return true;
}

KORVANT_COLD bool evaluateNumber(Node& node, Run& run, std::string_view& out) {
  std::string_view x;
  if (!evaluate(*node.a, run, x)) return false;
  if (isCharacterField(x)) {
    if (!evaluateContent(fieldContent(x), run, node.buffer)) return false;
    x = node.buffer;
  }
  if (node.letter == 'N') {
    out = x;
    return true;
  }
  int32_t n;
  if (readSmallDigits(x, 9, n) && (x.size() == 1 || x[0] != '0')) {
    out = x;  // written again it gives the same digits
    return true;
  }
  if (!tryInteger32(x, n)) return false;
  writeInteger(n, node.buffer);
  out = node.buffer;
  return true;
}

KORVANT_COLD bool evaluateField(Node& node, Run& run, std::string_view& out) {
  std::string_view x;
  if (!evaluate(*node.a, run, x)) return false;
  int field;
  if (!tryInteger16(x, field)) return false;
  fieldOfRecord(run.env, node.letter, field, node.buffer);
  out = node.buffer;
  return true;
}

KORVANT_COLD bool evaluateColumns(Node& node, Run& run, std::string_view& out) {
  run.depends = -1;
  std::string_view text;
  int start, given;
  if (!evaluate(*node.a, run, text) || !tryInteger16(text, start)) return false;
  if (!evaluate(*node.b, run, text) || !tryInteger16(text, given)) return false;
  const long end = node.code == 1 ? static_cast<long>(start) + given - 1 : given;
  if (end < -32768 || end > 32767 || start < 1 || end < start) return false;
  recordColumns(run.env.record, start, static_cast<int>(end), node.buffer);
  out = node.buffer;
  return true;
}

KORVANT_COLD bool evaluateCounter(Node& node, Run& run, std::string_view& out) {
  writeInteger(node.letter == 'L' ? run.env.linesRead : run.env.groupsRead, node.buffer);
  out = node.buffer;
  return true;
}

/// A variable: the store keeps its entries in place, so the entry found
/// last time is checked first.
[[gnu::noinline]] bool evaluateVariable(Node& node, Run& run, std::string_view& out) {
  run.depends = -1;
  const Variables* vars = run.env.vars;
  if (vars == nullptr) return false;
  size_t at = node.place;
  if (at >= vars->entries.size() || vars->entries[at].first != node.text) {
    at = findVariableAt(vars, node.text);
    if (at == kNone) return false;
    node.place = at;
  }
  out = vars->entries[at].second;
  return true;
}

bool evaluate(Node& node, Run& run, std::string_view& out) {
  switch (node.kind) {
    case Kind::kConst:
      out = node.text;
      return true;
    case Kind::kSlot:
      out = run.plan.slots[static_cast<size_t>(node.slot)];
      return true;
    case Kind::kVariable:
      return evaluateVariable(node, run, out);
    case Kind::kSplice:
      return evaluateSplice(node, run, out);
    case Kind::kArithmetic:
      return evaluateArithmetic(node, run, out);
    case Kind::kComparison:
      return evaluateComparison(node, run, out);
    case Kind::kNumber:
      return evaluateNumber(node, run, out);
    case Kind::kField:
      return evaluateField(node, run, out);
    case Kind::kQuote:
      return evaluateQuote(node, run, out);
    case Kind::kColumns:
      return evaluateColumns(node, run, out);
    case Kind::kCounter:
      return evaluateCounter(node, run, out);
    case Kind::kLeaf:
      return evaluateLeaf(node, run, out);
    case Kind::kBail:
      return false;
  }
  return false;
}

#undef KORVANT_COLD

// ---------------------------------------------------------------- compiling

/// A node whose operands are all constant and that reads nothing else is
/// computed now: its constant, or kBail when it would fail.
NodePtr fold(Plan& plan, NodePtr node) {
  if (node->a->kind != Kind::kConst) return node;
  if (node->b && node->b->kind != Kind::kConst) return node;
  // $N and $I of a character field evaluate its content, which may read
  // variables and the record.
  if (node->kind == Kind::kNumber && isCharacterField(node->a->text)) return node;
  EvalEnv none;
  int depends = 0;
  int nested = 0;
  Run run{none, plan, nullptr, depends, nested};
  std::string_view value;
  if (!evaluate(*node, run, value)) return bail();
  return constant(plan, value);
}

/// A whole literal of the step: a constant, or the character placeholder.
NodePtr literal(Plan& plan, const Template& t) {
  if (t.marks[0] == kSlotRest || (t.marks[0] >= 0 && t.text.size() != 2)) return bail();
  if (t.marks[0] >= 0) {
    NodePtr node = makeNode(Kind::kSlot);
    node->slot = t.marks[0];
    return node;
  }
  return constant(plan, t.text);
}

NodePtr withOperands(Kind kind, char letter, int code, NodePtr a, NodePtr b) {
  if (a->kind == Kind::kBail || (b && b->kind == Kind::kBail)) return bail();
  NodePtr node = makeNode(kind);
  node->letter = letter;
  node->code = code;
  node->a = std::move(a);
  node->b = std::move(b);
  return node;
}

/// Stage 7.1: an expression-command.
NodePtr compileCommand(Plan& plan, const Template& w, int depth) {
  if (w.text.size() > 1 && w.marks[1] != kPlain) return bail();  // no command letter
  const char letter = w.text.size() > 1 ? upperAscii(w.text[1]) : '\0';
  switch (letter) {
    case 'L':
    case 'G': {
      if (w.text.size() > 2) return bail();
      NodePtr node = makeNode(Kind::kCounter);
      node->letter = letter;
      return node;
    }
    case 'Q':
    case 'A':
    case 'U':
    case 'N':
    case 'I':
    case 'C':
    case 'T': {
      const Kind kind = (letter == 'Q' || letter == 'A' || letter == 'U')
                            ? Kind::kQuote
                            : ((letter == 'N' || letter == 'I') ? Kind::kNumber : Kind::kField);
      NodePtr node =
          withOperands(kind, letter, 0, compileText(plan, part(w, 2), depth + 1), nullptr);
      if (node->kind == Kind::kBail || kind == Kind::kField) return node;
      return fold(plan, std::move(node));
    }
    case 'S': {
      size_t endAt, widthAt;
      scan::findEndAndWidth(w.text, endAt, widthAt);
      if ((endAt == kNone) == (widthAt == kNone)) return bail();
      const bool byWidth = widthAt != kNone;
      const size_t d = byWidth ? widthAt : endAt;
      NodePtr start = compileText(plan, part(w, 2, d - 2), depth + 1);
      NodePtr end = compileText(plan, part(w, d + 1), depth + 1);
      return withOperands(Kind::kColumns, 'S', byWidth ? 1 : 0, std::move(start), std::move(end));
    }
    default:
      return bail();
  }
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
      if (scan::gatherComparison(text, o, code, i) != scan::Gathered::kOperator) return bail();
      NodePtr left = compileText(plan, part(w, 0, i + 1), depth + 1);
      NodePtr node =
          withOperands(Kind::kComparison, op, code, std::move(left), std::move(right));
      return node->kind == Kind::kBail ? std::move(node) : fold(plan, std::move(node));
    }
    NodePtr left = compileText(plan, part(w, 0, o), depth + 1);
    NodePtr node =
        withOperands(Kind::kArithmetic, op, o == 0 ? 1 : 0, std::move(left), std::move(right));
    return node->kind == Kind::kBail ? std::move(node) : fold(plan, std::move(node));
  }
  if (text[0] == '$') return compileCommand(plan, w, depth);
  if (quotes) return bail();  // a literal next to other characters
  if (text.size() == 1 && w.marks[0] >= 0) {
    // A numeric placeholder alone: a number literal that is its value.
    NodePtr node = makeNode(Kind::kSlot);
    node->slot = w.marks[0];
    return node;
  }
  if (hasPlaceholder(w)) {
    NodePtr node = makeNode(Kind::kLeaf);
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
  NodePtr node = makeNode(Kind::kVariable);
  node->text = text;
  for (char& c : node->text) c = upperAscii(c);
  plan.weight += text.size();
  return node;
}

/// The stages of one step of the text algorithm, from stage 1, on a template.
NodePtr compileText(Plan& plan, Template step, int depth) {
  for (;;) {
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
    open = findLastOpenBefore(w.text, close);
    NodePtr group = compileText(plan, part(w, open + 1, close - open - 1), depth + 1);
    if (group->kind == Kind::kBail) return group;
    Template before = part(w, 0, open);
    Template after = part(w, close + 1);
    if (group->kind == Kind::kConst) {
      // Known now: put back as text, exactly as the text algorithm does.
      if (!keepsStructure(group->text)) return bail();
      Template rebuilt = std::move(before);
      appendPlain(rebuilt, group->text);
      appendTemplate(rebuilt, after);
      step = std::move(rebuilt);
      ++depth;
      continue;
    }
    NodePtr node = makeNode(Kind::kSplice);
    node->slot = plan.slotCount++;
    node->depth = depth + 1;
    node->a = std::move(group);
    plan.weight += before.text.size() + after.text.size();
    node->before = std::move(before);
    node->after = std::move(after);
    return node;
  }
}

}  // namespace

namespace {

/// The entry of a text, registered on its first evaluation and planned on
/// its second; nullptr the first time and for a text too long to plan.
PlanStore::Entry* entryFor(EvalCache& cache, std::string_view text) {
  PlanState& state = cache.plans();
  const size_t hash = textHash(text);
  size_t at;
  PlanStore::Entry* found = state.store.find(text, hash, at);
  if (found == nullptr) {
    // A text evaluated once is never planned: only from its second time on.
    if (text.size() > kTextLimit) return nullptr;
    if (state.store.entries.size() >= kStoreLimit) {
      state.refill();
      ++cache.counts().refilled;
      state.store.find(text, hash, at);
    }
    auto entry = std::make_unique<PlanStore::Entry>();
    entry->text.assign(text.data(), text.size());
    entry->hash = hash;
    state.store.add(std::move(entry), at);
    return nullptr;
  }
  if (!found->plan) {
    found->plan = buildPlan(text);
    ++cache.counts().compiled;
  }
  return found;
}

const std::string& wrap(std::string& into, char command, std::string_view value) {
  into.assign("$");
  into += command;
  into += '(';
  into.append(value.data(), value.size());
  into += ')';
  return into;
}

/// The entry of a wrapped value found by its text, remembered by its place.
[[gnu::noinline]] PlanStore::Entry* wrappedEntry(EvalCache& cache, char command,
                                                 std::string_view value, WrapMemo& memo) {
  PlanStore::Entry* entry = entryFor(cache, wrap(cache.plans().wrapped, command, value));
  if (entry != nullptr) {
    memo.data = value.data();
    memo.size = value.size();
    memo.command = command;
    memo.value.assign(value.data(), value.size());
    memo.entry = entry;
  }
  return entry;
}

}  // namespace

PlanEntry* planForWrapped(EvalCache& cache, char command, std::string_view value) {
  auto& memos = cache.plans().wrapMemos;
  const size_t at = memoPlace(value.data(), value.size(), command, kWrapMemos);
  if (memoHolds(memos[at], command, value)) return memos[at].entry;
  if (memoHolds(memos[at + 1], command, value)) {
    std::swap(memos[at], memos[at + 1]);
    return memos[at].entry;
  }
  std::swap(memos[at], memos[at + 1]);  // the one used last stays, second
  return wrappedEntry(cache, command, value, memos[at]);
}

PlanEntry* planForText(EvalCache& cache, std::string_view text) {
  // A text that stays in place (a stored assignment) is found by its
  // address, checked against the entry's own text.
  auto& memos = cache.plans().textMemos;
  const size_t at = memoPlace(text.data(), text.size(), 0, kTextMemos);
  if (memos[at] != nullptr && memos[at]->text == text) return memos[at];
  if (memos[at + 1] != nullptr && memos[at + 1]->text == text) {
    std::swap(memos[at], memos[at + 1]);
    return memos[at];
  }
  PlanStore::Entry* entry = entryFor(cache, text);
  if (entry == nullptr) return nullptr;
  memos[at + 1] = memos[at];
  memos[at] = entry;
  return entry;
}

bool runPlan(PlanEntry& entry, EvalEnv& env, std::string_view& result) {
  Plan& plan = *entry.plan;
  if (plan.root->kind == Kind::kConst) {  // a text that reads nothing: its value is known
    result = plan.root->text;
    env.dependsOnRecord = 0;
    return true;
  }
  if (plan.busy || plan.root->kind == Kind::kBail) return false;
  plan.busy = true;
  BusyGuard guard{plan, nullptr};
  int depends = 0;
  int nested = 0;
  Run run{env, plan, env.cache != nullptr ? &env.cache->plans().contents : nullptr, depends,
          nested};
  if (!evaluate(*plan.root, run, result)) return false;
  env.dependsOnRecord = depends;
  return true;
}

}  // namespace expr
