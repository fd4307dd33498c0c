// Reading an earlier label specification file: what is copied, dropped,
// seeded as facets and elements, and the faults of its lines.
#include "keywords/label_spec_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "run/fault.h"
#include "run/run_state.h"
#include "formatting/element_table.h"
#include "tests/test_support.h"

namespace {

using Lines = std::vector<std::string>;
/// facet, number, label of one live element slot
using Element = std::tuple<int, int32_t, std::string>;
using Elements = std::vector<Element>;

struct Outcome {
  bool ended = false;  ///< a fault ended the read
  run::FaultReport report;
  bool fileOpen = false;  ///< the file was left open
};

class LabelSpecReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { state = newState(); }

  static std::unique_ptr<run::RunState> newState() {
    auto s = std::make_unique<run::RunState>();
    s->console.capture = true;
    s->elements->setCapacity(100);
    fmt::createElementArrays(*s);
    return s;
  }

  /// Writes `text` as the label file and reads it into `s`.
  Outcome read(run::RunState& s, const std::string& text) {
    std::string path = dir.file("old.lab");
    testing_support::writeFile(path, text);
    platform::LineReader file;
    file.open(path, false);
    Outcome out;
    try {
      keywords::readSpecInput(s, file);
    } catch (const run::RunStop& stop) {
      out.ended = stop.kind == run::RunStop::kFault;
      out.report = stop.report;
    }
    out.fileOpen = file.isOpen();
    return out;
  }
  Outcome read(const std::string& text) { return read(*state, text); }

  static Elements elements(const run::RunState& s) {
    Elements all;
    const fmt::ElementTable& table = *s.elements;
    for (int slot = 1; slot <= table.count(); ++slot) {
      if (table.facetOf(slot) < 1) continue;
      all.emplace_back(table.facetOf(slot), table.numberOf(slot),
                       fmt::readLabelText(s, table.recordOf(slot)));
    }
    return all;
  }

  testing_support::ScopedTempDir dir;
  std::unique_ptr<run::RunState> state;
};

/// A fault of the reader's own: the line is the shown text and the
/// keyword line, and neither variables nor a data line come with it.
void expectLineFault(const Outcome& out, const std::string& message, const std::string& line,
                     int64_t lineNumber) {
  ASSERT_TRUE(out.ended) << "no fault; expected: " << message;
  EXPECT_EQ(out.report.message, message);
  EXPECT_EQ(out.report.text, line);
  EXPECT_EQ(out.report.column, 0);
  EXPECT_EQ(out.report.lineNumber, lineNumber);
  EXPECT_EQ(out.report.keywordLine, line);
  EXPECT_TRUE(out.report.dataLine.empty());
  EXPECT_TRUE(out.report.variables.empty());
  // the line is shown once, after "in: "
  EXPECT_EQ(run::faultReportText(out.report).find("Last keyword line"), std::string::npos);
}

const char kExample[] =
    "Title = Judging plan\r\n"
    "Facets = 2\r\n"
    "Models = ?,?,R\r\n"
    "Labels =\r\n"
    "1,Judges\r\n"
    "1,Anne\r\n"
    "2,Bob\r\n"
    "*\r\n"
    "2,Items\r\n"
    "1,Item one\r\n"
    "*\r\n";

TEST_F(LabelSpecReaderTest, ReadsTheExampleFile) {
  state->reading.lastKeywordLine = "$SPINPUT = old.lab";
  Outcome out = read(kExample);
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_FALSE(out.fileOpen);
  // the model line is copied, so the new file keeps this model block
  EXPECT_EQ(state->channels.heldHeadLines,
            (Lines{"Title = Judging plan", "Facets = 2", "Models = ?,?,R"}));
  EXPECT_EQ(state->settings.facetCount, 2);
  EXPECT_EQ(state->settings.facetNames[1], "Judges");
  EXPECT_EQ(state->settings.facetNames[2], "Items");
  EXPECT_EQ(elements(*state), (Elements{{1, 1, "Anne"}, {1, 2, "Bob"}, {2, 1, "Item one"}}));
  EXPECT_EQ(state->reading.specInputLine, 11);
  // the element lines stood in for the keyword line only while they were read
  EXPECT_EQ(state->reading.lastKeywordLine, "$SPINPUT = old.lab");
  EXPECT_EQ(state->console.captured,
            "Number of facet - number of elements found:\n 1-1 1-2 2-1");
}

