// A pass of the format program over the $Input file (Phases 4 and 6).
#include "driver/data_pass.h"

#include "driver/parallel_pass.h"
#include "formatting/format_walker.h"
#include "formatting/group_independence.h"
#include "run/data_reader.h"
#include "run/test_pause.h"
#include "run/run_support.h"

namespace driver {

bool runDataPass(run::RunState& state, const PassProgress& progress) {
  run::openInputFile(state);
  run::armPassPause(state);
  run::beginDataPass(state);
  if (progress.opened) progress.opened();
  run::readDataRecord(state);
  if (state.pass.inputAtEnd) return false;
  run::pauseIfDue(state, 0);
  if (const int threads = threadsForPass(state); threads > 1) {
    // the records each group reads with $N are read with it
    state.pass.furtherRecords = fmt::furtherRecordsOfGroups(state);
    runParallelPass(state, threads, progress.advanced);
    if (state.pass.inputAtEnd) {  // else on this thread from the record in hand
      run::checkInputUnchanged(state);
      return true;
    }
  }
  // The last line run stands for lastKeywordLine from one line group to
  // the next; it is copied there once, when the pass ends, however it ends.
  fmt::LastKeywordLineKeeper keep{state};
  do {
    ++state.pass.groupsRead;
    fmt::runLineGroup(state);
    run::pauseIfDue(state, state.pass.groupsRead);
    run::readDataRecord(state);
    if (progress.advanced) progress.advanced();
  } while (!state.pass.inputAtEnd);
  // an edit that kept the size is seen by the file's times only
  run::checkInputUnchanged(state);
  return true;
}

}  // namespace driver
