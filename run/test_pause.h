// The test pause: a run that waits, at one named point, until a test has
// done what it tests (sent a signal, changed a file) and lets it go on.
#ifndef KORVANT_RUN_TEST_PAUSE_H_
#define KORVANT_RUN_TEST_PAUSE_H_

#include <cstdint>

#include "run/run_state.h"

namespace run {

/// Reads KORVANT_TEST_PAUSE into `settings.testPause`, once per run. A
/// value of the wrong form ends the run with a fault.
void takeTestPause(RunState& state);

/// At the start of a pass (the file open): arms the pause of this pass.
void armPassPause(RunState& state);

/// Pauses when the pass's pause is due after `groupsApplied` line groups.
/// One compare when no pause is armed.
void pauseInPass(RunState& state);
inline void pauseIfDue(RunState& state, int64_t groupsApplied) {
  if (groupsApplied == state.pass.pauseAfterGroups) pauseInPass(state);
}

/// Pauses when `point` (the label phase, the renaming of the outputs) is
/// the point of the pause.
void pauseAt(RunState& state, TestPause::Point point);

}  // namespace run

#endif  // KORVANT_RUN_TEST_PAUSE_H_
