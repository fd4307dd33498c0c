// Phase 5: writing the label specification file.
#ifndef KORVANT_DRIVER_LABEL_PHASE_H_
#define KORVANT_DRIVER_LABEL_PHASE_H_

#include "run/run_state.h"

namespace driver {

/// Phase 5: copies the head text "KORVANT.$$$" to channel 2, adds the
/// default model block when no line began with "M", and writes the labels
/// sorted by facet and element number, numbering the elements that have
/// none.
void runLabelPhase(run::RunState& state);

}  // namespace driver

#endif  // KORVANT_DRIVER_LABEL_PHASE_H_
