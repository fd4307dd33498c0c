// Ratings: $RATING in both passes and the merging of ratings into data lines.
#ifndef KORVANT_FORMATTING_RATING_WRITER_H_
#define KORVANT_FORMATTING_RATING_WRITER_H_

#include <cstdint>
#include <string>

#include "driver/run_state.h"

namespace fmt {

/// The $RATING handler of the format program.
void ratingHandler(driver::RunState& state, const driver::Fields& fields);

/// Merges one rating (with its replication count) into the pending line,
/// writing finished data lines to the output channel (`specOutput`). An empty rating
/// writes out the pending line. Never faults.
void writeRating(driver::RunState& state, const std::string& rating, int32_t replication);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_RATING_WRITER_H_
