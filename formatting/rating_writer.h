// Ratings: $RATING in both passes and the merging of ratings into data lines.
#ifndef KORVANT_FORMATTING_RATING_WRITER_H_
#define KORVANT_FORMATTING_RATING_WRITER_H_

#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace fmt {

/// The $RATING handler of the format program.
void ratingHandler(run::RunState& state, const run::Fields& fields);

/// Merges one rating (with its replication count) into the pending line,
/// writing finished data lines to the output channel (`specOutput`). An empty rating
/// writes out the pending line. Never faults. With fast evaluation on, a
/// rating that only extends the range of the pending line upward is
/// appended in place; every other one takes the full merge.
void writeRating(run::RunState& state, std::string_view rating, int32_t replication);

/// A worker of a parallel pass: the rating recorded for the applying
/// thread, and written by the worker's own writer (run::GroupLog::Segment).
void recordRating(run::RunState& state, std::string_view rating, int32_t replication);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_RATING_WRITER_H_
