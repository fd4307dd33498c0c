// The keyword table: the 22 stored prefixes and the abbreviation rule.
#ifndef KORVANT_KEYWORDS_KEYWORD_TABLE_H_
#define KORVANT_KEYWORDS_KEYWORD_TABLE_H_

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

/// Stored prefix of each keyword number (slot 0 unused).
extern const char* const kKeywordPrefixes[kKeywordRows + 1];

/// The first keyword (in table order) whose stored prefix begins `word`
/// (already in capitals); 0 when none does.
int findKeyword(std::string_view word);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_KEYWORD_TABLE_H_
