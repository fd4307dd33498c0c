// Block structure checking and the block table it builds.
#include "keywords/block_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/keyword_table.h"
#include "tests/keywords/keyword_test_support.h"

namespace {

using keywords_test::expectFault;
using keywords_test::feedLine;
using keywords_test::feedLines;
using keywords_test::feedUntilFault;
using keywords_test::newState;

// One expected row of the block table. Positions count stored lines from 1, not lines of the
// Keyword file, so a line that is checked but not stored, such as $ENDIF, shifts nothing.
struct BlockRow {
  const char* type;
  // The line after the opening one. An empty block has body equal to end, or, for a loop, body at
  // its own $AGAIN.
  int body;
  // The line after the stored $ELSE, or 0 when the block has no else part.
  int elseAt;
  // The first line after the block, which is one more than the number of stored lines when nothing
  // follows.
  int end;
};

// Row i is compared with block i + 1, since blocks are numbered from 1. The size check is an
// ASSERT so that no row is compared with a slot that was never filled; it leaves only this helper,
// and the calling test goes on.
void expectBlocks(const run::RunState& state, const std::vector<BlockRow>& rows) {
  ASSERT_EQ(state.program.blockCount, static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    const run::Block& block = state.program.blocks[i + 1];
    EXPECT_EQ(block.type, rows[i].type);
    EXPECT_EQ(block.body, rows[i].body);
    EXPECT_EQ(block.elseAt, rows[i].elseAt);
    EXPECT_EQ(block.end, rows[i].end);
  }
}

// The texts come in stored order, so position p of the block table is element p - 1 here.
std::vector<std::string> storedTexts(const run::RunState& state) {
  std::vector<std::string> texts;
  for (const run::StoredLine& line : state.program.lines) texts.push_back(line.text);
  return texts;
}

TEST(BlockCheck, ElseIfChainExample) {
  auto state = newState();
  feedLines(*state, {"$IF = A = 1", "$RATING = 1", "$ELSEIF = A = 2", "$RATING = 2", "$ELSE",
                     "$RATING = 3", "$ENDIF"});
  // Seven lines go in and seven are stored, but not the same ones: $ELSEIF becomes an $ELSE that
  // keeps the condition plus an $IF with the same condition, and $ENDIF leaves no line.
  EXPECT_EQ(storedTexts(*state),
            (std::vector<std::string>{"$IF=A = 1", "$RATING=1", "$ELSE=A = 2", "$IF=A = 2",
                                      "$RATING=2", "$ELSE=", "$RATING=3"}));
  expectBlocks(*state, {{"IF", 2, 4, 8}, {"ELSEIF", 5, 7, 8}});
  EXPECT_EQ(state->program.openBlocks, 0);
  EXPECT_TRUE(state->program.ratingSeen);

  std::vector<int> keywordsStored;
  std::vector<int> blockAtBody;
  for (const run::StoredLine& line : state->program.lines) {
    keywordsStored.push_back(line.keyword);
    blockAtBody.push_back(line.blockAtBody);
  }
  using namespace run;
  EXPECT_EQ(keywordsStored, (std::vector<int>{kIf, kRating, kElse, kIf, kRating, kElse, kRating}));
  EXPECT_EQ(blockAtBody, (std::vector<int>{1, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(state->program.lines[2].fields.values, std::vector<std::string>{"A = 2"});
}

TEST(BlockCheck, LoopsAndNesting) {
  auto state = newState();
  feedLines(*state, {"$DO = 3", "$IF = X", "$RATING = 1", "$ENDIF", "$N", "$AGAIN",
                     "$DO = (X<3)", "$AGAIN"});
  EXPECT_EQ(storedTexts(*state),
            (std::vector<std::string>{"$DO=3", "$IF=X", "$RATING=1", "$N=", "$AGAIN=",
                                      "$DO=(X<3)", "$AGAIN="}));
  expectBlocks(*state, {{"DO", 2, 0, 6}, {"IF", 3, 0, 4}, {"DO", 7, 0, 8}});
  EXPECT_EQ(state->program.openBlocks, 0);
  EXPECT_EQ(state->program.lines[0].blockAtBody, 1);
  EXPECT_EQ(state->program.lines[1].blockAtBody, 2);
  EXPECT_EQ(state->program.lines[5].blockAtBody, 3);
}

TEST(BlockCheck, OneEndIfClosesAWholeChain) {
  auto state = newState();
  feedLines(*state, {"$IF = X", "$ELSEIF = Y", "$ELSEIF = Z"});
  // Each $ELSEIF opens a block inside the else part of the one before, so three are open until the
  // single $ENDIF closes them together.
  EXPECT_EQ(state->program.openBlocks, 3);
  feedLine(*state, "$ENDIF");
  // an $ENDIF that ends the file points just past the last stored line
  expectBlocks(*state, {{"IF", 2, 3, 6}, {"ELSEIF", 4, 5, 6}, {"ELSEIF", 6, 0, 6}});
  EXPECT_EQ(state->program.lines.size(), 5u);
  EXPECT_EQ(state->program.openBlocks, 0);

  auto open = newState();
  feedLines(*open, {"$IF = X", "$ELSEIF = Y"});
  EXPECT_EQ(open->program.openBlocks, 2);
}

TEST(BlockCheck, ChainInsideLoopLeavesTheLoopOpen) {
  auto state = newState();
  feedLines(*state, {"$DO = 2", "$IF = X", "$ELSEIF = Y", "$ENDIF"});
  EXPECT_EQ(state->program.openBlocks, 1);
  feedLine(*state, "$AGAIN");
  expectBlocks(*state, {{"DO", 2, 0, 6}, {"IF", 3, 4, 5}, {"ELSEIF", 5, 0, 5}});
}

TEST(BlockCheck, StructureFaults) {
  struct Case {
    // Only the last line may fault; those before it set up the open blocks.
    std::vector<const char*> lines;
    const char* message;
  } cases[] = {
      {{"$DO = 3", "$ENDIF"}, "Unmatched $IF - $ENDIF"},
      {{"$IF = X", "$AGAIN"}, "Unmatched $DO - $AGAIN"},
      {{"$IF = X", "$DO = 2", "$ELSE"}, "Unmatched $IF - $ELSE"},
      {{"$IF = X", "$DO = 2", "$ELSEIF = Y"}, "Unmatched $IF - $ELSE"},
      {{"$IF = X", "$ELSE", "$ELSEIF = Y"}, "Unmatched $ELSE"},
      {{"$IF = X", "$ELSE", "$ELSE"}, "Unmatched $ELSE"},
      {{"$IF = X", "$ENDIF", "$ELSE"}, "Unmatched $IF - $ELSE"},
      {{"$ELSE"}, "Unmatched $IF - $ELSE"},
      {{"$ELSEIF = Y"}, "Unmatched $IF - $ELSE"},
      {{"$ENDIF"}, "Unmatched $IF - $ENDIF"},
      {{"$AGAIN"}, "Unmatched $DO - $AGAIN"},
      {{"$DO = 1", "$AGAIN", "$AGAIN"}, "Unmatched $DO - $AGAIN"},
      {{"$DO"}, "$DO invalid format"},
      {{"$DO = 2, 3"}, "$DO invalid format"},
      {{"$IF"}, "$IF invalid format"},
      {{"$IF = 1, 2"}, "$IF invalid format"},
      {{"$ELSEIF"}, "$ELSEIF invalid format"},
      {{"$AGAIN = 1"}, "$AGAIN invalid format"},
      {{"$IF = X", "$ELSE = 1"}, "$ELSE invalid format"},
      {{"$IF = X", "$ENDIF = 1"}, "$ENDIF invalid format"},
      {{"$LABEL = 1"}, "Format must be $LABEL = facet number, element number, element name, ..."},
      {{"$LABEL = 1, ,"}, "Format must be $LABEL = facet number, element number, element name, ..."},
      {{"$LABEL = 1, , , x"},
       "Format must be $LABEL = facet number, element number, element name, ..."},
  };
  for (const Case& c : cases) {
    std::string last = c.lines.back();
    SCOPED_TRACE(last + " after " + std::to_string(c.lines.size() - 1) + " lines");
    auto state = newState();
    state->reading.keywordLine = 10;
    run::RunStop stop;
    bool ended = false;
    try {
      for (const char* line : c.lines) feedLine(*state, line);
    } catch (const run::RunStop& caught) {
      stop = caught;
      ended = true;
    }
    ASSERT_TRUE(ended);
    // The counter moves once for each line fed, so a lower value means that a setup line faulted
    // instead of the last one.
    EXPECT_EQ(state->reading.keywordLine, 10 + static_cast<int64_t>(c.lines.size()))
        << "ended early";
    // The loop above catches the stop itself, so the record that expectFault takes is put together
    // by hand.
    keywords_test::FaultSeen seen{true, stop.report};
    expectFault(seen, c.message, last, 0, 10 + static_cast<int64_t>(c.lines.size()));
  }
}

TEST(BlockCheck, LabelValueCounts) {
  auto state = newState();
  // Two or three values pass, and an empty one in the middle counts. In the fault cases above, "1,
  // ," fails because trailing empty values are dropped, which leaves one, and "1, , , x" fails
  // with four.
  feedLines(*state, {"$LABEL = 1, 5", "$LABEL = 1, , Anne"});
  EXPECT_FALSE(state->program.ratingSeen);
  EXPECT_EQ(storedTexts(*state), (std::vector<std::string>{"$LABEL=1,5", "$LABEL=1,,Anne"}));
}

TEST(BlockCheck, FiveHundredBlocksPerProgram) {
  auto state = newState();
  // Each pair is closed at once, so the depth never passes 1 and only the total number of blocks
  // grows.
  for (int i = 0; i < 500; ++i) feedLines(*state, {"$IF = X", "$ENDIF"});
  EXPECT_EQ(state->program.blockCount, 500);
  EXPECT_EQ(state->program.openBlocks, 0);
  EXPECT_EQ(state->program.blocks[500].end, 501);
  expectFault(feedUntilFault(*state, {"$IF = Y"}), "$IF exhausts stack", "$IF = Y", 0, 1001);

  // the 501st block fails however it is opened, even at depth 1
  struct Case {
    std::vector<const char*> lines;
    const char* message;
  } cases[] = {
      {{"$IF = Y"}, "$IF exhausts stack"},
      {{"$DO = 2"}, "$DO exhausts stack"},
      {{"$DO"}, "$DO exhausts stack"},  // the count comes before the format
      {{"$IF = Y", "$ELSEIF = Z"}, "$IF exhausts stack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    auto full = newState();
    // A case of two lines leaves one block free: its $IF takes number 500 and its $ELSEIF needs
    // number 501. The other cases start with the table full.
    for (int i = 0; i < (c.lines.size() > 1 ? 499 : 500); ++i) {
      feedLines(*full, {"$DO = 1", "$AGAIN"});
    }
    keywords_test::FaultSeen seen;
    for (const char* line : c.lines) {
      seen = feedUntilFault(*full, {line});
      // Stopping at the first fault keeps its report. If the $IF of the last case failed too
      // early, the report would name that line and not match the last one.
      if (seen.ended) break;
    }
    expectFault(seen, c.message, c.lines.back(), 0, full->reading.keywordLine);
  }
}

TEST(BlockCheck, FiveHundredOpenLevels) {
  auto state = newState();
  // Nothing is closed here, so all 500 blocks are open at once, and the 501st line is the one that
  // fails.
  for (int i = 0; i < 250; ++i) feedLines(*state, {"$DO = 2", "$IF = X"});
  EXPECT_EQ(state->program.openBlocks, 500);
  expectFault(feedUntilFault(*state, {"$DO = 2"}), "$DO exhausts stack", "$DO = 2", 0, 501);
}

}  // namespace
