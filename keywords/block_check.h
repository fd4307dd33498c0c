// Block structure checking: $DO/$AGAIN, $IF/$ELSEIF/$ELSE/$ENDIF, and the
// value check of $LABEL, with the block table they build.
#ifndef KORVANT_KEYWORDS_BLOCK_CHECK_H_
#define KORVANT_KEYWORDS_BLOCK_CHECK_H_

#include "run/run_state.h"

namespace keywords {

void checkDo(run::RunState& state, const run::Fields& fields);
void checkAgain(run::RunState& state, const run::Fields& fields);
void checkIf(run::RunState& state, const run::Fields& fields);
void checkElseIf(run::RunState& state, const run::Fields& fields);
void checkElse(run::RunState& state, const run::Fields& fields);
void checkEndIf(run::RunState& state, const run::Fields& fields);
void checkLabel(run::RunState& state, const run::Fields& fields);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_BLOCK_CHECK_H_
