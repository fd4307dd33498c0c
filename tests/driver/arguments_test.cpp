// Options, the joining of arguments into a command line, quoted file names.
#include "driver/arguments.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

// Each case hands its words straight to `driver::parseArguments`, with no program name in front,
// and compares the resulting `Invocation` field by field. An empty word list counts as a run, not
// as a request for help.
TEST(Arguments, OptionsAndRefusals) {
  struct Case {
    Words args;
    driver::Invocation::Kind kind;
    // Compared for refused cases too: `--check` alone is refused yet still reports true, so the
    // flag has to be set before the refusal is returned.
    bool checkOnly;
    Words words;
    // The whole message, compared exactly; empty when the words are accepted, so a stray message
    // on a good run fails as well.
    const char* refusal;
  };
  using K = driver::Invocation;
  const Case cases[] = {
      {{"--help"}, K::kHelp, false, {}, ""},
      {{"-h"}, K::kHelp, false, {}, ""},
      {{"--version"}, K::kVersion, false, {}, ""},
      {{}, K::kRun, false, {}, ""},
      {{"k.key", "out.txt", "$SE=,"}, K::kRun, false, {"k.key", "out.txt", "$SE=,"}, ""},
      {{"-V"}, K::kRefused, false, {}, "korvant: unknown option: -V (try --help)"},
      {{"--usage"}, K::kRefused, false, {}, "korvant: unknown option: --usage (try --help)"},
      {{"--"}, K::kRefused, false, {}, "korvant: unknown option: -- (try --help)"},
      {{"-"}, K::kRefused, false, {}, "korvant: unknown option: - (try --help)"},
      // beside other words the three options are unknown ones too
      {{"k.key", "--help"}, K::kRefused, false, {}, "korvant: unknown option: --help (try --help)"},
      {{"--version", "k.key"}, K::kRefused, false, {},
       "korvant: unknown option: --version (try --help)"},
      // a word with "=" is a keyword line even when it begins with "-"
      {{"k.key", "-X=1"}, K::kRun, false, {"k.key", "-X=1"}, ""},
      {{"./-name.key"}, K::kRun, false, {"./-name.key"}, ""},
      {{"--check", "k.key", "X=1"}, K::kRun, true, {"k.key", "X=1"}, ""},
      {{"k.key", "--check"}, K::kRun, true, {"k.key"}, ""},
      {{"--check"}, K::kRefused, true, {},
       "korvant: --check needs a Keyword file name (try --help)"},
      {{"--check", "$INPUT=d.txt"}, K::kRefused, true, {},
       "korvant: --check needs a Keyword file name (try --help)"},
      {{"--check", "k.key", "-x"}, K::kRefused, true, {},
       "korvant: unknown option: -x (try --help)"},
      {{"--summary"}, K::kRefused, false, {},
       "korvant: --summary needs a file name, or - for standard output (try --help)"},
      {{"k.key", "--summary="}, K::kRefused, false, {},
       "korvant: --summary needs a file name, or - for standard output (try --help)"},
      // -q is also refused beside --help
      {{"-q", "--help"}, K::kRefused, false, {}, "korvant: unknown option: --help (try --help)"},
  };
  for (const Case& c : cases) {
    // Brackets mark where each word begins and ends, so a failure on `-q --help` is shown as
    // [-q][--help], two words and not one with a blank.
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    driver::Invocation run = driver::parseArguments(c.args);
    EXPECT_EQ(run.kind, c.kind);
    EXPECT_EQ(run.checkOnly, c.checkOnly);
    EXPECT_EQ(run.refusal, c.refusal);
    // Only a run has its words compared. In the refused case `k.key --help` a word precedes the
    // bad option, and whatever the parser has kept of it by then is left open.
    if (c.kind == K::kRun) {
      EXPECT_EQ(run.words, c.words);
    }
  }
}

TEST(Arguments, QuietAndSummaryStandAnywhere) {
  struct Case {
    Words args;
    bool checkOnly;
    bool quiet;
    // Empty when no summary is asked for; "-" is kept as written, not turned into a file name.
    const char* summary;
    Words words;
  };
  const Case cases[] = {
      {{"-q", "k.key"}, false, true, "", {"k.key"}},
      {{"k.key", "--quiet", "out.txt"}, false, true, "", {"k.key", "out.txt"}},
      {{"--check", "-q", "k.key"}, true, true, "", {"k.key"}},
      {{"--summary", "s.json", "k.key"}, false, false, "s.json", {"k.key"}},
      {{"k.key", "--summary=s.json", "X=1"}, false, false, "s.json", {"k.key", "X=1"}},
      // the summary on standard output leaves no room for the transcript
      {{"--summary", "-", "k.key"}, false, true, "-", {"k.key"}},
      // the word after --summary is its file, even one that looks like an option
      {{"--summary", "-q", "k.key"}, false, false, "-q", {"k.key"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    driver::Invocation run = driver::parseArguments(c.args);
    // Every case here is accepted, so the kind is fixed instead of being a column of the table.
    EXPECT_EQ(run.kind, driver::Invocation::kRun);
    EXPECT_EQ(run.checkOnly, c.checkOnly);
    EXPECT_EQ(run.quiet, c.quiet);
    EXPECT_EQ(run.summaryFile, c.summary);
    EXPECT_EQ(run.words, c.words);
  }
}

// Quotes go round the smallest piece that holds a blank, not round the whole word. `$LABEL=1, Anne
// Smith ,x` is cut after the "=" and at the commas, each piece loses its outer blanks, and only
// `Anne Smith` is quoted. A semicolon does not cut, so `a;b c` is quoted whole.
TEST(Arguments, WordsWithBlanksStayOneWord) {
  struct Case {
    Words words;
    // The expected command line, with one blank between words; an empty first word still gets its
    // blank, hence " k.key".
    const char* tail;
  };
  const Case cases[] = {
      {{"k.key", "$INPUT=d.txt"}, "k.key $INPUT=d.txt"},
      {{"My Data/ESSAYS.KEY"}, "\"My Data/ESSAYS.KEY\""},
      {{"k.key", "$OUTPUT=my out.txt"}, "k.key $OUTPUT=\"my out.txt\""},
      {{"$SE= "}, "$SE="},  // a value of blanks only is empty, as in a Keyword file
      {{"$LABEL=1, Anne Smith ,x"}, "$LABEL=1,\"Anne Smith\",x"},
      {{"$OUTPUT = my out.txt"}, "$OUTPUT=\"my out.txt\""},
      {{"T=a;b c"}, "T=\"a;b c\""},
      // a word that already holds a double quote is left as written
      {{"$SE=\" \""}, "$SE=\" \""},
      {{"a\"b c"}, "a\"b c"},
      {{"", "k.key"}, " k.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(driver::joinArguments(c.words), c.tail);
  }
}

// Quotes are removed only as a pair, one at each end of the word.
TEST(Arguments, QuotedFileNameWord) {
  EXPECT_EQ(driver::unquotedFileName("\"MY KW.TXT\""), "MY KW.TXT");
  EXPECT_EQ(driver::unquotedFileName("K.KEY"), "K.KEY");
  EXPECT_EQ(driver::unquotedFileName("\"\""), "");
  // A lone quote is both first and last character but no pair, so it stays; the length must be
  // checked before two characters are cut off.
  EXPECT_EQ(driver::unquotedFileName("\""), "\"");
  // Ends with a quote but does not begin with one, so nothing is removed.
  EXPECT_EQ(driver::unquotedFileName("A\"B\""), "A\"B\"");
}

}  // namespace
