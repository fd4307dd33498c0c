// The keyword table: the 22 stored prefixes and the abbreviation rule.
#ifndef KORVANT_KEYWORDS_KEYWORD_TABLE_H_
#define KORVANT_KEYWORDS_KEYWORD_TABLE_H_

#include <string_view>

#include "run/keyword_numbers.h"

namespace keywords {

/// The first keyword (in table order) whose stored prefix begins `word`
/// (already in capitals); 0 when none does.
int findKeyword(std::string_view word);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_KEYWORD_TABLE_H_
