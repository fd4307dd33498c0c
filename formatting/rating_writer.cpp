// Ratings: $RATING in both passes and the merging of ratings into data lines.
#include "formatting/rating_writer.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "formatting/element_table.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "platform/text.h"

namespace fmt {

namespace {

constexpr int64_t kRangeLimit = 100;  // elements one data line may cover
constexpr size_t kTextLimit = 200;    // a longer rating text takes no more

void appendInteger(std::string& out, int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(result.ptr - digits));
}

/// Writes the pending line, if any, and leaves none.
void writePending(run::RunState& state) {
  run::PendingLine& p = state.ratings.pending;
  if (p.text.empty()) return;
  std::string& line = p.line;  // one buffer for every line
  line.clear();
  if (p.replication > 1) {
    line += 'R';
    appendInteger(line, p.replication);
    line += ',';
  }
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    int32_t low = p.elements[static_cast<size_t>(f)];
    appendInteger(line, low);
    if (f == p.rangeFacet && low < p.rangeHigh) {
      line += '-';
      appendInteger(line, p.rangeHigh);
    }
    line += ',';
  }
  line += p.text;
  // Straight to the writer of the output channel: the label file's rule
  // about lines that begin with "M" has nothing to say about data lines.
  state.channels.specOutput.writeLine(line);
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
  p.text.assign(rating.data(), rating.size());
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

}  // namespace

void writeRating(run::RunState& state, const std::string& rating, int32_t replication) {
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
    p.text.insert(0, rating);
    p.elements[facet] = static_cast<int32_t>(element);
    return;
  }
  if (element > high && element - low < kRangeLimit) {
    p.text.append(static_cast<size_t>(element - high), ',');
    p.text += rating;
    p.rangeHigh = static_cast<int32_t>(element);
    return;
  }
  if (element > low && element < high) {
    size_t comma = nthComma(p.text, element - low);
    if (comma != std::string::npos && comma + 1 < p.text.size() && p.text[comma + 1] == ',') {
      p.text.insert(comma + 1, rating);  // the slot was empty
      return;
    }
  }
  writeThenStart(state, rating, replication);
}

void recordRating(run::RunState& state, const std::string& rating, int32_t replication) {
  run::GroupLog& log = *state.recorder->log;
  run::GroupLog::RatingRequest& request = log.addRating(rating, replication);
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    log.elements.push_back(state.elements->currentElement(f));
  }
  // The worker's own writer, whose output the run takes once the two agree.
  writeRating(state, rating, replication);
  const run::PendingLine& p = state.ratings.pending;
  request.fresh = p.rangeFacet == 0 && p.replication == replication && p.text == rating;
  request.outputAfter = state.channels.specOutput.keptText().size();
  request.linesAfter = state.ratings.dataLineCount;
}

void ratingHandler(run::RunState& state, const run::Fields& fields) {
  if (state.pass.firstPass) {
    for (int f = state.settings.facetCount; f >= 1; --f) {
      if (state.elements->currentElement(f) < 0) {
        run::raiseFault(state, "No element defined in facet position:" + expr::signedText(f),
                           state.reading.keywordLineText(), 0, state.pass.linesRead);
      }
    }
    return;
  }
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    const int32_t current = state.elements->currentElement(f);
    // a worker's group that has not set the element takes it from an earlier group
    if (current == run::kUnknownElement && state.recorder != nullptr) run::groupUnsure();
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
  if (state.recorder != nullptr) {  // a worker: written by the applying thread
    recordRating(state, rating, replication);
    return;
  }
  writeRating(state, rating, replication);
  state.ratings.ratingCount += replication;
}

}  // namespace fmt
