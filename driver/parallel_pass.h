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
/// threads however small the file) and KORVANT_TEST_CHUNKS_HERE (0 or
/// more: the applying thread waits for the workers; n from 1: it runs
/// every n-th chunk itself) into the settings. A bad value of
/// KORVANT_THREADS ends the run with a fault.
void takeThreadSettings(run::RunState& state);

/// With the $Input file open and its first record in hand: the threads
/// this pass is to run on (1: the one-thread loop). Without KORVANT_THREADS
/// those are the processors less the threads of other programs ready to
/// run as the pass starts.
int threadsForPass(const run::RunState& state);

/// With the first record in hand, runs line groups on `threads` threads
/// and applies them as the one-thread loop of runDataPass would, `advanced`
/// called after each: to the end of the file, or, when the groups turn out
/// to gain nothing from threads, up to a record left in hand for that loop.
void runParallelPass(run::RunState& state, int threads, const std::function<void()>& advanced);

}  // namespace driver

#endif  // KORVANT_DRIVER_PARALLEL_PASS_H_
