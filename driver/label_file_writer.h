// Writing the label specification file (Phase 5).
#ifndef KORVANT_DRIVER_SPEC_WRITER_H_
#define KORVANT_DRIVER_SPEC_WRITER_H_

#include <string_view>

#include "run/run_state.h"

namespace driver {

/// Writes a line of the label specification file to channel 2, noting a
/// line that begins with "M" (then no default model block is added).
void writeSpecLine(run::RunState& state, std::string_view line);

/// Sorts elementOrder[1..elementCount] (Shell sort, Knuth's gaps).
void sortElements(run::RunState& state);

/// Phase 5: head text, default models, sorted and numbered labels.
void runLabelPhase(run::RunState& state);

}  // namespace driver

#endif  // KORVANT_DRIVER_SPEC_WRITER_H_
