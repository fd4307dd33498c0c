// The abbreviation rule of the keyword table (its row order is checked
// when it is built).
#include "keywords/keyword_table.h"

#include <gtest/gtest.h>

namespace {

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
