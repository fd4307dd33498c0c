// Plans for expression texts: each text is taken apart once, and its later
// evaluations only compute.
//
// Running plans, and the store that keeps them with their memos. How a
// plan is made, and why it gives the text algorithm's value, is told in
// plan_nodes.h.
#include "expressions/expr_plan.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"
#include "expressions/plan_nodes.h"
#include "expressions/text_scan.h"
#include "platform/text.h"

namespace expr {

using namespace planning;

namespace {

/// Places of the plan store to begin with; it doubles as texts come.
constexpr size_t kFirstPlaces = 1024;
/// Texts of the store at most (a Keyword file has far fewer): one more
/// empties the store, which then fills again from the texts in use.
constexpr size_t kStoreLimit = 65536;
/// Plans for the contents of character fields under $N and $I.
constexpr size_t kContentPlans = 64;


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

}  // namespace

namespace planning {

/// Plans for $N and $I contents: one place per hash, the newest wins.
struct ContentPlan {
  std::string text;
  std::unique_ptr<Plan> plan;
};
struct ContentPlans {
  std::array<ContentPlan, kContentPlans> places;
};

}  // namespace planning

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
/// Memo places to begin with, for wrapped values and for texts; they grow
/// with the store, so each text the store holds can keep its memo.
constexpr size_t kFirstMemos = 1024;

}  // namespace

struct PlanState {
  PlanStore store;
  ContentPlans contents;
  std::vector<WrapMemo> wrapMemos = std::vector<WrapMemo>(kFirstMemos);
  std::vector<PlanStore::Entry*> textMemos = std::vector<PlanStore::Entry*>(kFirstMemos);
  std::string wrapped;  ///< the wrapped text being looked up

  /// Empties the store and forgets what pointed into it.
  void refill() {
    wrapMemos.assign(kFirstMemos, WrapMemo());
    textMemos.assign(kFirstMemos, nullptr);
    store = PlanStore();
  }
  /// Memos as many as the store has places (forgetting what they held).
  void growMemos() {
    if (textMemos.size() >= store.places.size()) return;
    wrapMemos.assign(store.places.size(), WrapMemo());
    textMemos.assign(store.places.size(), nullptr);
  }
};

void PlanStateDeleter::operator()(PlanState* state) const { delete state; }

std::unique_ptr<PlanState, PlanStateDeleter> makePlanState() {
  return std::unique_ptr<PlanState, PlanStateDeleter>(new PlanState);
}

namespace {

bool evaluateNode(Node& node, Run& run, std::string_view& out);

using scan::sameText;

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
    const std::string_view w = platform::trimBlanks(content);
    if (w.empty()) {
      into.assign("0", 1);
      return true;
    }
    if (!numericForm(w)) return false;
    into.assign(w.data(), w.size());
    return true;
  }
  if (run.nested >= kNestedLimit || run.contents == nullptr) return false;
  // the text algorithm notes it for the run's notice
  if (run.env.cache != nullptr && run.env.cache->expressionField.wanted) return false;
  std::unique_ptr<Plan> holder;
  Plan* plan = contentPlan(*run.contents, content, holder);
  if (plan == nullptr || plan->busy || plan->root->kind == Kind::kBail) return false;
  plan->busy = true;
  ++run.nested;
  BusyGuard guard{*plan, &run.nested};
  Run inner{run.env, *plan, run.contents, run.depends, run.nested};
  std::string_view value;
  if (!evaluateNode(*plan->root, inner, value)) return false;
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
  if (!evaluateNode(*node.a, run, v)) return false;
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
  return evaluateNode(*next, run, out);
}

#define KORVANT_COLD [[gnu::noinline]]

KORVANT_COLD bool evaluateArithmetic(Node& node, Run& run, std::string_view& out) {
  std::string_view right, left;
  if (!evaluateNode(*node.b, run, right) || !evaluateNode(*node.a, run, left)) return false;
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
  if (!evaluateNode(*node.b, run, right) || !evaluateNode(*node.a, run, left)) return false;
  if (isCharacterField(left) != isCharacterField(right)) return false;
  out = comparisonResult(node.code, left, right) ? std::string_view("1", 1)
                                                 : std::string_view("0", 1);
  return true;
}

