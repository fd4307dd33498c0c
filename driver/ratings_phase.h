// The second pass: writing the ratings file (Phase 6).
#ifndef KORVANT_DRIVER_RATINGS_PHASE_H_
#define KORVANT_DRIVER_RATINGS_PHASE_H_

#include "run/run_state.h"

namespace driver {

/// Phase 6: points channel 2 at the ratings file ("Data =" in a shared
/// file), runs the second pass with its progress bar and writes out the
/// pending data line.
void runRatingsPhase(run::RunState& state);

}  // namespace driver

#endif  // KORVANT_DRIVER_RATINGS_PHASE_H_
