// The entry points of the expression language, and the plan store: each
// expression text evaluated again and again is taken apart once
// (plan_nodes.h) and made a typed expression, which its later evaluations
// run; whatever that cannot give is taken apart by the text algorithm, from
// the start. A text is found in the store by its hash; a stored line's
// value keeps its entry at its site, which spares the lookup.
#include "expressions/expr_eval.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "expressions/expr_syntax.h"
#include "expressions/plan_nodes.h"
#include "expressions/text_scan.h"
#include "expressions/typed_expression.h"

namespace expr {

using planning::kTextLimit;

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

EvalCache::EvalCache() : plans_(new PlanState), text_(makeTextState()) {}

EvalCache::~EvalCache() = default;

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

/// The entry of `text` (command 0) or of "$" + command + "(" + text + ")".
PlanEntry* planFor(EvalCache& cache, char command, std::string_view text) {
  if (command == 0) return entryFor(cache, text);
  return entryFor(cache, scan::wrapInto(cache.wrapped, command, text));
}

/// The value of the entry's typed expression, valid until the next
/// evaluation or a change of a variable; sets env.dependsOnRecord as the
/// text algorithm would. False: it gives up, nothing has changed.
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

/// Runs `body` with the environment's cache, or with a fresh one made for
/// this evaluation alone.
template <typename Body>
EvalOutcome withCache(EvalEnv& env, Body body) {
  if (env.cache != nullptr) return body(*env.cache);
  EvalCache own;
  env.cache = &own;
  struct Restore {
    EvalEnv& env;
    ~Restore() { env.cache = nullptr; }
  } restore{env};
  return body(own);
}

/// Bytes of a record above which its texts are planned on first sight.
constexpr size_t kLongRecord = 1 << 16;

/// The entry of a value, from its site when the site still holds it.
PlanEntry* sitePlan(EvalCache& cache, EvalSite* site, char command, std::string_view value) {
  if (site != nullptr && site->entry != nullptr && site->cache == &cache &&
      site->refills == cache.counts().refilled && site->data == value.data() &&
      site->size == value.size() && site->command == command) {
    return site->entry;
  }
  PlanEntry* entry = planFor(cache, command, value);
  if (site != nullptr && entry != nullptr) {
    *site = EvalSite{&cache, cache.counts().refilled, value.data(), value.size(), command,
                     entry, entry->typed->constantText()};
  }
  return entry;
}

/// The value of the plan of a value (with a site, or none), or false when
/// there is no plan or it cannot give one; a constant is known at the site.
bool fromSite(EvalCache& cache, EvalSite* site, char command, std::string_view value,
              EvalEnv& env, std::string_view& out) {
  PlanEntry* entry = sitePlan(cache, site, command, value);
  // A text is planned on its second evaluation; on a long record at once,
  // as the text algorithm would hold the record's field several times.
  if (entry == nullptr && env.record.size() > kLongRecord) {
    entry = sitePlan(cache, site, command, value);
  }
  if (entry != nullptr && site != nullptr && site->constant != nullptr) {
    out = *site->constant;
    env.dependsOnRecord = 0;
    ++cache.counts().answered;
    return true;
  }
  if (entry == nullptr || !runPlan(*entry, env, out)) return false;
  ++cache.counts().answered;
  return true;
}

/// The value from the fast path where it gives one, else from the text
/// algorithm, written into `into`; `out` views it. `command` 0: `text`
/// itself, else "$" + command + "(" + text + ")".
EvalOutcome evaluateEither(EvalCache& cache, char command, std::string_view text, EvalEnv& env,
                           std::string_view& out, std::string& into, std::string& message,
                           int& column, EvalSite* site) {
  if (cache.fastEvaluation) {
    message.clear();
    column = 0;
    env.dependsOnRecord = 0;
    if (fromSite(cache, site, command, text, env, out)) return EvalOutcome::kOk;
  }
  const std::string_view whole =
      command == 0 ? text : std::string_view(scan::wrapInto(cache.wrapped, command, text));
  const EvalOutcome outcome =
      evaluateByText(whole, env, cache.text(), cache.stop, into, message, column);
  out = into;
  return outcome;
}

/// evaluateEither giving a copy of the value.
EvalOutcome evaluateCopy(char command, std::string_view text, EvalEnv& env, std::string& value,
                         std::string& message, int& column) {
  return withCache(env, [&](EvalCache& cache) {
    std::string_view out;
    const EvalOutcome outcome =
        evaluateEither(cache, command, text, env, out, value, message, column, nullptr);
    if (out.data() != value.data()) value.assign(out.data(), out.size());
    return outcome;
  });
}

}  // namespace

EvalOutcome evaluateAsText(std::string_view text, EvalEnv& env, std::string& value,
                           std::string& message, int& column) {
  return withCache(env, [&](EvalCache& cache) {
    return evaluateByText(text, env, cache.text(), cache.stop, value, message, column);
  });
}

EvalOutcome evaluateExpression(std::string_view text, EvalEnv& env, std::string& value,
                               std::string& message, int& column) {
  return evaluateCopy(0, text, env, value, message, column);
}

EvalOutcome evaluateExpressionView(std::string_view text, EvalEnv& env, std::string_view& out,
                                   std::string& message, int& column, EvalSite* site) {
  return evaluateEither(*env.cache, 0, text, env, out, env.cache->viewedValue, message, column,
                        site);
}

EvalOutcome evaluateWrapped(char command, std::string_view value, EvalEnv& env,
                            std::string& out, std::string& message, int& column) {
  return evaluateCopy(command, value, env, out, message, column);
}

EvalOutcome evaluateWrappedView(char command, std::string_view value, EvalEnv& env,
                                std::string_view& out, std::string& message, int& column,
                                EvalSite* site) {
  return evaluateEither(*env.cache, command, value, env, out, env.cache->viewedValue, message,
                        column, site);
}

}  // namespace expr
