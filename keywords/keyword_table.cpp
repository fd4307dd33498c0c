// The keyword table: the 22 stored prefixes and the abbreviation rule.
#include "keywords/keyword_table.h"

#include "driver/run_state.h"

namespace keywords {

static_assert(kKeywordRows == driver::kKeywordCount, "keyword table and run state disagree");

// Row order is the keyword number. "$ELSEIF" must come before "$ELSE",
// which begins it.
const char* const kKeywordPrefixes[kKeywordRows + 1] = {
    "",       // 0: no keyword
    "$ELSEIF", "$O",  "$SPI", "$SPO", "$LE", "$FA", "$FL", "$N",   "$W",  "$DO", "$A",
    "$IF",     "$ELSE", "$EN", "$RA", "$LA", "$T",  "$P",  "$G",   "$SPE", "$IN", "$SE",
};

int findKeyword(std::string_view word) {
  for (int k = 1; k <= kKeywordRows; ++k) {
    std::string_view prefix = kKeywordPrefixes[k];
    if (word.size() >= prefix.size() && word.compare(0, prefix.size(), prefix) == 0) return k;
  }
  return kNoKeyword;
}

}  // namespace keywords
