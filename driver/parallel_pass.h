// A pass of the format program on many threads: workers run the line
// groups of a chunk and record what they do (run/group_record.h); this
// thread reads the chunks and applies the groups in file order.
#ifndef KORVANT_DRIVER_PARALLEL_PASS_H_
#define KORVANT_DRIVER_PARALLEL_PASS_H_

#include <cstdint>
#include <functional>

#include "run/run_state.h"

namespace driver {

/// Takes KORVANT_THREADS (threads in all; all processors when unset) and
/// the test-only KORVANT_TEST_CHUNK_LINES (chunks of that many line groups,
/// threads however small the file) into the settings. A bad value of
/// KORVANT_THREADS ends the run with a fault.
void takeThreadSettings(run::RunState& state);

/// After the $Input file is open and before its first record is read:
/// true when this pass is to run on many threads.
bool passRunsInParallel(const run::RunState& state);

/// Runs the rest of runDataPass on many threads: from reading the first
/// record to the end of the file, with `advanced` called after each line
/// group as the one-thread loop calls it. Returns false, having run
/// nothing, when the file holds no line group.
bool runParallelPass(run::RunState& state, const std::function<void()>& advanced);

}  // namespace driver

#endif  // KORVANT_DRIVER_PARALLEL_PASS_H_
