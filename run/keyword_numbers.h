// Keyword numbers: the run's names for the keywords, shared by the keyword
// reader that finds them and the format program that runs them.
#ifndef KORVANT_RUN_KEYWORD_NUMBERS_H_
#define KORVANT_RUN_KEYWORD_NUMBERS_H_

#include <cstddef>

namespace run {

/// Keyword numbers: the rows of the keyword table, in table order.
enum KeywordNumber {
  kNoKeyword = 0,
  kElseIf = 1,
  kOutput,
  kSpInput,
  kSpOutput,
  kLength,
  kFacets,
  kFacetLabel,  // $FL
  kNext,        // $N
  kWarning,     // $W
  kDo,
  kAgain,
  kIf,
  kElse,
  kEndIf,
  kRating,
  kLabel,
  kText,        // $T
  kPrint,       // $P
  kLabelsOnly,  // $G
  kSpecLine,    // $SPE
  kInput,
  kSeparator,   // $SE
  kKeywordRows = kSeparator
};

/// True when a table indexed by keyword number has one row per number,
/// row i naming keyword i (`{kRating, ratingHandler}`). Handler tables
/// static_assert it, so a row out of place, or one left out (which would
/// read as keyword 0), fails the build.
template <typename Row, size_t N>
constexpr bool rowsFollowKeywordNumbers(const Row (&rows)[N]) {
  if (N != static_cast<size_t>(kKeywordRows) + 1) return false;
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].keyword != static_cast<int>(i)) return false;
  }
  return true;
}

}  // namespace run

#endif  // KORVANT_RUN_KEYWORD_NUMBERS_H_
