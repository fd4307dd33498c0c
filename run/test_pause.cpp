// The test pause (tests only).
//
// KORVANT_TEST_PAUSE=<point>:<count>:<path> makes the run wait once, at
// one of these points:
//   pass4, pass6  the first pass (Phase 4) or the second (Phase 6), once
//                 <count> of its line groups are applied (0: before the
//                 first); on many threads they are counted by the thread
//                 that applies them, in file order; a pass that does not
//                 run, or a file of fewer groups, never pauses
//   phase5        the label phase, just after its console line (count 0)
//   rename        the outputs written in full, not yet renamed (count 0)
// There the run shows what it has printed so far, creates the empty file
// "<path>.reached" and waits until the file <path> exists or a break has
// arrived; then it goes on, and a break lands at its next check as it
// would have. A test waits for "<path>.reached", does what it tests (a
// signal, a change of a file) and creates <path>, so no timing decides
// what it sees. Unset, the variable costs one compare per line group.
#include "run/test_pause.h"

#include <string>
#include <string_view>

#include "platform/system.h"
#include "platform/text.h"
#include "run/run_support.h"

namespace run {

constexpr int64_t kMostGroups = 100000000000000000;  // 10^17

void takeTestPause(RunState& state) {
  TestPause& pause = state.settings.testPause;
  pause = TestPause();
  std::string given;
  if (!platform::environmentValue("KORVANT_TEST_PAUSE", given)) return;
  const size_t first = given.find(':');
  const size_t second = first == std::string::npos ? first : given.find(':', first + 1);
  int64_t count = 0;
  if (second != std::string::npos && second + 1 < given.size() &&
      // a count of line groups: digits only, 0 allowed
      platform::readWholeNumber(std::string_view(given).substr(first + 1, second - first - 1), 0,
                                kMostGroups, count)) {
    const std::string point = given.substr(0, first);
    pause.afterGroups = count;
    pause.path = given.substr(second + 1);
    if (point == "pass4") pause.point = TestPause::kFirstPass;
    if (point == "phase5") pause.point = TestPause::kLabelPhase;
    if (point == "pass6") pause.point = TestPause::kSecondPass;
    if (point == "rename") pause.point = TestPause::kRename;
  }
  if (pause.point == TestPause::kNone) {
    raiseFileFault(state,
                   "KORVANT_TEST_PAUSE must be pass4, phase5, pass6 or rename, a count and a "
                   "file name, each after a colon from the one before: " + given);
  }
}

void armPassPause(RunState& state) {
  const TestPause& pause = state.settings.testPause;
  const TestPause::Point point =
      state.pass.firstPass ? TestPause::kFirstPass : TestPause::kSecondPass;
  state.pass.pauseAfterGroups = pause.point == point ? pause.afterGroups : -1;
}

namespace {

// The console shows all the run has printed before the test is told.
void waitForTest(RunState& state) {
  state.console.flush();
  const TestPause& pause = state.settings.testPause;
  platform::pauseUntilFileExists(pause.path + ".reached", pause.path);
}

}  // namespace

void pauseInPass(RunState& state) {
  state.pass.pauseAfterGroups = -1;  // once
  waitForTest(state);
}

void pauseAt(RunState& state, TestPause::Point point) {
  if (state.settings.testPause.point == point) waitForTest(state);
}

}  // namespace run