KORVANT_COLD bool evaluateQuote(Node& node, Run& run, std::string_view& out) {
  std::string_view x;
  if (!evaluateNode(*node.a, run, x)) return false;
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
  if (!evaluateNode(*node.a, run, x)) return false;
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
  if (!evaluateNode(*node.a, run, x)) return false;
  int field;
  if (!tryInteger16(x, field)) return false;
  FieldFault fault;  // the text algorithm gives the stop
  if (!fieldOfRecord(run.env, node.letter, field, node.buffer, fault)) return false;
  out = node.buffer;
  return true;
}

KORVANT_COLD bool evaluateColumns(Node& node, Run& run, std::string_view& out) {
  run.depends = -1;
  std::string_view text;
  int start, given;
  if (!evaluateNode(*node.a, run, text) || !tryInteger16(text, start)) return false;
  if (!evaluateNode(*node.b, run, text) || !tryInteger16(text, given)) return false;
  const long end = node.code == 1 ? static_cast<long>(start) + given - 1 : given;
  if (start < 1 || end < start) return false;
  FieldFault fault;  // the text algorithm gives the stop
  if (!recordColumns(run.env.record, start, static_cast<int>(end), node.buffer, fault)) {
    return false;
  }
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
  if (at >= vars->entries.size() || vars->entries[at].first.size() != node.text.size() ||
      !sameText(vars->entries[at].first, node.text)) {
    at = findVariableAt(vars, node.text);
    if (at == kNone) return false;
    node.place = at;
  }
  out = vars->entries[at].second;
  return true;
}

}  // namespace

namespace {

bool evaluateNode(Node& node, Run& run, std::string_view& out) {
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

}  // namespace

bool planning::evaluate(Node& node, Run& run, std::string_view& out) {
  return evaluateNode(node, run, out);
}

#undef KORVANT_COLD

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
    state.growMemos();
    return nullptr;
  }
  if (!found->plan) {
    found->plan = buildPlan(text);
    ++cache.counts().compiled;
  }
  return found;
}


/// The entry of a wrapped value found by its text, remembered by its place.
[[gnu::noinline]] PlanStore::Entry* wrappedEntry(EvalCache& cache, char command,
                                                 std::string_view value) {
  PlanStore::Entry* entry = entryFor(cache, scan::wrapInto(cache.plans().wrapped, command, value));
  if (entry != nullptr) {
    // Its place is found after the lookup, which may have grown the memos.
    auto& memos = cache.plans().wrapMemos;
    WrapMemo& memo = memos[memoPlace(value.data(), value.size(), command, memos.size())];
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
  const size_t at = memoPlace(value.data(), value.size(), command, memos.size());
  if (memoHolds(memos[at], command, value)) return memos[at].entry;
  if (memoHolds(memos[at + 1], command, value)) {
    std::swap(memos[at], memos[at + 1]);
    return memos[at].entry;
  }
  std::swap(memos[at], memos[at + 1]);  // the one used last stays, second
  return wrappedEntry(cache, command, value);
}

PlanEntry* planForText(EvalCache& cache, std::string_view text) {
  // A text that stays in place (a stored assignment) is found by its
  // address, checked against the entry's own text.
  auto& memos = cache.plans().textMemos;
  const size_t at = memoPlace(text.data(), text.size(), 0, memos.size());
  if (memos[at] != nullptr && memos[at]->text == text) return memos[at];
  if (memos[at + 1] != nullptr && memos[at + 1]->text == text) {
    std::swap(memos[at], memos[at + 1]);
    return memos[at];
  }
  PlanStore::Entry* entry = entryFor(cache, text);
  if (entry == nullptr) return nullptr;
  const size_t place = memoPlace(text.data(), text.size(), 0, memos.size());  // memos may grow
  memos[place + 1] = memos[place];
  memos[place] = entry;
  return entry;
}

const std::string* constantValue(const PlanEntry& entry) {
  const Node& root = *entry.plan->root;
  return root.kind == Kind::kConst ? &root.text : nullptr;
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
  if (!evaluateNode(*plan.root, run, result)) return false;
  env.dependsOnRecord = depends;
  return true;
}

}  // namespace expr

