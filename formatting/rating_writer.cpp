// Ratings: $RATING in both passes and the merging of ratings into data lines.
#include "formatting/rating_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "expressions/expr_eval.h"
#include "formatting/design_tally.h"
#include "formatting/element_table.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "platform/text.h"

namespace fmt {

namespace {

constexpr int64_t kRangeLimit = 100;  // elements one data line may cover
constexpr size_t kTextLimit = 200;    // a longer rating text takes no more
constexpr size_t kLongestInteger = 11;  // "-2147483648"

/// Writes the decimal digits of `value` at `at`; returns the end.
[[gnu::always_inline]] inline char* putInteger(char* at, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  if (u < 10) {
    *at = static_cast<char>('0' + u);
    return at + 1;
  }
  if (u < 10000) {  // the usual element numbers
    uint32_t low = u;
    if (u >= 100) {
      const uint32_t high = u / 100;
      low = u - high * 100;
      if (high >= 10) {
        std::memcpy(at, &expr::kDigitPairs[2 * high], 2);
        at += 2;
      } else {
        *at++ = static_cast<char>('0' + high);
      }
    }
    std::memcpy(at, &expr::kDigitPairs[2 * low], 2);
    return at + 2;
  }
  return std::to_chars(at, at + kLongestInteger, value).ptr;
}

/// Writes the pending line, if any, and leaves none.
void writePending(run::RunState& state) {
  run::PendingLine& p = state.ratings.pending;
  if (p.text.empty()) return;
  // Written in place at the end of the output buffer, which is made large
  // enough for the longest head of this facet count and the text.
  const int facets = state.settings.facetCount;
  const size_t longestHead =
      2 + kLongestInteger + static_cast<size_t>(std::max(facets, 0)) * (2 * kLongestInteger + 2);
  platform::TextWriter& out = state.channels.specOutput;
  char* at = out.lineSpace(longestHead + p.text.size() + 2);
  if (p.replication > 1) {
    *at++ = 'R';
    at = putInteger(at, p.replication);
    *at++ = ',';
  }
  for (int f = 1; f <= facets; ++f) {
    int32_t low = p.elements[static_cast<size_t>(f)];
    at = putInteger(at, low);
    if (f == p.rangeFacet && low < p.rangeHigh) {
      *at++ = '-';
      at = putInteger(at, p.rangeHigh);
    }
    *at++ = ',';
  }
  std::memcpy(at, p.text.data(), p.text.size());
  // Straight to the writer of the output channel: the label file's rule
  // about lines that begin with "M" has nothing to say about data lines.
  out.endLine(at + p.text.size());
  ++state.ratings.dataLineCount;
  p.replication = 0;
  p.text.clear();
}

/// Starts a new pending line with the rating (nothing for an empty one).
void startPending(run::RunState& state, std::string_view rating, int32_t replication) {
  if (rating.empty()) return;
  run::PendingLine& p = state.ratings.pending;
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    p.elements[static_cast<size_t>(f)] = state.elements->currentElement(f);
  }
  if (rating.size() == 1) {  // the usual rating, without the general assignment
    p.text.clear();
    p.text.push_back(rating[0]);
  } else {
    p.text.assign(rating.data(), rating.size());
  }
  p.rangeFacet = 0;
  p.replication = replication;
}

void writeThenStart(run::RunState& state, std::string_view rating, int32_t replication) {
  writePending(state);
  startPending(state, rating, replication);
}

/// Position of the n-th "," of the text (n from 1), or npos.
size_t nthComma(const std::string& text, int64_t n) {
  size_t at = std::string::npos;
  for (int64_t i = 0; i < n; ++i) {
    at = text.find(',', at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) break;
  }
  return at;
}

/// Every facet but `facet` has the element it has on the pending line.
[[gnu::always_inline]] inline bool otherFacetsAsOnLine(const ElementTable& table,
                                                       const run::PendingLine& p, int facet,
                                                       int facets) {
  int32_t differ = 0;  // bits in which another facet's element differs
  for (int f = 1; f < facet; ++f) {
    differ |= table.currentElement(f) ^ p.elements[static_cast<size_t>(f)];
  }
  for (int f = facet + 1; f <= facets; ++f) {
    differ |= table.currentElement(f) ^ p.elements[static_cast<size_t>(f)];
  }
  return differ == 0;
}

/// The usual rating: the next element of the pending line's range facet
/// (or of the one facet in which it differs from a line without a range
/// yet), above the range and within its 100 elements, every other facet
/// and the replication count as on the line. It is appended in place, as
/// the full merge would append it. False, with nothing changed, for any
/// other rating.
bool appendToRange(run::RunState& state, std::string_view rating, int32_t replication) {
  run::PendingLine& p = state.ratings.pending;
  if (rating.empty() || p.text.empty() || p.text.size() > kTextLimit ||
      replication != p.replication) {
    return false;
  }
  const ElementTable& table = *state.elements;
  const int facets = state.settings.facetCount;
  int facet = p.rangeFacet;
  if (facet == 0) {
    // Without a range yet, exactly one facet may differ, and it becomes
    // the range facet.
    for (int f = 1; f <= facets; ++f) {
      if (table.currentElement(f) != p.elements[static_cast<size_t>(f)]) {
        if (facet != 0) return false;
        facet = f;
      }
    }
    if (facet == 0) return false;  // the same elements: a replication or a new line
  } else if (!otherFacetsAsOnLine(table, p, facet, facets)) {
    return false;
  }
  const int64_t low = p.elements[static_cast<size_t>(facet)];
  const int64_t high = p.rangeFacet == 0 ? low : p.rangeHigh;
  const int64_t element = table.currentElement(facet);
  if (element <= high || element - low >= kRangeLimit) return false;
  p.rangeFacet = facet;
  if (element - high == 1) {
    p.text.push_back(',');
  } else {
    p.text.append(static_cast<size_t>(element - high), ',');
  }
  if (rating.size() == 1) {
    p.text.push_back(rating[0]);
  } else {
    p.text.append(rating.data(), rating.size());
  }
  p.rangeHigh = static_cast<int32_t>(element);
  return true;
}

/// The full merge of a rating into the pending line.
[[gnu::noinline]] void mergeRating(run::RunState& state, std::string_view rating,
                                   int32_t replication) {
  run::PendingLine& p = state.ratings.pending;
  if (rating.empty() || p.text.size() > kTextLimit) {
    writeThenStart(state, rating, replication);
    return;
  }
  if (p.text.empty()) {
    startPending(state, rating, replication);
    return;
  }
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    int32_t current = state.elements->currentElement(f);
    int32_t held = p.elements[static_cast<size_t>(f)];
    if (current == held) {
      if (f == p.rangeFacet) {  // the range facet must move
        writeThenStart(state, rating, replication);
        return;
      }
    } else {
      if (p.rangeFacet == 0) {
        p.rangeFacet = f;
        p.rangeHigh = held;
      }
      if (f != p.rangeFacet) {  // a second facet differs
        writeThenStart(state, rating, replication);
        return;
      }
    }
  }
  if (p.rangeFacet == 0) {
    // Same elements as a line without a range: a repeat of the same rating
    // counts as a replication (while the count fits in 32 bits).
    if (rating == p.text &&
        static_cast<int64_t>(p.replication) + replication <= std::numeric_limits<int32_t>::max()) {
      p.replication += replication;
    } else {
      writeThenStart(state, rating, replication);
    }
    return;
  }
  if (replication != p.replication) {
    writeThenStart(state, rating, replication);
    return;
  }
  size_t facet = static_cast<size_t>(p.rangeFacet);
  int64_t low = p.elements[facet];
  int64_t high = p.rangeHigh;
  int64_t element = state.elements->currentElement(p.rangeFacet);
  if (element < low && high - element < kRangeLimit) {
    p.text.insert(size_t{0}, static_cast<size_t>(low - element), ',');
    p.text.insert(0, rating.data(), rating.size());
    p.elements[facet] = static_cast<int32_t>(element);
    return;
  }
  if (element > high && element - low < kRangeLimit) {
    p.text.append(static_cast<size_t>(element - high), ',');
    p.text.append(rating.data(), rating.size());
    p.rangeHigh = static_cast<int32_t>(element);
    return;
  }
  if (element > low && element < high) {
    size_t comma = nthComma(p.text, element - low);
    if (comma != std::string::npos && comma + 1 < p.text.size() && p.text[comma + 1] == ',') {
      p.text.insert(comma + 1, rating.data(), rating.size());  // the slot was empty
      return;
    }
  }
  writeThenStart(state, rating, replication);
}

