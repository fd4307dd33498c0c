// The applying side of a parallel pass: the line groups of a chunk, in
// file order, either done to the run from what a worker recorded
// (run/group_record.h) or run here on the run's own state.
#ifndef KORVANT_FORMATTING_GROUP_APPLY_H_
#define KORVANT_FORMATTING_GROUP_APPLY_H_

#include <cstddef>
#include <functional>

#include "run/run_state.h"

namespace fmt {

/// Applies every group of the chunk, `advanced` called after each, so
/// that the run's state after a group is what a run on one thread has
/// there. `tallyHere`: the design of the second pass is counted here
/// from the records; otherwise the workers counted the groups they settled.
/// Returns the number of groups the worker left unsure.
size_t applyChunk(run::RunState& state, run::Chunk& chunk, bool tallyHere,
                  const std::function<void()>& advanced);

/// Runs every group of the chunk on the run's own state, as the one-thread
/// loop runs it, `advanced` called after each; neither its log nor the
/// chunk is touched, so a worker may still be running the same groups.
void runChunkHere(run::RunState& state, const run::Chunk& chunk,
                  const std::function<void()>& advanced);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_GROUP_APPLY_H_
