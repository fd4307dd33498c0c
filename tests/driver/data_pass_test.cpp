// One pass of the format program over the $Input file.
#include "driver/data_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keywords/keyword_test_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

// What the progress calls saw: "open", then per group its count, the lines
// read so far and the line in hand once the next group has been read.
struct Seen {
  std::vector<std::string> calls;
};

driver::PassProgress watch(const run::RunState& state, Seen& seen) {
  driver::PassProgress progress;
  progress.opened = [&state, &seen] {
    seen.calls.push_back("open " + std::to_string(state.pass.linesRead));
  };
  progress.advanced = [&state, &seen] {
    seen.calls.push_back(std::to_string(state.pass.groupsRead) + ":" +
                         std::to_string(state.pass.linesRead) + ":" + state.pass.lastDataLine);
  };
  return progress;
}

TEST(DataPass, RunsTheProgramOnEachLineGroup) {
  // "$N" reads a second line into each group: groups of two lines
  const struct Case {
    const char* name;
    const char* data;
    bool ran;
    std::vector<std::string> calls;
  } cases[] = {
      {"two groups", "a\nb\nc\nd\n", true, {"open 0", "1:3:c", "2:4:"}},
      {"blank lines between groups are skipped", "a\nb\n\n  \nc\nd\n", true,
       {"open 0", "1:5:c", "2:6:"}},
      {"empty file", "", false, {"open 0"}},
      {"blank lines only", "\n \n   \n", false, {"open 0"}},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("IN.DAT"), c.data);
    auto state = keywords_test::newState();
    keywords_test::feedLine(*state, "$N");
    state->settings.inputFileName = dir.file("IN.DAT");
    Seen seen;
    EXPECT_EQ(driver::runDataPass(*state, watch(*state, seen)), c.ran);
    EXPECT_EQ(seen.calls, c.calls);
    EXPECT_TRUE(state->pass.inputAtEnd);
  }
}

TEST(DataPass, EachPassCountsFromTheStart) {
  ScopedTempDir dir;
  writeFile(dir.file("IN.DAT"), "a\nb\nc\n");
  auto state = keywords_test::newState();
  keywords_test::feedLine(*state, "$N");
  state->settings.inputFileName = dir.file("IN.DAT");
  ASSERT_TRUE(driver::runDataPass(*state));  // no progress shown
  const int64_t lines = state->pass.linesRead;
  EXPECT_EQ(state->pass.groupsRead, 2);
  Seen seen;
  ASSERT_TRUE(driver::runDataPass(*state, watch(*state, seen)));
  EXPECT_EQ(state->pass.groupsRead, 2);
  EXPECT_EQ(state->pass.linesRead, lines);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"open 0", "1:3:c", "2:3:"}));
}

TEST(DataPass, TheLastLineRunStandsForTheKeywordLineUntilThePassEnds) {
  // Between line groups the last line run is what a fault report shows;
  // when the pass ends it is the keyword line, in both evaluators.
  ScopedTempDir dir;
  writeFile(dir.file("IN.DAT"), "x\ny\nx\n");
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "text");
    auto state = keywords_test::newState();
    state->evalCache->fastEvaluation = fast;
    for (const char* line : {"$IF = $C(1) = \"x\"", "A = 1", "$ELSE", "B = 2", "$ENDIF"}) {
      keywords_test::feedLine(*state, line);
    }
    state->settings.inputFileName = dir.file("IN.DAT");
    const std::string& elseLine = state->program.lines[2].text;  // the branch of x ends here
    const std::string& otherLine = state->program.lines[3].text;  // y ends on B = 2
    std::vector<std::string> shown;
    driver::PassProgress progress;
    progress.advanced = [&] { shown.push_back(state->reading.keywordLineText()); };
    ASSERT_TRUE(driver::runDataPass(*state, progress));
    EXPECT_EQ(shown, (std::vector<std::string>{elseLine, otherLine, elseLine}));
    EXPECT_EQ(state->reading.runningLine, nullptr);
    EXPECT_EQ(state->reading.lastKeywordLine, elseLine);
  }
}

}  // namespace
