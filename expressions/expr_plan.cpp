// The plan store: each expression text evaluated again and again is taken
// apart once (plan_nodes.h) and made a typed expression, which its later
// evaluations run. A text is found by its hash, and a text that stays in
// place (a stored line's value) by its address.
#include "expressions/expr_plan.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "expressions/plan_nodes.h"
#include "expressions/text_scan.h"
#include "expressions/typed_expression.h"

namespace expr {

using namespace planning;

namespace {

/// Places of the plan store to begin with; it doubles as texts come.
constexpr size_t kFirstPlaces = 1024;
/// Texts of the store at most (a Keyword file has far fewer): one more
/// empties the store, which then fills again from the texts in use.
constexpr size_t kStoreLimit = 65536;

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

/// A text and its typed expression.
struct PlanEntry {
  std::string text;
  size_t hash = 0;
  /// Made on the second evaluation of the text; it gives up on every
  /// evaluation where the text has no typed form.
  std::unique_ptr<TypedExpression> typed;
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
    state.growMemos();
    return nullptr;
  }
  if (!found->typed) {
    found->typed = std::make_unique<TypedExpression>();
    found->typed->compile(0, text);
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
  return entry.typed->constantText();
}

bool runPlan(PlanEntry& entry, EvalEnv& env, std::string_view& out) {
  TypedEnv typedEnv;
  if (env.vars != nullptr) typedEnv.vars = env.vars;
  typedEnv.record = env.record;
  typedEnv.separatorCode = env.separatorCode;
  typedEnv.keptFields = env.cache != nullptr ? &env.cache->fields() : nullptr;
  typedEnv.linesRead = env.linesRead;
  typedEnv.groupsRead = env.groupsRead;
  bool depends = false;
  if (!entry.typed->evaluateText(typedEnv, out, depends)) return false;
  env.dependsOnRecord = depends ? -1 : 0;
  return true;
}

}  // namespace expr
