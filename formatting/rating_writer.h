// Ratings: $RATING in both passes and the merging of ratings into data lines.
#ifndef KORVANT_FORMATTING_RATING_WRITER_H_
#define KORVANT_FORMATTING_RATING_WRITER_H_

#include <cstdint>
#include <string_view>

#include "formatting/element_table.h"
#include "run/run_state.h"

namespace fmt {

/// The $RATING handler of the format program.
void ratingHandler(run::RunState& state, const run::Fields& fields);

namespace detail {
constexpr int64_t kRangeLimit = 100;  // elements one data line may cover
constexpr size_t kTextLimit = 200;    // a longer rating text takes no more
/// writeRating beyond its usual case.
void writeRatingFully(run::RunState& state, std::string_view rating, int32_t replication);
}  // namespace detail

/// Merges one rating (with its replication count) into the pending line,
/// writing finished data lines to the output channel (`specOutput`). An empty rating
/// writes out the pending line. Never faults. With fast evaluation on, a
/// rating that only extends the range of the pending line upward is
/// appended in place; every other one takes the full merge.
inline void writeRating(run::RunState& state, std::string_view rating, int32_t replication) {
  // The usual rating of all, taken here: one character, the range facet
  // chosen, every other facet as on the line, and the element above the
  // range within its 100, with room for it in the text. It is appended as
  // the in-place append would append it, without its search of the range
  // facet; every other rating goes on to writeRatingFully.
  run::PendingLine& p = state.ratings.pending;
  const int facet = p.rangeFacet;
  std::string& text = p.text;
  if (facet > 0 && rating.size() == 1 && replication == p.replication &&
      text.size() - 1 < detail::kTextLimit && state.evalCache->fastEvaluation) {
    const ElementTable& table = *state.elements;
    const int64_t element = table.currentElement(facet);
    const int64_t gap = element - p.rangeHigh;
    if (gap > 0 && element - p.elements[static_cast<size_t>(facet)] < detail::kRangeLimit &&
        text.size() + static_cast<size_t>(gap) < text.capacity()) {
      int32_t differ = 0;  // bits in which another facet's element differs
      for (int f = 1; f < facet; ++f) {
        differ |= table.currentElement(f) ^ p.elements[static_cast<size_t>(f)];
      }
      const int facets = state.settings.facetCount;
      for (int f = facet + 1; f <= facets; ++f) {
        differ |= table.currentElement(f) ^ p.elements[static_cast<size_t>(f)];
      }
      if (differ == 0) {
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
    }
  }
  detail::writeRatingFully(state, rating, replication);
}

/// A worker of a parallel pass: the rating recorded for the applying
/// thread, and written by the worker's own writer (run::GroupLog::Segment).
void recordRating(run::RunState& state, const std::string& rating, int32_t replication);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_RATING_WRITER_H_
