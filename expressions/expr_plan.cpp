// The plan store: each expression text evaluated again and again is taken
// apart once (plan_nodes.h) and made a typed expression, which its later
// evaluations run. A text is found by its hash; a stored line's value keeps
// its entry at its site (expr_eval.cpp), which spares the lookup.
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

/// Texts and their plans: open addressing on a power-of-two table, at most
/// half full, so a lookup is one hash and usually one comparison. The table
/// doubles when it is half full.
struct PlanState {
  std::vector<std::unique_ptr<PlanEntry>> entries;
  std::vector<PlanEntry*> places = std::vector<PlanEntry*>(kFirstPlaces);
  std::string wrapped;  ///< the wrapped text being looked up

  /// The entry of `text`; nullptr, with `at` the free place, when absent.
  PlanEntry* find(std::string_view text, size_t hash, size_t& at) const {
    const size_t mask = places.size() - 1;
    for (at = hash & mask;; at = (at + 1) & mask) {
      PlanEntry* entry = places[at];
      if (entry == nullptr) return nullptr;
      if (entry->hash == hash && entry->text == text) return entry;
    }
  }
  /// Takes `entry` in at the free place `at` found by find.
  void add(std::unique_ptr<PlanEntry> entry, size_t at) {
    places[at] = entry.get();
    entries.push_back(std::move(entry));
    if (2 * entries.size() < places.size()) return;
    std::vector<PlanEntry*> larger(2 * places.size());
    const size_t mask = larger.size() - 1;
    for (const auto& kept : entries) {
      size_t i = kept->hash & mask;
      while (larger[i] != nullptr) i = (i + 1) & mask;
      larger[i] = kept.get();
    }
    places.swap(larger);
  }
};

void PlanStateDeleter::operator()(PlanState* state) const { delete state; }

std::unique_ptr<PlanState, PlanStateDeleter> makePlanState() {
  return std::unique_ptr<PlanState, PlanStateDeleter>(new PlanState);
}

namespace {

/// The entry of a text, registered on its first evaluation and planned on
/// its second; nullptr the first time and for a text too long to plan.
PlanEntry* entryFor(EvalCache& cache, std::string_view text) {
  PlanState& state = cache.plans();
  const size_t hash = textHash(text);
  size_t at;
  PlanEntry* found = state.find(text, hash, at);
  if (found == nullptr) {
    // A text evaluated once is never planned: only from its second time on.
    if (text.size() > kTextLimit) return nullptr;
    if (state.entries.size() >= kStoreLimit) {
      // emptied: the sites that pointed into it see the count of refills
      state.entries.clear();
      state.places = std::vector<PlanEntry*>(kFirstPlaces);
      ++cache.counts().refilled;
      state.find(text, hash, at);
    }
    auto entry = std::make_unique<PlanEntry>();
    entry->text.assign(text.data(), text.size());
    entry->hash = hash;
    state.add(std::move(entry), at);
    return nullptr;
  }
  if (!found->typed) {
    found->typed = std::make_unique<TypedExpression>();
    found->typed->compile(0, text);
    ++cache.counts().compiled;
  }
  return found;
}

}  // namespace

PlanEntry* planForWrapped(EvalCache& cache, char command, std::string_view value) {
  return entryFor(cache, scan::wrapInto(cache.plans().wrapped, command, value));
}

PlanEntry* planForText(EvalCache& cache, std::string_view text) { return entryFor(cache, text); }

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
