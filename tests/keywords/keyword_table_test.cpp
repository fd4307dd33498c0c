// The abbreviation rule of the keyword table (its row order is checked
// when it is built).
#include "keywords/keyword_table.h"

#include <gtest/gtest.h>

namespace {

// A word is matched by a stored short form at its start, and the letters after that form are not
// compared: "$OX" gives kOutput and "$ELSEIFX" gives kElseIf. A word shorter than the stored form
// finds nothing, as "$SP" shows beside "$SPI". Where two forms fit, the longer must win: "$ELSEIF"
// also begins with "$ELSE", yet it has to give kElseIf, while "$ELSEI" falls back to kElse.
TEST(KeywordTable, FindsKeywordsByStoredPrefix) {
  struct Case {
    const char* word;
    // 0 means no keyword; lower case gives it too.
    int number;
  } cases[] = {
      {"$ELSEIF", run::kElseIf}, {"$ELSEIFX", run::kElseIf},
      {"$ELSE", run::kElse},     {"$ELSEI", run::kElse},
      {"$ELS", 0},                    {"$", 0},
      {"$S", 0},                      {"$E", 0},
      {"$SP", 0},                     {"$SPI", run::kSpInput},
      {"$SPINPUT", run::kSpInput}, {"$SPIX", run::kSpInput},
      {"$SPOUTPUT", run::kSpOutput}, {"$SPE", run::kSpecLine},
      {"$SE", run::kSeparator},  {"$SEP", run::kSeparator},
      {"$INPUTFILE", run::kInput}, {"$IN", run::kInput},
      {"$I", 0},                      {"$IF", run::kIf},
      {"$OX", run::kOutput},     {"$OUTPUT", run::kOutput},
      {"$L", 0},                      {"$LENGTH", run::kLength},
      {"$LABEL", run::kLabel},   {"$F", 0},
      {"$FACETS", run::kFacets}, {"$FL", run::kFacetLabel},
      {"$NEXT", run::kNext},     {"$W", run::kWarning},
      {"$D", 0},                      {"$DO", run::kDo},
      {"$AGAIN", run::kAgain},   {"$ENDIF", run::kEndIf},
      {"$R", 0},                      {"$RATING", run::kRating},
      {"$T", run::kText},        {"$P", run::kPrint},
      {"$G", run::kLabelsOnly},  {"$rating", 0},
      {"", 0},                        {"RATING", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(keywords::findKeyword(c.word), c.number);
  }
}

}  // namespace
