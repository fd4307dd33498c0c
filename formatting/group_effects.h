// The two tables of effects (run/effects.h): done to the run, or recorded
// by a worker thread of a parallel pass for the applying thread.
#ifndef KORVANT_FORMATTING_GROUP_EFFECTS_H_
#define KORVANT_FORMATTING_GROUP_EFFECTS_H_

#include <atomic>
#include <memory>

#include "run/effects.h"
#include "run/run_state.h"

namespace fmt {

/// The effects of a worker: recorded in `state.recorder->log`.
const run::Effects& recordingEffects();

/// The effects of a group the applying thread runs again only for the
/// variables it leaves in the store: none (what it did was applied from
/// its record already).
const run::Effects& quietEffects();

/// The run state a worker runs its groups on: the run's settings and
/// format program, a store and an evaluator of its own, nothing open; its
/// effects recorded through `recorder`; it stops at its next break check
/// once `cancelled` is set.
std::unique_ptr<run::RunState> workerState(const run::RunState& state,
                                           run::GroupRecorder& recorder,
                                           const std::atomic<bool>& cancelled);

/// On a worker, before a first-pass $LABEL of the compiled line `site`
/// evaluates its label, made from a variable whose key (the whole number
/// kept beside its value) is `key`: when the request at its place in the
/// group before came from the same line with the same number and key, it
/// is recorded again with that request's label, which is the one the
/// evaluation would give, and true is returned; false: the label is to be
/// evaluated, and the request settled next is noted as the line's.
bool recordRepeatedElement(run::RunState& state, const void* site, int facet, int32_t number,
                           int32_t key);

/// About the memory a worker's run state takes beside the run's own. The
/// worker shares the run's stored lines and compiled program; what grows
/// with the program's lines is its scratch of the compiled lines and the
/// plans of the lines without compiled form (or, while fast evaluation is
/// off, its copy of the lines).
size_t workerStateBytes(const run::RunState& state);

class DesignTally;

/// On a worker: runs every group of the chunk on the worker's state and
/// records in `chunk.log` what each did, or that it is unsure; the ratings
/// are counted in `tally` as they are recorded (the second pass; nullptr:
/// none), those of a group left unsure taken out again, and
/// `talliedGroups` says how many of the log's groups that tally holds.
void recordChunk(run::RunState& worker, run::Chunk& chunk, DesignTally* tally,
                 size_t& talliedGroups);

/// The counts of the first `talliedGroups` groups of the log, which the
/// applying thread runs after all, taken out of the worker's tally again.
void forgetTallied(DesignTally* tally, size_t& talliedGroups, const run::GroupLog& log);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_GROUP_EFFECTS_H_
