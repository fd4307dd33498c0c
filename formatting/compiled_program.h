// The format program compiled once into typed operations: assignments to
// known places of the Vstack, $DO counts and $IF tests as numbers, $AGAIN,
// $ELSE, $LABEL and $RATING without their texts being taken apart, and the
// whole walk in one loop. A first-pass $LABEL keeps the elements it found
// known until the element table changes. A line the compiled form cannot
// run exactly as the walker would is run by the walker's own handler, and
// so is every evaluation that gives up. (The
// compiled lines leave dependsOnRecord alone: only the Keyword file's setup
// reads it, before the format program runs.)
#ifndef KORVANT_FORMATTING_COMPILED_PROGRAM_H_
#define KORVANT_FORMATTING_COMPILED_PROGRAM_H_

#include "run/run_state.h"

namespace fmt {

/// The compiled program of the run, made (again) when the stored lines are
/// not those it was made from; nullptr while fast evaluation is off or a
/// block is still open. It is only read while line groups run, so the
/// workers of a pass on many threads share the run's; what running it
/// writes is each thread's own (its scratch in `state.program.scratch`).
const CompiledProgram* compiledProgramFor(const run::RunState& state);

/// Walks the whole program once for the current line group, as the walker
/// would: the compiled lines run from their compiled form, every other line
/// (and every line whose compiled form gives up) from the walker's handler.
/// `state.reading.runningLine` names the last line run when it returns or
/// throws.
void runCompiledProgram(const CompiledProgram& program, run::RunState& state);

/// How many stored lines have a compiled form (tests).
int compiledLineCount(const CompiledProgram& program);

/// How many have none, and run from the walker's handler.
int walkerLineCount(const CompiledProgram& program);

/// About the bytes a thread's scratch of the program takes.
size_t scratchBytes(const CompiledProgram& program);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_COMPILED_PROGRAM_H_