TEST_F(LabelSpecReaderTest, ElementFieldsAreTakenAsWritten) {
  // what a label file written earlier holds: "number=label,extra"; a label
  // that reads as an expression or a variable name stays text
  Outcome out = read(
      "Labels =\n"
      "1,Judges\n"
      "3=Carl,north,7\n"
      "4=A+B\n"
      "5=\n"
      "  6 = Dora  ; retired\n"
      "*\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_EQ(elements(*state),
            (Elements{{1, 3, "Carl"}, {1, 4, "A+B"}, {1, 5, ""}, {1, 6, "Dora"}}));
  EXPECT_EQ(fmt::readLabelExtra(*state, state->elements->recordOf(1)), ",north,7");
  EXPECT_EQ(state->elements->highestNumber(1), 6);
  EXPECT_TRUE(state->channels.heldHeadLines.empty());
}

TEST_F(LabelSpecReaderTest, FacetsKeywordWinsOverTheFacetsLine) {
  state->settings.facetCount = 3;
  // not copied, and not tested either: 0 would be refused
  Outcome out = read("Facets = 0\nTitle = x\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_EQ(state->settings.facetCount, 3);
  EXPECT_EQ(state->channels.heldHeadLines, Lines{"Title = x"});
}

TEST_F(LabelSpecReaderTest, OnlyTheFirstFacetsLineCounts) {
  Outcome out = read("Facets = 2\nfacets = 4\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_EQ(state->settings.facetCount, 2);
  EXPECT_EQ(state->channels.heldHeadLines, Lines{"Facets = 2"});
}

TEST_F(LabelSpecReaderTest, FacetCountFaults) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"Facets = 0", "Valid facet range is 1 thru 255.  You specified 0"},
      // any name beginning with F is a facet count line; yes reads as 0
      {"Footnote = yes", "Valid facet range is 1 thru 255.  You specified 0"},
      {"Facets = 256 ; too many", "Valid facet range is 1 thru 255.  You specified 256"},
      {"Facets = -3", "Valid facet range is 1 thru 255.  You specified-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto s = newState();
    // the comment and the blank line count as lines of the file
    Outcome out = read(*s, std::string("; Positive = 1\n\n") + c.line + "\nTitle = x\n");
    expectLineFault(out, c.message, c.line, 3);
    // copied before it is tested; nothing after it is read
    EXPECT_EQ(s->channels.heldHeadLines, Lines{c.line});
  }
}

TEST_F(LabelSpecReaderTest, FacetCountOutsideSixteenBitsIsTheConversionFault) {
  Outcome out = read("Facets = 40000\n");
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.report.message, "Integer not between 32767 and -32768");
  EXPECT_EQ(out.report.text, "40000");
}

