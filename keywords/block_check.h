// Block structure checking: $DO/$AGAIN, $IF/$ELSEIF/$ELSE/$ENDIF, and the
// value check of $LABEL, with the block table they build.
#ifndef KORVANT_KEYWORDS_BLOCK_CHECK_H_
#define KORVANT_KEYWORDS_BLOCK_CHECK_H_

#include "driver/run_state.h"

namespace keywords {

void checkDo(driver::RunState& state, const driver::Fields& fields);
void checkAgain(driver::RunState& state, const driver::Fields& fields);
void checkIf(driver::RunState& state, const driver::Fields& fields);
void checkElseIf(driver::RunState& state, const driver::Fields& fields);
void checkElse(driver::RunState& state, const driver::Fields& fields);
void checkEndIf(driver::RunState& state, const driver::Fields& fields);
void checkLabel(driver::RunState& state, const driver::Fields& fields);

}  // namespace keywords

#endif  // KORVANT_KEYWORDS_BLOCK_CHECK_H_
