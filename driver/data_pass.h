// A pass of the format program over the $Input file (Phases 4 and 6).
#ifndef KORVANT_DRIVER_DATA_PASS_H_
#define KORVANT_DRIVER_DATA_PASS_H_

#include <functional>

#include "run/run_state.h"

namespace driver {

/// What a pass shows while it runs; either may be left empty.
struct PassProgress {
  std::function<void()> opened;    ///< the file is open, no line group read yet
  std::function<void()> advanced;  ///< a line group is formatted and the next one read
};

/// Opens the $Input file (the line and group counters start again at 0)
/// and runs the format program over each of its line groups, counting
/// them in `groupsRead`, up to the end of the file. Returns false, having
/// run nothing, when the file holds no line group.
bool runDataPass(run::RunState& state, const PassProgress& progress = {});

}  // namespace driver

#endif  // KORVANT_DRIVER_DATA_PASS_H_
