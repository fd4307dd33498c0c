// Block structure checking: $DO/$AGAIN, $IF/$ELSEIF/$ELSE/$ENDIF, and the
// value check of $LABEL, with the block table they build.
#include "keywords/block_check.h"

#include <string>

#include "run/run_support.h"
#include "keywords/keyword_lines.h"

namespace keywords {

namespace {

/// Where the next stored line will be: line indexes count from 1.
int nextPosition(const run::RunState& state) {
  return static_cast<int>(state.program.lines.size()) + 1;
}

bool isConditional(const run::Block& block) {
  return block.type.find("IF") != std::string::npos;
}

/// Stores the opening line of block `number` and records where its body
/// begins; the stored line points at its block so the walk needs no search.
void storeOpening(run::RunState& state, const run::Fields& fields, int number,
                  const char* type) {
  storeFormatLine(state, fields);
  run::Block& block = state.program.blocks[static_cast<size_t>(number)];
  block = run::Block();
  block.type = type;
  block.body = nextPosition(state);
  state.program.lines.back().blockAtBody = number;
}

/// Opens a new block level; false when the 501st block or level would open.
bool pushBlock(run::RunState& state, int chain) {
  ++state.program.blockCount;
  ++state.program.openBlocks;
  if (state.program.blockCount > run::kBlockLimit || state.program.openBlocks > run::kBlockLimit) {
    return false;
  }
  state.program.openBlockStack[static_cast<size_t>(state.program.openBlocks)] =
      state.program.blockCount;
  state.program.chainLength[static_cast<size_t>(state.program.openBlocks)] = chain;
  return true;
}

void openConditional(run::RunState& state, const run::Fields& fields) {
  if (!pushBlock(state, 1)) keywordLineFault(state, "$IF exhausts stack");
  storeOpening(state, fields, state.program.blockCount, "IF");
}

/// Ends the current branch of the innermost conditional block with a
/// stored $ELSE line; the block stays open.
void elseStep(run::RunState& state, const run::Fields& fields) {
  if (state.program.openBlocks < 1) keywordLineFault(state, "Unmatched $IF - $ELSE");
  int number = state.program.openBlockStack[static_cast<size_t>(state.program.openBlocks)];
  run::Block& block = state.program.blocks[static_cast<size_t>(number)];
  if (!isConditional(block)) keywordLineFault(state, "Unmatched $IF - $ELSE");
  storeFormatLine(state, fields);
  if (block.elseAt != 0) keywordLineFault(state, "Unmatched $ELSE");
  block.elseAt = nextPosition(state);
}

}  // namespace

void checkDo(run::RunState& state, const run::Fields& fields) {
  if (!pushBlock(state, 0)) keywordLineFault(state, "$DO exhausts stack");
  if (fields.count() != 1) keywordLineFault(state, "$DO invalid format");
  storeOpening(state, fields, state.program.blockCount, "DO");
}

void checkAgain(run::RunState& state, const run::Fields& fields) {
  if (fields.count() != 0) keywordLineFault(state, "$AGAIN invalid format");
  if (state.program.openBlocks < 1) keywordLineFault(state, "Unmatched $DO - $AGAIN");
  int number = state.program.openBlockStack[static_cast<size_t>(state.program.openBlocks)];
  --state.program.openBlocks;
  run::Block& block = state.program.blocks[static_cast<size_t>(number)];
  if (block.type != "DO") keywordLineFault(state, "Unmatched $DO - $AGAIN");
  storeFormatLine(state, fields);
  block.end = nextPosition(state);
}

void checkIf(run::RunState& state, const run::Fields& fields) {
  if (fields.count() != 1) keywordLineFault(state, "$IF invalid format");
  openConditional(state, fields);
}

void checkElse(run::RunState& state, const run::Fields& fields) {
  if (fields.count() != 0) keywordLineFault(state, "$ELSE invalid format");
  elseStep(state, fields);
}

/// $ELSEIF = condition is stored as an $ELSE line and an $IF line, both
/// carrying the condition; the new block joins the chain that one $ENDIF
/// closes.
void checkElseIf(run::RunState& state, const run::Fields& fields) {
  if (fields.count() != 1) keywordLineFault(state, "$ELSEIF invalid format");
  state.reading.keywordName = "$ELSE";
  elseStep(state, fields);
  int chain = state.program.chainLength[static_cast<size_t>(state.program.openBlocks)];
  state.reading.keywordName = "$IF";
  openConditional(state, fields);
  state.program.chainLength[static_cast<size_t>(state.program.openBlocks)] = chain + 1;
  state.program.blocks[static_cast<size_t>(state.program.blockCount)].type = "ELSEIF";
}

/// $ENDIF is not stored: every block of the chain ends where the next
/// stored line will begin.
void checkEndIf(run::RunState& state, const run::Fields& fields) {
  if (fields.count() != 0) keywordLineFault(state, "$ENDIF invalid format");
  if (state.program.openBlocks < 1) keywordLineFault(state, "Unmatched $IF - $ENDIF");
  int chain = state.program.chainLength[static_cast<size_t>(state.program.openBlocks)];
  if (chain == 0) keywordLineFault(state, "Unmatched $IF - $ENDIF");
  for (int i = 0; i < chain; ++i) {
    if (state.program.openBlocks < 1) keywordLineFault(state, "Unmatched $IF - $ENDIF");
    int number = state.program.openBlockStack[static_cast<size_t>(state.program.openBlocks)];
    --state.program.openBlocks;
    run::Block& block = state.program.blocks[static_cast<size_t>(number)];
    if (!isConditional(block)) keywordLineFault(state, "Unmatched $IF - $ENDIF");
    block.end = nextPosition(state);
  }
}

void checkLabel(run::RunState& state, const run::Fields& fields) {
  if (fields.count() < 2 || (fields.value(2).empty() && fields.value(3).empty())) {
    keywordLineFault(state,
                     "Format must be $LABEL = facet number, element number, element name, ...");
  }
  storeFormatLine(state, fields);
}

}  // namespace keywords
