// The run layer ends the run on a stopped evaluation and on an integer out
// of range, with the stop's report byte for byte: only what the stop names,
// no variables, keyword line or data line beside it.
#include "run/run_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "run/fault.h"
#include "run/run_state.h"

namespace {

/// A run in the middle of its work: variables, a keyword line and a data
/// line that a fault report would show.
std::unique_ptr<run::RunState> busyRun() {
  auto state = std::make_unique<run::RunState>();
  state->console.capture = true;
  expr::assignVariable(state->vstack, "A", "5");
  expr::assignVariable(state->vstack, "BIG", "40000");
  state->reading.lastKeywordLine = "X = $I(BIG)";
  state->pass.lastDataLine = "1,\"open,2";
  state->pass.linesRead = 6;
  return state;
}

/// The report the action ends the run with, or "no stop".
std::string reportOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const run::RunStop& stop) {
    EXPECT_EQ(run::RunStop::kFault, stop.kind);
    return run::faultReportText(stop.report);
  }
  return "no stop";
}

TEST(RunSupport, IntegerConversionsStopOutsideTheRangeBeforeRounding) {
  auto state = busyRun();
  const struct {
    bool wide;
    const char* text;
    const char* report;
  } cases[] = {
      {false, "32767.4", "\nInteger not between 32767 and -32768\nin: 32767.4\n"},
      {false, "-32768.1", "\nInteger not between 32767 and -32768\nin: -32768.1\n"},
      {false, "1E99", "\nInteger not between 32767 and -32768\nin: 1E99\n"},
      {true, "2147483647.5",
       "\nInteger not between 2147483647 and -2147483648\nin: 2147483647.5\n"},
      {true, "-1E10", "\nInteger not between 2147483647 and -2147483648\nin: -1E10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.report, reportOf([&] {
                if (c.wide) {
                  run::toInteger32(c.text);
                } else {
                  run::toInteger16(c.text);
                }
              }));
  }
  EXPECT_EQ(32767, run::toInteger16("32766.6"));
  EXPECT_EQ(-3, run::toInteger16("-2.5"));
  EXPECT_EQ(-2147483647 - 1, run::toInteger32("-2147483648"));
  EXPECT_EQ(100000, run::toInteger32("1E5"));
}

// Every evaluation wrapper raises the stop, also where its caller would
// take a failure and go on; a failure is handed back as before.
TEST(RunSupport, EvaluationWrappersEndTheRunOnAStop) {
  const char* const range = "\nInteger not between 32767 and -32768\nin: 40000\n";
  const char* const field = "\nQuote not closed in field 2  (in line 6)\n  v\n1,\"open,2\n";
  const struct {
    const char* name;
    std::function<void(run::RunState&)> evaluate;
    const char* report;
  } cases[] = {
      {"in run", [](run::RunState& s) { std::string v; run::evaluateInRun(s, "$C(BIG)", v); },
       range},
      {"view",
       [](run::RunState& s) {
         std::string_view v;
         run::evaluateViewInRun(s, "A + $S(BIG)W1", v);
       },
       range},
      {"without record",
       [](run::RunState& s) { std::string v; run::evaluateWithoutRecord(s, "$T(BIG)", v); },
       range},
      {"wrapped",
       [](run::RunState& s) { std::string v; run::evaluateWrappedInRun(s, 'U', "$C(2)", v); },
       field},
      {"wrapped view",
       [](run::RunState& s) {
         std::string_view v;
         run::evaluateWrappedViewInRun(s, 'I', "$C(3)", v);
       },
       field},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = busyRun();
    // Twice: the second time from the plan the first one made.
    EXPECT_EQ(c.report, reportOf([&] { c.evaluate(*state); }));
    EXPECT_EQ(c.report, reportOf([&] { c.evaluate(*state); }));
  }

  auto state = busyRun();
  std::string value;
  EXPECT_FALSE(run::evaluateInRun(*state, "A/0", value));
  EXPECT_EQ("Division by zero: A/0", state->evaluation.faultMessage);
  EXPECT_EQ(2, state->evaluation.faultColumn);
  state->pass.lastDataLine = "1,2";
  EXPECT_TRUE(run::evaluateInRun(*state, "$C(1) + \"x\"", value));
  EXPECT_EQ("\"1x\"", value);
  EXPECT_EQ("", state->evaluation.faultMessage);
}

