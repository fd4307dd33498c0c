// The keyword table: the 22 stored prefixes and the abbreviation rule.
#include "keywords/keyword_table.h"

namespace keywords {

namespace {

using namespace run;  // the keyword numbers name the rows

struct KeywordRow {
  KeywordNumber keyword;
  std::string_view prefix;
};

// Row order is the keyword number. "$ELSEIF" must come before "$ELSE",
// which begins it; the checks below hold the table to both rules.
constexpr KeywordRow kKeywordTable[kKeywordRows + 1] = {
    {kNoKeyword, ""},      {kElseIf, "$ELSEIF"},   {kOutput, "$O"},      {kSpInput, "$SPI"},
    {kSpOutput, "$SPO"},   {kLength, "$LE"},       {kFacets, "$FA"},     {kFacetLabel, "$FL"},
    {kNext, "$N"},         {kWarning, "$W"},       {kDo, "$DO"},         {kAgain, "$A"},
    {kIf, "$IF"},          {kElse, "$ELSE"},       {kEndIf, "$EN"},      {kRating, "$RA"},
    {kLabel, "$LA"},       {kText, "$T"},          {kPrint, "$P"},       {kLabelsOnly, "$G"},
    {kSpecLine, "$SPE"},   {kInput, "$IN"},        {kSeparator, "$SE"},
};

constexpr int findIn(std::string_view word) {
  for (int k = 1; k <= kKeywordRows; ++k) {
    std::string_view prefix = kKeywordTable[k].prefix;
    if (word.size() >= prefix.size() && word.substr(0, prefix.size()) == prefix) return k;
  }
  return kNoKeyword;
}

/// Row i names keyword i, and every stored prefix selects its own row: no
/// earlier prefix begins it (and so no prefix appears twice).
constexpr bool tableInOrder() {
  for (int k = 0; k <= kKeywordRows; ++k) {
    if (kKeywordTable[k].keyword != k) return false;
    if (k > 0 && (kKeywordTable[k].prefix.size() < 2 || kKeywordTable[k].prefix[0] != '$' ||
                  findIn(kKeywordTable[k].prefix) != k)) {
      return false;
    }
  }
  return true;
}

static_assert(tableInOrder(), "a keyword row is out of place or can never be selected");

}  // namespace

int findKeyword(std::string_view word) { return findIn(word); }

}  // namespace keywords
