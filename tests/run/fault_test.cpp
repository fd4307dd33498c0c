// The fault report's layout, byte for byte.
#include "run/fault.h"

#include <gtest/gtest.h>

namespace {

using run::FaultReport;

// Fills in fault reports by hand and compares the whole text from faultReportText, then checks the
// exit status of thrown stops. The text has a fixed order: variables, the message with its line
// number, the marker and the text it points into, the last keyword line, the last data line. Parts
// with nothing to show are left out.
TEST(FaultReport, FullLayoutWithVariablesMarkerAndLastLines) {
  FaultReport r;
  r.variables = {{"A", "1"}, {"NAME", "\"Smith\""}};
  r.keywordLine = "X = A + $C(";
  r.dataLine = "12 3 4";
  r.message = "Unmatched (: A + $C(";
  // Columns count from 1, so 9 puts eight blanks before the v. The text has only seven characters:
  // the marker is not held back to its end.
  r.column = 9;
  r.text = "A + $C(";
  r.lineNumber = 7;
  EXPECT_EQ(run::faultReportText(r),
            "\n"
            "Current variable assignments:\n"
            "A = 1\n"
            "NAME = \"Smith\"\n"
            "\n"
            "Unmatched (: A + $C(  (in line 7)\n"
            "        v\n"
            "A + $C(\n"
            "Last keyword line: X = A + $C(\n"
            "   Last data line: 12 3 4\n");
}

TEST(FaultReport, EdgeLayouts) {
  struct Case {
    const char* name;
    FaultReport report;
    const char* expected;
  };
  // The variables stay empty here, so the expected texts begin with the blank line and the
  // message.
  auto make = [](std::string message, std::string text, int column, int64_t line,
                 std::string keyword, std::string data) {
    FaultReport r;
    r.message = std::move(message);
    r.text = std::move(text);
    r.column = column;
    r.lineNumber = line;
    r.keywordLine = std::move(keyword);
    r.dataLine = std::move(data);
    return r;
  };
  // Column 0 replaces the marker by "in:" before the text. An empty text drops both, even with
  // column 4.
  const Case cases[] = {
      {"empty store, no line number", make("No format keywords", "", 0, 0, "", ""),
       "\nNo format keywords\n"},
      {"column 1 puts v alone", make("M", "1X", 1, 3, "", ""), "\nM  (in line 3)\nv\n1X\n"},
      {"no column gives in:", make("M", "abc", 0, 0, "", ""), "\nM\nin: abc\n"},
      {"text equal to keyword line is not repeated", make("M", "K", 0, 0, "K", "D"),
       "\nM\nin: K\n   Last data line: D\n"},
      {"text equal to data line is not repeated", make("M", "D", 0, 0, "K", "D"),
       "\nM\nin: D\nLast keyword line: K\n"},
      {"empty text still shows last lines", make("M", "", 4, 2, "K", "D"),
       "\nM  (in line 2)\nLast keyword line: K\n   Last data line: D\n"},
      {"negative line number shows none", make("M", "", 0, -1, "", ""), "\nM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run::faultReportText(c.report), c.expected);
  }
}

TEST(FaultReport, StopsCarryTheirExitStatus) {
  try {
    run::reportBreak();
  } catch (const run::RunStop& stop) {
    EXPECT_EQ(run::exitStatusFor(stop), 130);
  }
  try {
    FaultReport r;
    r.message = "x";
    run::reportFault(r);
  } catch (const run::RunStop& stop) {
    // A fault maps to status 1 and a break to 130, so whoever starts the program can tell them
    // apart.
    EXPECT_EQ(stop.kind, run::RunStop::kFault);
    EXPECT_EQ(run::exitStatusFor(stop), 1);
  }
}

}  // namespace
