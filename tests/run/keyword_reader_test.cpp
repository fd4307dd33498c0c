// Reading meaningful Keyword file lines: comments, quotes, tabs, counting.
#include "run/keyword_reader.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

// Reads whole keyword files through readKeywordLine and checks both forms of a line that it hands
// back. readAll collects one entry for each call, with the raw text, the cleaned text and the line
// counter at that moment. An empty cleaned text means the end of the file and is kept as the last
// entry, so one meaningful line gives two entries.
struct Line {
  std::string raw, cleaned;
  int64_t counter;
};

std::vector<Line> readAll(const std::string& bytes) {
  ScopedTempDir dir;
  writeFile(dir.file("k"), bytes);
  platform::LineReader file;
  file.open(dir.file("k"), false);
  std::vector<Line> lines;
  // The same counter goes into each call and is never reset, so lines skipped inside a call add to
  // it.
  int64_t counter = 0;
  for (;;) {
    Line l;
    run::readKeywordLine(file, l.raw, l.cleaned, counter);
    l.counter = counter;
    lines.push_back(l);
    if (l.cleaned.empty()) break;
  }
  return lines;
}

TEST(KeywordReader, CommentsQuotesAndTabs) {
  struct Case {
    const char* name;
    std::string line;
    std::string raw, cleaned;
  };
  // The raw form already has blanks for tabs outside quotes but keeps the comment and the outer
  // blanks; the cleaned form loses both.
  const Case cases[] = {
      {"quoted semicolon stays, comment goes", "X = \"a;b\" ; note", "X = \"a;b\" ; note",
       "X = \"a;b\""},
      {"tab outside quotes becomes a blank", "X\t=\t1", "X = 1", "X = 1"},
      {"tab inside quotes stays", "X = \"a\tb\"\t", "X = \"a\tb\" ", "X = \"a\tb\""},
      {"unpaired quote protects nothing", "X = \"abc ; c", "X = \"abc ; c", "X = \"abc"},
      {"blanks trimmed", "   $AGAIN   ", "   $AGAIN   ", "$AGAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> lines = readAll(c.line + "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].raw, c.raw);
    EXPECT_EQ(lines[0].cleaned, c.cleaned);
  }
}

TEST(KeywordReader, SkippedLinesAreCounted) {
  std::vector<Line> lines = readAll("; one\n\n  ; three\n\t\nX = 1\n; six\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].cleaned, "X = 1");
  EXPECT_EQ(lines[0].counter, 5);
  EXPECT_EQ(lines[1].cleaned, "");
  EXPECT_EQ(lines[1].counter, 6);

  std::vector<Line> only = readAll("; a\n\n; c\n");
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].counter, 3);
}

TEST(KeywordReader, ByteOrderMarkAtTheStartIsNoPartOfTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<Line> lines = readAll(mark + "$INPUT = d.dat\r\n" + mark + "X = 1\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].raw, "$INPUT = d.dat");
  EXPECT_EQ(lines[0].counter, 1);
  EXPECT_EQ(lines[1].cleaned, mark + "X = 1");  // only the file's very start is looked at

  std::vector<Line> comment = readAll(mark + "; a comment\nX = 1\n");
  ASSERT_EQ(comment.size(), 2u);
  EXPECT_EQ(comment[0].cleaned, "X = 1");
  EXPECT_EQ(comment[0].counter, 2);
}

}  // namespace
