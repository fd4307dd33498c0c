// The console's two streams: what each kind of text is, counted and left out.
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, DiagnosticsStandApartAndInOrder) {
  struct Case {
    bool quiet;
    const char* both;         // as a terminal shows both streams
    const char* diagnostics;  // standard error alone
    int warnings;
    int notices;
  };
  const Case cases[] = {
      {false, " 1-1\nA warning\n 1-2\nA notice\nLast\n", "\nA warning\nA notice\n", 1, 1},
      // quiet: the transcript is left out, the diagnostics are not
      {true, "\nA warning\nA notice\n", "\nA warning\nA notice\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quiet ? "quiet" : "transcript");
    platform::Console con;
    con.capture = true;
    con.quiet = c.quiet;
    con.print(" 1-1");
    EXPECT_EQ(con.atLineStart, c.quiet);  // a transcript left out opens no line
    con.warning("A warning");  // its empty line closes the open line
    con.print(" 1-2");
    con.printEmptyLine();
    con.noticeLine("A notice");
    con.printLine("Last");
    EXPECT_EQ(con.captured, c.both);
    EXPECT_EQ(con.capturedDiagnostics, c.diagnostics);
    EXPECT_EQ(con.warnings, c.warnings);
    EXPECT_EQ(con.notices, c.notices);
    EXPECT_FALSE(con.writeFailed);
  }
}

TEST(Console, PromptAndReportAreDiagnosticsUncounted) {
  platform::Console con;
  con.capture = true;
  con.printDiagnosticLine("");
  con.printDiagnostic("Keyword file name:");
  EXPECT_FALSE(con.atLineStart);
  con.printDiagnosticLine("Keyword file not found, please re-enter:");
  EXPECT_EQ(con.capturedDiagnostics, "\nKeyword file name:Keyword file not found, please re-enter:\n");
  EXPECT_EQ(con.warnings + con.notices, 0);
}

}  // namespace
