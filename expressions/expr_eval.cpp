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

/// The value of a plan, or false when there is none or it cannot give one.
bool fromPlan(EvalCache& cache, PlanEntry* entry, EvalEnv& env, std::string_view& out) {
  if (entry == nullptr || !runPlan(*entry, env, out)) return false;
  ++cache.counts().answered;
  return true;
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

/// fromPlan for the plan of a value with a site; a constant is known there.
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
  return fromPlan(cache, entry, env, out);
}

void beginEvaluation(EvalEnv& env, std::string& message, int& column) {
  message.clear();
  column = 0;
  env.dependsOnRecord = 0;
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
  return withCache(env, [&](EvalCache& cache) {
    value.clear();
    beginEvaluation(env, message, column);
    // A text evaluated again and again is computed from its plan; whatever
    // the plan cannot give is decided by the text algorithm, from the start.
    std::string_view planned;
    if (cache.fastEvaluation && fromPlan(cache, planForText(cache, text), env, planned)) {
      value.assign(planned.data(), planned.size());
      return EvalOutcome::kOk;
    }
    return evaluateByText(text, env, cache.text(), cache.stop, value, message, column);
  });
}

EvalOutcome evaluateExpressionView(std::string_view text, EvalEnv& env, std::string_view& out,
                                   std::string& message, int& column, EvalSite* site) {
  EvalCache& cache = *env.cache;
  beginEvaluation(env, message, column);
  if (cache.fastEvaluation && fromSite(cache, site, 0, text, env, out)) return EvalOutcome::kOk;
  const EvalOutcome outcome = evaluateByText(text, env, cache.text(), cache.stop,
                                             cache.viewedValue, message, column);
  out = cache.viewedValue;
  return outcome;
}

EvalOutcome evaluateWrapped(char command, std::string_view value, EvalEnv& env,
                            std::string& out, std::string& message, int& column) {
  return withCache(env, [&](EvalCache& cache) {
    if (cache.fastEvaluation) {
      beginEvaluation(env, message, column);
      std::string_view planned;
      if (fromPlan(cache, planForWrapped(cache, command, value), env, planned)) {
        out.assign(planned.data(), planned.size());
        return EvalOutcome::kOk;
      }
    }
    return evaluateByText(scan::wrapInto(cache.wrapped, command, value), env, cache.text(),
                          cache.stop, out, message, column);
  });
}

EvalOutcome evaluateWrappedView(char command, std::string_view value, EvalEnv& env,
                                std::string_view& out, std::string& message, int& column,
                                EvalSite* site) {
  EvalCache& cache = *env.cache;
  if (cache.fastEvaluation) {
    beginEvaluation(env, message, column);
    if (fromSite(cache, site, command, value, env, out)) return EvalOutcome::kOk;
  }
  const EvalOutcome outcome =
      evaluateByText(scan::wrapInto(cache.wrapped, command, value), env, cache.text(), cache.stop,
                     cache.viewedValue, message, column);
  out = cache.viewedValue;
  return outcome;
}

}  // namespace expr
