// Setup keyword actions and the two ways a keyword value is evaluated.
#include "keywords/setup_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keywords/keyword_test_support.h"

namespace {

using keywords_test::expectFault;
using keywords_test::feedLine;
using keywords_test::feedLines;
using keywords_test::feedUntilFault;
using keywords_test::newState;

const char kExpected[] = "Expected format is: keyword = value";

// 2.5 is rounded up to 3 before use, and the held head line is built from the rounded count, not
// from the text as written. The keyword takes effect at once, so nothing is stored in the program.
TEST(SetupActions, FacetsRoundsAndWritesItsHeadLine) {
  auto state = newState();
  feedLine(*state, "$FACETS = 2.5");
  EXPECT_EQ(state->settings.facetCount, 3);
  EXPECT_EQ(state->channels.heldHeadLines, std::vector<std::string>{"Facets = 3"});
  EXPECT_TRUE(state->program.lines.empty());
}

// The head line is held before the range is tested, so it is there even when the fault ends the
// run. A minus sign takes the place of the blank before a number, hence "Facets =-2" and
// "specified-2".
TEST(SetupActions, FacetsOutOfRangeWritesItsLineFirst) {
  struct Case {
    const char* line;
    const char* headLine;
    const char* message;
  } cases[] = {
      {"$FACETS = 0", "Facets = 0", "Valid facet range is 1 thru 255.  You specified 0"},
      {"$FACETS = -2", "Facets =-2", "Valid facet range is 1 thru 255.  You specified-2"},
      {"$FACETS = 256", "Facets = 256", "Valid facet range is 1 thru 255.  You specified 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    state->reading.keywordLine = 4;
    auto seen = feedUntilFault(*state, {c.line});
    expectFault(seen, c.message, c.line, 0, 5);
    EXPECT_EQ(state->channels.heldHeadLines, std::vector<std::string>{c.headLine});
  }
}

TEST(SetupActions, IntegerValueFaults) {
  struct Case {
    const char* line;
    const char* message;
    // The whole line, with column 0, when the value is missing or evaluates well but is refused,
    // as -1 is. When the evaluation itself fails, only the value is shown and the column counts
    // within it: in "1+" the operator is at 2.
    const char* text;
    int column;
  } cases[] = {
      {"$FACETS =", kExpected, "$FACETS =", 0},
      {"$LENGTH = ,5", kExpected, "$LENGTH = ,5", 0},
      {"$W =", kExpected, "$W =", 0},
      // the marker stands under the value, not under the wrapper
      {"$FACETS = 1+", "Invalid trailing operator: 1+", "1+", 2},
      {"$LENGTH = F", "Unknown variable name: F", "F", 1},
      {"$LENGTH = -1", "Record length must not be negative:-1", "$LENGTH = -1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    auto seen = feedUntilFault(*state, {c.line});
    expectFault(seen, c.message, c.text, c.column, 1);
    // For $FACETS this shows that the value is evaluated before the head line is made; a value
    // that cannot be read leaves no line behind.
    EXPECT_TRUE(state->channels.heldHeadLines.empty());
  }
}

// 40000 is above 32767, so the conversion to a 16-bit integer fails before any check of the length
// itself, and the report shows the value instead of the line.
TEST(SetupActions, IntegerOutsideSixteenBits) {
  auto state = newState();
  auto seen = feedUntilFault(*state, {"$LENGTH = 40000"});
  ASSERT_TRUE(seen.ended);
  EXPECT_EQ(seen.report.message, "Integer not between 32767 and -32768");
  EXPECT_EQ(seen.report.text, "40000");
}

// Zero is the lowest length accepted; -1 is refused in IntegerValueFaults.
TEST(SetupActions, LengthTakesZeroAndPositiveCounts) {
  auto state = newState();
  feedLine(*state, "$LENGTH = 0");
  EXPECT_EQ(state->settings.recordLength, 0);
  auto other = newState();
  feedLine(*other, "$LE = 80");
  EXPECT_EQ(other->settings.recordLength, 80);
}

// The value is tried as an expression first and taken as written only when that fails. So 2000-01
// becomes "1999", while results.txt, which does not evaluate, stays as it is. A name that happens
// to be a valid expression needs quotes to be kept, and the quotes are not part of the result.
TEST(SetupActions, FileNamesAsTextOrExpression) {
  struct Case {
    const char* line;
    // A pointer to member, so that one loop can check a different setting for each keyword.
    std::string run::Settings::*field;
    const char* name;
  } cases[] = {
      {"$OUTPUT = results.txt", &run::Settings::outputFileName, "results.txt"},
      {"$OUTPUT = 2000-01", &run::Settings::outputFileName, "1999"},
      {"$INPUT = \"data.txt\"", &run::Settings::inputFileName, "data.txt"},
      {"$INPUT = data.txt", &run::Settings::inputFileName, "data.txt"},
      {"$SPINPUT = \"old labels.txt\"", &run::Settings::specInputFileName, "old labels.txt"},
      {"$SPOUT = new.spc", &run::Settings::specOutputFileName, "new.spc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    feedLine(*state, c.line);
    EXPECT_EQ(state->settings.*(c.field), c.name);
    // a value taken as written leaves no fault behind
    EXPECT_EQ(state->evaluation.faultMessage, "");
    EXPECT_EQ(state->evaluation.faultColumn, 0);
    EXPECT_EQ(state->evaluation.dependsOnRecord, 0);
  }
  auto state = newState();
  // The fallback to the written text does not cover a missing value: that is a fault, not an empty
  // file name.
  expectFault(feedUntilFault(*state, {"$OUTPUT ="}), kExpected, "$OUTPUT =", 0, 1);
}

// The failed evaluation of "no such+" must leave neither message nor column in the shared
// evaluation state, since the caller gets a usable string and no fault is raised.
TEST(SetupActions, StringValueFallsBackWithoutFault) {
  auto state = newState();
  EXPECT_EQ(keywords::stringValue(*state, "no such+"), "no such+");
  EXPECT_EQ(state->evaluation.faultMessage, "");
  EXPECT_EQ(state->evaluation.faultColumn, 0);
  EXPECT_EQ(keywords::stringValue(*state, "\"quoted\""), "quoted");
}

// The code is that of the first character that is not a blank: " x " gives 120 and "ab" gives 97.
// A value of blanks only gives 32, so a blank can still be chosen. The quoted comma reaches the
// action because splitting ignores commas inside quotes.
TEST(SetupActions, Separator) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {
      {"$SE = \";\"", 59}, {"$SE = \" \"", 32}, {"$SE = \"  \"", 32},
      {"$SE = \"ab\"", 97}, {"$SE = \",\"", 44}, {"$SE = \" x \"", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    feedLine(*state, c.line);
    EXPECT_EQ(state->settings.separatorCode, c.code);
    EXPECT_TRUE(state->program.lines.empty());
  }
  auto state = newState();
  feedLines(*state, {"$SE = \";\"", "$SE = \"|\""});  // the last one wins
  EXPECT_EQ(state->settings.separatorCode, '|');
}

// Unlike the other settings here, this one is both applied while keywords are read and kept as a
// program line. The setting gets the rounded 1, but the stored text keeps 1.4.
TEST(SetupActions, WarningIsAppliedAndStored) {
  auto state = newState();
  feedLine(*state, "$W = 1.4");
  EXPECT_EQ(state->settings.warningLevel, 1);
  feedLine(*state, "$W = 0");
  EXPECT_EQ(state->settings.warningLevel, 0);
  ASSERT_EQ(state->program.lines.size(), 2u);
  EXPECT_EQ(state->program.lines[0].text, "$W=1.4");
  EXPECT_EQ(state->program.lines[1].text, "$W=0");
  EXPECT_EQ(state->program.lines[1].keyword, run::kWarning);
}

// The first value is the facet number, the second its label, and further values are joined on with
// a comma, so 7 gives "Items, pass 1,7". A number alone clears the label, which is why facet 2
// ends up empty after having had a name.
TEST(SetupActions, FacetLabelsSetNow) {
  auto state = newState();
  feedLine(*state, "$FL = 2, Items");
  EXPECT_EQ(state->settings.facetNames[2], "Items");
  feedLine(*state, "$FL = 2, \"Items, pass 1\", 7");
  EXPECT_EQ(state->settings.facetNames[2], "Items, pass 1,7");
  // the record is empty while keywords are read, so $C gives an empty field
  feedLine(*state, "$FL = 1, $C(2)");
  EXPECT_EQ(state->settings.facetNames[1], "");
  feedLine(*state, "$FL = 2");
  EXPECT_EQ(state->settings.facetNames[2], "");
  EXPECT_TRUE(state->program.lines.empty());
}

// A value that uses the data record or a variable cannot be settled while keywords are read. The
// whole $FL line is then stored and the facet name stays untouched, even if an earlier value such
// as Judges was already plain text.
TEST(SetupActions, FacetLabelsThatDependOnTheRecordAreStored) {
  auto state = newState();
  state->settings.facetNames[1] = "Before";
  feedLine(*state, "$FL = 1, $S1E5");
  EXPECT_EQ(state->settings.facetNames[1], "Before");
  feedLines(*state, {"F = 2", "$FL = F"});
  EXPECT_EQ(state->settings.facetNames[2], "");
  // a label value naming a variable stops the evaluation and stores the line
  feedLines(*state, {"P = \"Panel\"", "$FL = 3, Judges, P, \"x\""});
  EXPECT_EQ(state->settings.facetNames[3], "");
  // Three $FL lines and the two assignments, which are stored as well and take indexes 1 and 3.
  ASSERT_EQ(state->program.lines.size(), 5u);
  EXPECT_EQ(state->program.lines[0].text, "$FL=1,$S1E5");
  EXPECT_EQ(state->program.lines[0].keyword, run::kFacetLabel);
  EXPECT_EQ(state->program.lines[2].text, "$FL=F");
  EXPECT_EQ(state->program.lines[4].text, "$FL=3,Judges,P,\"x\"");
}

// An empty label is refused when more values follow it, although "$FL = 2" with no label at all is
// accepted. The facet number must lie in 1 to 255, and a negative one does not lose its sign here.
TEST(SetupActions, FacetLabelFaults) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"$FL = 2, , Items", kExpected},
      {"$FL = 0, X", "Facet number outside range 1 thru 255:0"},
      {"$FL = 256", "Facet number outside range 1 thru 255:256"},
      {"$FL = -3, X", "Facet number outside range 1 thru 255:-3"},
      {"$FL", kExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    expectFault(feedUntilFault(*state, {c.line}), c.message, c.line, 0, 1);
  }
}

// The value is evaluated, so 1+1 is held as "2", and the result joins the same list that $FACETS
// writes to, in the order of the keywords.
TEST(SetupActions, HeadTextLines) {
  auto state = newState();
  feedLines(*state, {"$SPE = \"Title = my test\"", "$SPE = 1+1", "$FACETS = 2"});
  EXPECT_EQ(state->channels.heldHeadLines,
            (std::vector<std::string>{"Title = my test", "2", "Facets = 2"}));
  EXPECT_TRUE(state->program.lines.empty());

  auto empty = newState();
  expectFault(feedUntilFault(*empty, {"$SPE ="}), kExpected, "$SPE =", 0, 1);
  // no falling back to the text as written
  auto bad = newState();
  expectFault(feedUntilFault(*bad, {"$SPE = Title"}), "Unknown variable name: Title", "Title",
              1, 1);
}

// Only the presence of a first value is checked when these lines are stored, not its meaning: X is
// no known variable, yet "$P = X" is accepted. $N may stand without a value and is stored as
// "$N=".
TEST(SetupActions, StoredKeywordsWithValueChecks) {
  auto state = newState();
  feedLines(*state, {"$N", "$N = 3", "$T = \"text\"", "$P = X"});
  ASSERT_EQ(state->program.lines.size(), 4u);
  EXPECT_EQ(state->program.lines[0].text, "$N=");
  EXPECT_EQ(state->program.lines[1].text, "$N=3");
  EXPECT_EQ(state->program.lines[2].text, "$T=\"text\"");
  EXPECT_EQ(state->program.lines[3].text, "$P=X");
  EXPECT_EQ(state->program.lines[3].keyword, run::kPrint);

  for (const char* line : {"$T", "$P =", "$T = , x"}) {
    SCOPED_TRACE(line);
    auto other = newState();
    expectFault(feedUntilFault(*other, {line}), kExpected, line, 0, 1);
    EXPECT_TRUE(other->program.lines.empty());
  }
}

// One or two values are allowed. "$RA = ," counts as none, because trailing empty values are
// dropped when the line is split. $LABEL is stored too but must not set ratingSeen.
TEST(SetupActions, RatingValueCount) {
  auto state = newState();
  feedLines(*state, {"$LABEL = 1, 5"});
  EXPECT_FALSE(state->program.ratingSeen);
  feedLines(*state, {"$RATING = 4, 2", "$RATING = 4"});
  EXPECT_TRUE(state->program.ratingSeen);
  ASSERT_EQ(state->program.lines.size(), 3u);
  EXPECT_EQ(state->program.lines[1].text, "$RATING=4,2");
  EXPECT_EQ(state->program.lines[2].text, "$RATING=4");
  EXPECT_EQ(state->program.lines[2].keyword, run::kRating);

  for (const char* line : {"$RATING = 4, 2, 1", "$RATING", "$RA = ,"}) {
    SCOPED_TRACE(line);
    auto other = newState();
    other->reading.keywordLine = 10;
    expectFault(feedUntilFault(*other, {line}), "Format must be $RATING = value [,replications]",
                line, 0, 11);
    // The count is checked before anything changes, so a refused line neither sets the flag nor
    // enters the program.
    EXPECT_FALSE(other->program.ratingSeen);
    EXPECT_TRUE(other->program.lines.empty());
  }
}

// The switch is turned on with or without a value, and the 5 is not a fault.
TEST(SetupActions, LabelsOnlySwitch) {
  auto state = newState();
  feedLines(*state, {"$G", "$G = 5"});
  EXPECT_TRUE(state->settings.skipInputLabels);
  EXPECT_TRUE(state->program.lines.empty());
}

}  // namespace