/// writeRating beyond its usual case.
[[gnu::noinline]] void writeRatingFully(run::RunState& state, std::string_view rating,
                                        int32_t replication) {
  if (state.evalCache->fastEvaluation && appendToRange(state, rating, replication)) return;
  mergeRating(state, rating, replication);
}

}  // namespace

void writeRating(run::RunState& state, std::string_view rating, int32_t replication) {
  // The usual rating of all, taken here: one character, the range facet
  // chosen, every other facet as on the line, and the element above the
  // range within its 100, with room for it in the text. It is appended as
  // the in-place append would append it, without its search of the range
  // facet; every other rating goes on to writeRatingFully. (The facets are
  // compared first, so that little is held over their loops.)
  run::PendingLine& p = state.ratings.pending;
  const int facet = p.rangeFacet;
  if (rating.size() == 1 && facet > 0 && replication == p.replication &&
      state.evalCache->fastEvaluation) {
    const ElementTable& table = *state.elements;
    const bool othersAsOnLine = otherFacetsAsOnLine(table, p, facet, state.settings.facetCount);
    std::string& text = p.text;
    const size_t size = text.size();
    const int64_t element = table.currentElement(facet);
    const int64_t gap = element - p.rangeHigh;
    if (othersAsOnLine && gap > 0 &&
        element - p.elements[static_cast<size_t>(facet)] < kRangeLimit &&
        size - 1 < kTextLimit && size + static_cast<size_t>(gap) < text.capacity()) {
      p.rangeHigh = static_cast<int32_t>(element);
      const char c = rating[0];
      // the room was looked at above: none of these grows the text
      for (int64_t i = 0; i < gap; ++i) {
        if (text.size() + 1 > text.capacity()) __builtin_unreachable();
        text.push_back(',');
      }
      if (text.size() + 1 > text.capacity()) __builtin_unreachable();
      text.push_back(c);
      return;
    }
    // Another facet moved (the first rating of the next data line, above
    // all): the in-place append, which looks at the same facets, would
    // refuse it.
    if (!othersAsOnLine) {
      mergeRating(state, rating, replication);
      return;
    }
  }
  writeRatingFully(state, rating, replication);
}

