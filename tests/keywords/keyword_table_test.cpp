// The keyword table, its abbreviation rule and the setup handler table.
#include "keywords/keyword_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/run_state.h"
#include "keywords/setup_actions.h"

namespace {

TEST(KeywordTable, RowsFollowTheKeywordNumbers) {
  static_assert(keywords::kKeywordRows == driver::kKeywordCount, "table size");
  const char* expected[] = {"",    "$ELSEIF", "$O",   "$SPI", "$SPO", "$LE", "$FA", "$FL",
                            "$N",  "$W",      "$DO",  "$A",   "$IF",  "$ELSE", "$EN", "$RA",
                            "$LA", "$T",      "$P",   "$G",   "$SPE", "$IN", "$SE"};
  static_assert(sizeof(expected) / sizeof(expected[0]) == keywords::kKeywordRows + 1, "rows");
  std::set<std::string> seen;
  for (int k = 1; k <= keywords::kKeywordRows; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::string(keywords::kKeywordPrefixes[k]), expected[k]);
    EXPECT_TRUE(seen.insert(keywords::kKeywordPrefixes[k]).second) << "prefix twice";
    // every stored prefix selects its own row
    EXPECT_EQ(keywords::findKeyword(keywords::kKeywordPrefixes[k]), k);
    EXPECT_NE(keywords::kSetupHandlers[k], nullptr);
  }
  EXPECT_EQ(keywords::kElse, 13);
  EXPECT_EQ(keywords::kSeparator, 22);
}

TEST(KeywordTable, FindsKeywordsByStoredPrefix) {
  struct Case {
    const char* word;
    int number;
  } cases[] = {
      {"$ELSEIF", keywords::kElseIf}, {"$ELSEIFX", keywords::kElseIf},
      {"$ELSE", keywords::kElse},     {"$ELSEI", keywords::kElse},
      {"$ELS", 0},                    {"$", 0},
      {"$S", 0},                      {"$E", 0},
      {"$SP", 0},                     {"$SPI", keywords::kSpInput},
      {"$SPINPUT", keywords::kSpInput}, {"$SPIX", keywords::kSpInput},
      {"$SPOUTPUT", keywords::kSpOutput}, {"$SPE", keywords::kSpecLine},
      {"$SE", keywords::kSeparator},  {"$SEP", keywords::kSeparator},
      {"$INPUTFILE", keywords::kInput}, {"$IN", keywords::kInput},
      {"$I", 0},                      {"$IF", keywords::kIf},
      {"$OX", keywords::kOutput},     {"$OUTPUT", keywords::kOutput},
      {"$L", 0},                      {"$LENGTH", keywords::kLength},
      {"$LABEL", keywords::kLabel},   {"$F", 0},
      {"$FACETS", keywords::kFacets}, {"$FL", keywords::kFacetLabel},
      {"$NEXT", keywords::kNext},     {"$W", keywords::kWarning},
      {"$D", 0},                      {"$DO", keywords::kDo},
      {"$AGAIN", keywords::kAgain},   {"$ENDIF", keywords::kEndIf},
      {"$R", 0},                      {"$RATING", keywords::kRating},
      {"$T", keywords::kText},        {"$P", keywords::kPrint},
      {"$G", keywords::kLabelsOnly},  {"$rating", 0},
      {"", 0},                        {"RATING", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(keywords::findKeyword(c.word), c.number);
  }
}

}  // namespace
