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

}  // namespace
