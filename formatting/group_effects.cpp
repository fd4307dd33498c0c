// The effects of a line group, done to the run or recorded by a worker.
#include "formatting/group_effects.h"

#include "formatting/element_table.h"
#include "formatting/rating_writer.h"
#include "run/group_record.h"
#include "run/run_state.h"
#include "run/run_support.h"

namespace fmt {

namespace {

void nothingNeeded(run::RunState&) {}

run::ElementSettled settleInTable(run::RunState& state, int facet, int32_t number,
                                  std::string_view label) {
  return elementRequestChangesNothing(*state.elements, facet, number, label, std::string_view(),
                                      state.settings.warningLevel)
             ? run::ElementSettled::kHeld
             : run::ElementSettled::kByHandler;
}

void rateInRun(run::RunState& state, std::string_view rating, int32_t replication) {
  writeRating(state, rating, replication);
  state.ratings.ratingCount += replication;
}

void giveLineInRun(run::RunState& state, bool console, std::string_view line) {
  if (!console) {
    run::writeHeadLine(state, line);
    return;
  }
  state.console.printEmptyLine();
  state.console.printLine(line);
}

void giveNoticeInRun(run::RunState& state, std::atomic<bool>& given, std::string_view line) {
  state.console.notice(line);
  given.store(true, std::memory_order_release);
}

// A worker: nothing reaches the run; the applying thread does it in the
// order of the file.

[[noreturn]] void leaveToRun(run::RunState&) { run::groupUnsure(); }

void recordDefinition(run::RunState& state, int facet, int32_t number, const std::string& label,
                      const std::string& further, const std::string&, int64_t,
                      const std::string&) {
  state.recorder->log->addRequest(facet, number, label, further);
}

run::ElementSettled recordSettled(run::RunState& state, int facet, int32_t number,
                                  std::string_view label) {
  state.recorder->log->addRequest(facet, number, label, std::string_view());
  return run::ElementSettled::kRecorded;
}

void recordLine(run::RunState& state, bool console, std::string_view line) {
  state.recorder->log->addText(console, line);
}

// given where the applying thread reaches the group, unless an earlier group gave it
void recordNotice(run::RunState& state, std::atomic<bool>& given, std::string_view line) {
  state.recorder->log->addText(true, line, &given);
}

constexpr run::Effects kInRun = {nothingNeeded, enterElement,  settleInTable,
                                 rateInRun,     giveLineInRun, giveNoticeInRun};
constexpr run::Effects kRecording = {leaveToRun, recordDefinition, recordSettled,
                                     recordRating, recordLine,      recordNotice};

}  // namespace

const run::Effects& recordingEffects() { return kRecording; }

}  // namespace fmt

namespace run {

const Effects& directEffects() { return fmt::kInRun; }

}  // namespace run
