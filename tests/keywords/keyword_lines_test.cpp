// Classifying keyword lines: keywords, assignments, storing, duplicates.
#include "keywords/keyword_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expressions/variables.h"
#include "keywords/keyword_table.h"
#include "tests/keywords/keyword_test_support.h"

namespace {

using keywords_test::expectFault;
using keywords_test::feedLine;
using keywords_test::feedLines;
using keywords_test::feedUntilFault;
using keywords_test::newState;

// Each case feeds one line to a fresh state. Columns count from 1 within the reported text: in
// "X-1" the minus sign is at 2, and in "A.B_C" the underscore at 4 is reported, not the point at
// 2. Column 0 goes with faults that point at no single character.
TEST(KeywordLines, AssignmentNameChecks) {
  struct Case {
    const char* line;
    const char* message;  // empty: accepted
    const char* text;
    int column;
  } cases[] = {
      {"X1 = 5", "", "", 0},
      {"x = 5", "", "", 0},
      {"1X = 5", "Commands start with $  Variable names with A-Z", "1X", 1},
      {"X-1 = 5", "Variable names can only comprise A-Z and 0-9", "X-1", 2},
      {"A B = 1", "Variable names can only comprise A-Z and 0-9", "A B", 2},
      // the rightmost bad character is reported
      {"A.B_C = 1", "Variable names can only comprise A-Z and 0-9", "A.B_C", 4},
      {"X = 1, 2", "Variables must be of format: name = expression", "X = 1, 2", 0},
      {"X =", "Variables must be of format: name = expression", "X =", 0},
      {"X", "Variables must be of format: name = expression", "X", 0},
      {"1,2", "Variables must be of format: name = expression", "1,2", 0},
      {"12", "Keyword or Variable name expected", "", 0},
      {"= 5", "Keyword or Variable name expected", "", 0},
      {"$ELS = 1", "Unknown or too abbreviated keyword", "$ELS = 1", 0},
      {"$ = 1", "Unknown or too abbreviated keyword", "$ = 1", 0},
      {"$SP = a", "Unknown or too abbreviated keyword", "$SP = a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    // The line fed next is number 7, the number expected below.
    state->reading.keywordLine = 6;
    auto seen = feedUntilFault(*state, {c.line});
    // An empty message marks an accepted line; its text and column are not looked at.
    if (*c.message == '\0') {
      EXPECT_FALSE(seen.ended) << seen.report.message;
      ASSERT_EQ(state->program.lines.size(), 1u);
    } else {
      expectFault(seen, c.message, c.text, c.column, 7);
      // In the report keywordLine is the text of the line as it was written, unlike the counter of
      // the same name in the reading state. It is checked apart from the fault's own text, which
      // may be shorter or empty.
      EXPECT_EQ(seen.report.keywordLine, c.line);
    }
  }
}

// The third line can use F only because an assignment is evaluated while the Keyword file is still
// being read.
TEST(KeywordLines, AssignmentIsStoredAndKnownAtOnce) {
  auto state = newState();
  feedLines(*state, {"x = 5", "F = 3", "$FACETS = F"});
  // The two assignments are stored; $FACETS acts at once on the settings and leaves no line.
  ASSERT_EQ(state->program.lines.size(), 2u);
  const run::StoredLine& line = state->program.lines[0];
  EXPECT_EQ(line.text, "X=5");
  EXPECT_EQ(line.fields.name, "X");
  EXPECT_EQ(line.fields.values, std::vector<std::string>{"5"});
  // Keyword number 0 marks an assignment.
  EXPECT_EQ(line.keyword, 0);
  // The lookup gives a pointer, null for an unknown name, so this must be an ASSERT before the
  // next line reads through it. The value is held as text.
  ASSERT_NE(expr::lookupVariable(state->vstack, "X"), nullptr);
  EXPECT_EQ(*expr::lookupVariable(state->vstack, "X"), "5");
  EXPECT_EQ(state->settings.facetCount, 3);
}

TEST(KeywordLines, AssignmentThatDoesNotEvaluate) {
  auto state = newState();
  state->reading.keywordLine = 2;
  auto seen = feedUntilFault(*state, {"X = Q"});
  // The fault shows the expression and not the whole line: text "Q", column 1. The counter went
  // from 2 to 3.
  expectFault(seen, "Unknown variable name: Q", "Q", 1, 3);
  // the line was stored before it was evaluated
  EXPECT_EQ(state->program.lines.size(), 1u);
}

// The stored text is built again from the parts: name in capitals, an equals sign even without
// values, then the values joined by commas with the blanks around them gone. Empty values in the
// middle stay and trailing ones go, so "3, ," is stored as "3". An abbreviation such as $LAB is
// not written out; the keyword number tells what it means.
TEST(KeywordLines, StoredForm) {
  struct Case {
    const char* line;
    const char* text;
    const char* name;
    std::vector<std::string> values;
    int keyword;
  } cases[] = {
      {"$rating = 3 , 2", "$RATING=3,2", "$RATING", {"3", "2"}, run::kRating},
      {"$n", "$N=", "$N", {}, run::kNext},
      {"score = $S1E2", "SCORE=$S1E2", "SCORE", {"$S1E2"}, 0},
      {"$LAB = 1,,Anne", "$LAB=1,,Anne", "$LAB", {"1", "", "Anne"}, run::kLabel},
      {"$p = \"a, b\", c", "$P=\"a, b\",c", "$P", {"\"a, b\"", "c"}, run::kPrint},
      // a value holding code 5 stays inside its line
      {"$T = \"a\x05z\"", "$T=\"a\x05z\"", "$T", {"\"a\x05z\""}, run::kText},
      // tabs outside quotes are blanks, inside they stay; an open quote runs on
      {"$p =\t\"a\tb\" ,\t\"c, d", "$P=\"a\tb\",\"c, d", "$P", {"\"a\tb\"", "\"c, d"},
       run::kPrint},
      // a name alone is the line with its quoted parts masked, in capitals
      {"$n\"x=y\"", "$N\"XXX\"=", "$N\"XXX\"", {}, run::kNext},
      {"$n \"a", "$N \"X\"=", "$N \"X\"", {}, run::kNext},
      {"$rating = 3, ,", "$RATING=3", "$RATING", {"3"}, run::kRating},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = newState();
    feedLine(*state, c.line);
    ASSERT_EQ(state->program.lines.size(), 1u);
    const run::StoredLine& line = state->program.lines[0];
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.fields.name, c.name);
    EXPECT_EQ(line.fields.values, c.values);
    EXPECT_EQ(line.keyword, c.keyword);
    // None of these lines opens a block, so the field keeps 0.
    EXPECT_EQ(line.blockAtBody, 0);
  }
}

TEST(KeywordLines, DuplicateOnceOnlyKeywordIsIgnoredWithNotice) {
  auto state = newState();
  state->reading.keywordLine = 12;
  feedLines(*state, {"$INPUT = first.dat", "$INPUT = second.dat"});
  EXPECT_EQ(state->settings.inputFileName, "first.dat");
  // The counter starts at 12, so the two lines are 13 and 14. The notice quotes the second as it
  // was written, and reading goes on without a fault.
  EXPECT_EQ(state->console.captured,
            "Duplicate keyword ignored in line: 14 keyword is: $INPUT = second.dat\n");
  // The seen keywords are one string with a place for each keyword number, counted from 1, hence
  // the minus one. A quote character marks a keyword as used; the search on the next line shows
  // that no earlier place was marked by mistake.
  EXPECT_EQ(state->settings.seenKeywords[run::kInput - 1], '"');
  EXPECT_EQ(state->settings.seenKeywords.find('"'), static_cast<size_t>(run::kInput - 1));

  // the command line comes first (line 0) and wins over the Keyword file
  auto fromCommandLine = newState();
  fromCommandLine->reading.lastKeywordLine = "";
  // This sets up by hand what processKeywordLine works from: the values stay in the fields, and
  // the name goes into keywordName. The split must come first, because it fills the name that is
  // cleared below.
  ASSERT_TRUE(keywords::splitLine("$INPUT=A.DAT", false, fromCommandLine->reading.fields));
  fromCommandLine->reading.keywordName = "$INPUT";
  fromCommandLine->reading.fields.name.clear();
  keywords::processKeywordLine(*fromCommandLine);
  feedLine(*fromCommandLine, "$IN = b.dat");
  EXPECT_EQ(fromCommandLine->settings.inputFileName, "A.DAT");
  EXPECT_EQ(fromCommandLine->console.captured,
            "Duplicate keyword ignored in line: 1 keyword is: $IN = b.dat\n");
}

TEST(KeywordLines, EveryOnceOnlyKeywordIsMarkedOnItsOwn) {
  auto state = newState();
  // The first use of each keyword must pass without a notice, which shows that marking one, such
  // as $OUTPUT, does not also mark another, such as $SPOUTPUT.
  feedLines(*state, {"$OUTPUT = o.txt", "$SPOUTPUT = s.txt", "$SPINPUT = i.txt",
                     "$LENGTH = 10", "$FACETS = 2", "$INPUT = d.txt"});
  EXPECT_EQ(state->console.captured, "");
  feedLines(*state, {"$O = x", "$SPO = x", "$SPI = x", "$LE = 3", "$FA = 4", "$IN = x"});
  EXPECT_EQ(state->settings.outputFileName, "o.txt");
  EXPECT_EQ(state->settings.specOutputFileName, "s.txt");
  EXPECT_EQ(state->settings.specInputFileName, "i.txt");
  EXPECT_EQ(state->settings.recordLength, 10);
  EXPECT_EQ(state->settings.facetCount, 2);
  EXPECT_EQ(state->settings.inputFileName, "d.txt");
  // $FACETS also puts a line into the held head lines. Just one may be there: the ignored
  // duplicate must have no side effect either.
  EXPECT_EQ(state->channels.heldHeadLines, std::vector<std::string>{"Facets = 2"});
  EXPECT_EQ(state->console.captured,
            "Duplicate keyword ignored in line: 7 keyword is: $O = x\n"
            "Duplicate keyword ignored in line: 8 keyword is: $SPO = x\n"
            "Duplicate keyword ignored in line: 9 keyword is: $SPI = x\n"
            "Duplicate keyword ignored in line: 10 keyword is: $LE = 3\n"
            "Duplicate keyword ignored in line: 11 keyword is: $FA = 4\n"
            "Duplicate keyword ignored in line: 12 keyword is: $IN = x\n");
}

}  // namespace
