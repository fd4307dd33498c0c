// The entry points of the expression language: a text is computed from its
// plan where the run's cache has one that can give the value, and taken
// apart by the text algorithm otherwise.
#include "expressions/expr_eval.h"

#include "expressions/expr_plan.h"
#include "expressions/text_scan.h"
#include "expressions/expr_syntax.h"

namespace expr {

EvalCache::EvalCache() : plans_(makePlanState()), text_(makeTextState()) {}

EvalCache::~EvalCache() = default;

namespace {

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
  PlanEntry* entry =
      command == 0 ? planForText(cache, value) : planForWrapped(cache, command, value);
  if (site != nullptr && entry != nullptr) {
    *site = EvalSite{&cache, cache.counts().refilled, value.data(), value.size(), command,
                     entry, constantValue(*entry)};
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
