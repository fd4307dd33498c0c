// The keyword table: the 22 stored prefixes and the abbreviation rule.
#ifndef KORVANT_KEYWORDS_KEYWORD_TABLE_H_
#define KORVANT_KEYWORDS_KEYWORD_TABLE_H_

#include <cstddef>
#include <string_view>

namespace keywords {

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

/// The first keyword (in table order) whose stored prefix begins `word`
/// (already in capitals); 0 when none does.
int findKeyword(std::string_view word);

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

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_KEYWORD_TABLE_H_
