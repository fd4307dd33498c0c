// Running the format program once for a line group.
#ifndef KORVANT_FORMATTING_FORMAT_WALKER_H_
#define KORVANT_FORMATTING_FORMAT_WALKER_H_

#include "driver/run_state.h"

namespace fmt {

/// Walks every stored line once for the current line group, jumping as
/// loops and branches say. Faults end the run.
void runFormatProgram(driver::RunState& state);

/// Executes one stored line; `state.nextPosition` already names the
/// following line and may be changed by the line.
void executeFormatLine(driver::RunState& state, const driver::StoredLine& line);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_FORMAT_WALKER_H_