void recordRating(run::RunState& state, std::string_view rating, int32_t replication) {
  run::GroupRecorder& recorder = *state.recorder;
  run::GroupLog& log = *recorder.log;
  // A group of many ratings (a long loop) that fills the chunk's record
  // while it runs is left to the applying thread with the rest of the
  // chunk (looked at every 1024 ratings).
  if (recorder.budget != 0 && (log.ratings.size() & 1023) == 1023 &&
      log.heldBytes(state.channels.specOutput.keptSize()) > recorder.budget) {
    recorder.full = true;
    run::groupUnsure();
  }
  run::GroupLog::RatingRequest& request = log.addRating(rating, replication);
  const int32_t* current = state.elements->currentElements();
  log.elements.insert(log.elements.end(), current + 1, current + 1 + state.settings.facetCount);
  // Counted in the worker's tally as one thread counts it; an element the
  // label file does not list is counted by the applying thread, which then
  // runs the group.
  if (recorder.tally != nullptr) {
    recorder.tally->addRatingOf<true>([current](int f) -> const int32_t& { return current[f]; },
                                      rating, replication);
    ++recorder.tallied;
    if (recorder.tally->takeUnknownMet()) run::groupUnsure();
  }
  // The worker's own writer, whose output the run takes once the two agree.
  writeRating(state, rating, replication);
  const run::PendingLine& p = state.ratings.pending;
  request.fresh = p.rangeFacet == 0 && p.replication == replication && p.text == rating;
  request.outputAfter = state.channels.specOutput.keptSize();
  request.linesAfter = state.ratings.dataLineCount;
}

namespace {

[[noreturn, gnu::noinline]] void noElementInFacet(run::RunState& state, int facet) {
  run::raiseFault(state, "No element defined in facet position:" + expr::signedText(facet),
                  state.reading.keywordLineText(), 0, state.pass.linesRead);
}

/// $RATING in the second pass.
[[gnu::noinline]] void rateInSecondPass(run::RunState& state, const run::Fields& fields) {
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    const int32_t current = state.elements->currentElement(f);
    // a worker's group that has not set the element takes it from an earlier group
    if (current == run::kUnknownElement) state.effects->needsTheRun(state);
    if (current < 0) return;
  }
  std::string_view value;  // a view, valid until the next evaluation
  const std::string& ratingValue = fields.value(1);
  if (!run::evaluateWrappedViewInRun(state, 'U', ratingValue, value, fields.site(1))) {
    run::raiseFault(state, state.evaluation.faultMessage, ratingValue,
                    state.evaluation.faultColumn - 3, state.pass.linesRead);
  }
  std::string rating(platform::trimBlanks(value));
  if (rating.empty()) return;
  // A comma would split the rating into two slots of the data line, and a
  // control code (a line end above all) would break the line itself.
  for (char c : rating) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) {
      run::raiseFault(state, "Invalid character in rating: " + rating,
                         state.reading.keywordLineText(), 0, state.pass.linesRead);
    }
  }

  int32_t replication = 1;
  const std::string& replicationValue = fields.value(2);
  if (!replicationValue.empty()) {
    if (!run::evaluateWrappedViewInRun(state, 'U', replicationValue, value, fields.site(2))) {
      run::raiseFault(state, state.evaluation.faultMessage, replicationValue,
                      state.evaluation.faultColumn - 3, state.pass.linesRead);
    }
    replication = run::toInteger32(value);
    if (replication == 0 && value.find('0') != std::string_view::npos) return;
    if (replication <= 0) {
      run::raiseFault(state, "Invalid replicate value", replicationValue, 0, state.pass.linesRead);
    }
  }
  state.effects->rate(state, rating, replication);
}

}  // namespace

void ratingHandler(run::RunState& state, const run::Fields& fields) {
  if (!state.pass.firstPass) {
    rateInSecondPass(state, fields);
    return;
  }
  // The first pass only checks; the highest facet without element is named.
  const ElementTable& table = *state.elements;
  for (int f = state.settings.facetCount; f >= 1; --f) {
    if (table.currentElement(f) < 0) noElementInFacet(state, f);
  }
}

}  // namespace fmt
