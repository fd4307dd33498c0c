// The two tables of effects (run/effects.h): done to the run, or recorded
// by a worker thread of a parallel pass for the applying thread.
#ifndef KORVANT_FORMATTING_GROUP_EFFECTS_H_
#define KORVANT_FORMATTING_GROUP_EFFECTS_H_

#include "run/effects.h"

namespace fmt {

/// The effects of a worker: recorded in `state.recorder->log`.
const run::Effects& recordingEffects();

}  // namespace fmt

#endif  // KORVANT_FORMATTING_GROUP_EFFECTS_H_
