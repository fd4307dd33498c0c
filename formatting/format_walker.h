// Running the format program once for a line group.
#ifndef KORVANT_FORMATTING_FORMAT_WALKER_H_
#define KORVANT_FORMATTING_FORMAT_WALKER_H_

#include "run/run_state.h"

namespace fmt {

/// Walks every stored line once for the current line group, jumping as
/// loops and branches say. Faults end the run.
void runFormatProgram(run::RunState& state);

/// runFormatProgram for one line group of many: the last line run stays
/// in `state.reading.runningLine`, standing for lastKeywordLine (so the
/// fault reports and keywordLineText() see it), until keepLastKeywordLine.
void runLineGroup(run::RunState& state);

/// Copies the line that stands for lastKeywordLine there and ends its
/// standing in.
void keepLastKeywordLine(run::RunState& state) noexcept;

/// keepLastKeywordLine when it goes, however the walk it outlives ends.
struct LastKeywordLineKeeper {
  run::RunState& state;
  ~LastKeywordLineKeeper() { keepLastKeywordLine(state); }
};

/// Executes one stored line; `state.stack.nextPosition` already names the
/// following line and may be changed by the line.
void executeFormatLine(run::RunState& state, const run::StoredLine& line);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_FORMAT_WALKER_H_