TEST_F(LabelSpecReaderTest, CopiesOtherLinesAsRead) {
  Outcome out = read(
      "; Positive = 1\n"
      "Title = Judging plan ; second round\n"
      "\tScale = \"a\tb\"\n"
      "Models = ?,?,R\n"
      "?,B,R\n"
      "*\n"
      "Models =\n"
      "Noncenter = 1\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  // comment lines are skipped, trailing comments kept, tabs outside quotes
  // turned into blanks; model blocks and lines without a name outside the
  // labels are copied
  EXPECT_EQ(state->channels.heldHeadLines,
            (Lines{"Title = Judging plan ; second round", " Scale = \"a\tb\"", "Models = ?,?,R",
                   "?,B,R", "*", "Models =", "Noncenter = 1"}));
  EXPECT_EQ(state->reading.specInputLine, 8);
}

TEST_F(LabelSpecReaderTest, DataLineWithAValueIsDroppedAndReadingGoesOn) {
  Outcome out = read(
      "Data file = ratings.txt\n"
      "Data = ratings.txt\n"
      "Title = x\n"
      "Data =\n"
      "Title = after\n"
      "1,2,3\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_FALSE(out.fileOpen);
  EXPECT_EQ(state->channels.heldHeadLines, Lines{"Title = x"});
  EXPECT_EQ(state->reading.specInputLine, 4);  // nothing after "Data =" is read
}

TEST_F(LabelSpecReaderTest, FacetLabelFromTheKeywordFileHasPriority) {
  struct Case {
    const char* before;  // facetNames[1] set by $FL
    const char* heading;
    const char* label;
  } cases[] = {
      {"", "1,Judges", "Judges"},
      {"", "1,Judges,A,B", "Judges,A,B"},
      {"Raters", "1,Judges", "Raters"},
      {"Raters", "1,Judges,A", "Raters,A"},
      {"Raters, 1994", "1,Judges,A", "Raters, 1994"},
      {"", "1", ""},
      {"", "1,,A", ",A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    auto s = newState();
    s->settings.facetNames[1] = c.before;
    Outcome out = read(*s, std::string("Labels =\n") + c.heading + "\n*\n");
    ASSERT_FALSE(out.ended) << out.report.message;
    EXPECT_EQ(s->settings.facetNames[1], c.label);
    EXPECT_TRUE(elements(*s).empty());
  }
}

TEST_F(LabelSpecReaderTest, HeadingsAndStarLines) {
  Outcome out = read(
      "Labels =\n"
      "*\n"
      "-2,Items\n"  // facet 2: the sign is dropped
      "1,Item one\n"
      "*\n"
      "*\n"
      "1,Judges\n"  // a heading followed directly by "*": no elements
      "*\n"
      "3.4,Days\n"  // rounded to facet 3
      "1,Monday\n");  // the last line, without a closing "*"
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_EQ(state->settings.facetNames[1], "Judges");
  EXPECT_EQ(state->settings.facetNames[2], "Items");
  EXPECT_EQ(state->settings.facetNames[3], "Days");
  EXPECT_EQ(elements(*state), (Elements{{2, 1, "Item one"}, {3, 1, "Monday"}}));
  EXPECT_EQ(state->elements->elementsOfFacet(1), 0);
  EXPECT_TRUE(state->channels.heldHeadLines.empty());
}

TEST_F(LabelSpecReaderTest, NamedLineEndsTheLabelsSection) {
  Outcome out = read(
      "Labels =\n"
      "1,Judges\n"
      "1,Anne\n"
      "Title = x\n"
      "2,Bob\n"     // outside the labels again: copied
      "Labels =\n"  // a second section
      "1,Raters\n"
      "2,Carl\n"
      "Models = ?,R\n");
  ASSERT_FALSE(out.ended) << out.report.message;
  EXPECT_EQ(state->channels.heldHeadLines, (Lines{"Title = x", "2,Bob", "Models = ?,R"}));
  EXPECT_EQ(elements(*state), (Elements{{1, 1, "Anne"}, {1, 2, "Carl"}}));
  EXPECT_EQ(state->settings.facetNames[1], "Judges");
}

TEST_F(LabelSpecReaderTest, LastLineIsHandledWithoutLineEnd) {
  struct Case {
    const char* text;
    Elements elements;
    Lines copied;
  } cases[] = {
      {"Labels =\n1,Judges\n1,Anne", {{1, 1, "Anne"}}, {}},
      {"Labels =\n1,Judges\n1,Anne\nTitle = x", {{1, 1, "Anne"}}, {"Title = x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = newState();
    Outcome out = read(*s, c.text);
    ASSERT_FALSE(out.ended) << out.report.message;
    EXPECT_EQ(elements(*s), c.elements);
    EXPECT_EQ(s->channels.heldHeadLines, c.copied);
  }
}

TEST_F(LabelSpecReaderTest, HeadingOutsideTheFacetRange) {
  struct Case {
    const char* heading;
    const char* message;
  } cases[] = {
      {"256,Big", "Facet number outside range 1 thru 255:256"},
      {"-300,Big ; note", "Facet number outside range 1 thru 255:-300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    auto s = newState();
    Outcome out = read(*s, std::string("Labels =\n") + c.heading + "\n1,Anne\n");
    expectLineFault(out, c.message, c.heading, 2);
    EXPECT_EQ(s->elements->count(), 0);
  }
}

TEST_F(LabelSpecReaderTest, HeadingOfFacetZeroNamesSlotZeroOnly) {
  const char* headings[] = {"0,Odd", "-0,Odd", "\"0\",Odd"};
  for (const char* heading : headings) {
    SCOPED_TRACE(heading);
    auto s = newState();
    Outcome out = read(*s, std::string("Labels =\n") + heading + "\n*\n1,Judges\n1,Anne\n");
    ASSERT_FALSE(out.ended) << out.report.message;
    EXPECT_EQ(s->settings.facetNames[0], "Odd");
    EXPECT_EQ(elements(*s), (Elements{{1, 1, "Anne"}}));

    // an element line under it is refused there, as any facet below 1
    s = newState();
    out = read(*s, std::string("Labels =\n") + heading + "\n1,Anne\n");
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.report.message, "Facet number outside range 1 thru 255:0");
    EXPECT_EQ(out.report.text, "1,Anne");
    EXPECT_EQ(out.report.lineNumber, 3);
    EXPECT_EQ(s->elements->count(), 0);
  }
}

TEST_F(LabelSpecReaderTest, ElementFaultShowsTheLineAndItsNumber) {
  state->reading.lastKeywordLine = "$SPINPUT = old.lab";
  Outcome out = read("Labels =\n1,Judges\n1,Anne\n-5,Bob\n");
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.report.message, "Invalid element ordinal number: -5 from \"-5\"");
  EXPECT_EQ(out.report.text, "-5,Bob");
  EXPECT_EQ(out.report.keywordLine, "-5,Bob");
  EXPECT_EQ(out.report.lineNumber, 4);
}

TEST_F(LabelSpecReaderTest, MoreThan255ValuesInOneLine) {
  std::string line = "1";
  for (int i = 2; i <= 256; ++i) line += "," + std::to_string(i);
  Outcome out = read("Labels =\n1,Judges\n" + line + "\n");
  expectLineFault(out, "More than 255 values in one line", line, 3);
}

}  // namespace