// A file name a setup keyword takes from a command-line word gets the
// letters as typed where it stands in the word's values; one computed, and
// one from a Keyword file line, keeps its own.
TEST(RunSupport, FileNamesOfCommandLineWordsKeepTheirLetters) {
  struct Case {
    const char* typedWord;  // "" for a Keyword file line
    const char* name;       // as the keyword took it
    bool typed;
    const char* letters;
  } cases[] = {
      {"$output=results.txt", "RESULTS.TXT", true, "results.txt"},
      {"$OUT=\"my out.txt\"", "MY OUT.TXT", true, "my out.txt"},
      {"$Output=O", "O", true, "O"},  // found in the values, not in the keyword
      {"$output=o", "O", true, "o"},
      {"$output=Out/r.txt,more", "OUT/R.TXT", true, "Out/r.txt"},
      {"$output=2000-01", "1999", true, "1999"},  // computed
      {"", "RESULTS.TXT", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedWord);
    run::RunState state;
    state.reading.typedWord = c.typedWord;
    const run::NameOrigin origin = run::originOfName(state, c.name);
    EXPECT_EQ(origin.typed, c.typed);
    EXPECT_EQ(origin.letters, c.letters);
  }
}

// $N and $I of a data field that is no plain number work it out as an
// expression and say so once a run, on every evaluator path (the plan of a
// text evaluated again leaves it to the text algorithm until the notice is
// given); plain numbers, literals of the Keyword file alone, failed
// evaluations and evaluations outside a pass over the data say nothing.
TEST(RunSupport, AFieldReadAsAnExpressionIsNamedOnceARun) {
  const struct {
    const char* text;
    const char* record;
    const char* value;
    const char* notice;  ///< nullptr: none
  } cases[] = {
      {"$I($C(1))", "12-3,4", "9", "Data field read as an expression: 12-3 gave 9 (line 6)"},
      {"$N($C(1))", " 3 * 4 ,x", "12", "Data field read as an expression: 3 * 4 gave 12 (line 6)"},
      {"$I($C(1))", "(4),x", "4", "Data field read as an expression: (4) gave 4 (line 6)"},
      {"$N($C(2))", "x,A", "5", "Data field read as an expression: A gave 5 (line 6)"},
      {"1 + $I(V)", "", "5", "Data field read as an expression: 1+3 gave 4 (line 6)"},
      {"$I($C(1))", " 12 ,4", "12", nullptr},
      {"$I($C(1))", "-2.5,4", "-3", nullptr},
      {"$N($C(1))", "\t.5\t,4", ".5", nullptr},
      {"$N(\"2+3\")", "12-3", "5", nullptr},
      {"$N($C(2)) + \"x\"", "1,2-1", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" on ") + c.record);
    for (bool fast : {false, true}) {
      auto state = busyRun();
      state->evalCache->fastEvaluation = fast;
      expr::assignVariable(state->vstack, "V", "\"1+3\"");
      state->pass.lastDataLine = c.record;
      std::string value;
      EXPECT_EQ(c.value != nullptr, run::evaluateInRun(*state, c.text, value));  // not yet armed
      EXPECT_EQ("", state->console.captured);
      run::beginDataPass(*state);
      for (int i = 0; i < 3; ++i) {  // the second time on, from a plan
        EXPECT_EQ(c.value != nullptr, run::evaluateInRun(*state, c.text, value));
        if (c.value != nullptr) {
          EXPECT_EQ(c.value, value);
        }
      }
      EXPECT_EQ(c.notice == nullptr ? "" : "\n" + std::string(c.notice) + "\n",
                state->console.captured);
      run::beginDataPass(*state);  // the next pass: given already
      run::evaluateInRun(*state, c.text, value);
      EXPECT_EQ(c.notice == nullptr ? "" : "\n" + std::string(c.notice) + "\n",
                state->console.captured);
    }
  }
}

// While a $LABEL line's element number is evaluated, the notice names the
// $LABEL line that keeps the field as a label.
TEST(RunSupport, TheNoticeOfAnElementNumberGivesTheLabelLine) {
  auto state = busyRun();
  state->pass.lastDataLine = "2019-04,3";
  run::Fields fields;
  fields.name = "$LABEL";
  fields.values = {"F", "$C(1)"};
  state->evaluation.labelNumberOf = &fields;
  run::beginDataPass(*state);
  std::string value;
  EXPECT_TRUE(run::evaluateWrappedInRun(*state, 'I', "$C(1)", value));
  EXPECT_EQ("2015", value);
  EXPECT_EQ(
      "\nData field read as an expression: 2019-04 gave 2015 (line 6); to keep it as a name, "
      "give it as a label: $LABEL = F, , $C(1)\n",
      state->console.captured);
}

}  // namespace
