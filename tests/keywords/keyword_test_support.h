// Helpers for the keyword tests: feeding lines as the driver does, and
// catching the fault that ends a run.
#ifndef KORVANT_TESTS_KEYWORDS_KEYWORD_TEST_SUPPORT_H_
#define KORVANT_TESTS_KEYWORDS_KEYWORD_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "run/fault.h"
#include "run/run_state.h"
#include "keywords/keyword_lines.h"
#include "keywords/line_split.h"

namespace keywords_test {

/// A fresh run state whose console output is kept for the test.
inline std::unique_ptr<run::RunState> newState() {
  auto state = std::make_unique<run::RunState>();
  state->console.capture = true;
  return state;
}

/// Hands one Keyword file line to processKeywordLine the way the reading
/// loop does: next line number, the raw line, split in plain mode, the
/// name in capitals as the current keyword name, slot 0 emptied.
inline void feedLine(run::RunState& state, const std::string& line) {
  ++state.reading.keywordLine;
  state.reading.lastKeywordLine = line;
  ASSERT_TRUE(keywords::splitLine(line, false, state.reading.fields)) << line;
  keywords::processSplitLine(state);
}

inline void feedLines(run::RunState& state, std::initializer_list<const char*> lines) {
  for (const char* line : lines) feedLine(state, line);
}

/// The fault a set of lines ends with. `ended` is false when none came.
struct FaultSeen {
  bool ended = false;
  run::FaultReport report;
};

inline FaultSeen feedUntilFault(run::RunState& state,
                                std::initializer_list<const char*> lines) {
  FaultSeen seen;
  try {
    for (const char* line : lines) feedLine(state, line);
  } catch (const run::RunStop& stop) {
    seen.ended = stop.kind == run::RunStop::kFault;
    seen.report = stop.report;
  }
  return seen;
}

/// Checks the four fault items a report shows.
inline void expectFault(const FaultSeen& seen, const std::string& message,
                        const std::string& text, int column, int64_t lineNumber) {
  ASSERT_TRUE(seen.ended) << "no fault; expected: " << message;
  EXPECT_EQ(seen.report.message, message);
  EXPECT_EQ(seen.report.text, text);
  EXPECT_EQ(seen.report.column, column);
  EXPECT_EQ(seen.report.lineNumber, lineNumber);
}

}  // namespace keywords_test

#endif  // KORVANT_TESTS_KEYWORDS_KEYWORD_TEST_SUPPORT_H_
