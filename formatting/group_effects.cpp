// The effects of a line group, done to the run or recorded by a worker.
#include "formatting/group_effects.h"

#include <algorithm>

#include "expressions/variables.h"
#include "formatting/compiled_program.h"
#include "formatting/design_tally.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/rating_writer.h"
#include "run/data_reader.h"
#include "run/fault.h"
#include "run/group_record.h"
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
  tallyRating(state, rating, replication);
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

/// The request just recorded, among those the applying thread weighs
/// (run::GroupOutcome::firstChanged) unless it repeats the request at its
/// place in the group before without further fields.
void noteChanged(run::GroupLog& log, bool repeats) {
  if (!repeats || log.requests.back().further.size != 0) {
    log.changedRequests.push_back(log.requests.size() - 1);
  }
}

/// The element request, kept with the texts of the request at its place in
/// the group before when it repeats that one (the common case: the same
/// items labelled alike in every group), so that nothing is copied.
void recordRequest(run::RunState& state, int facet, int32_t number, std::string_view label,
                   std::string_view further) {
  run::GroupRecorder& recorder = *state.recorder;
  run::GroupLog& log = *recorder.log;
  const void* site = recorder.site;  // (a request of the walker has none)
  const int32_t key = recorder.key;
  recorder.site = nullptr;
  recorder.key = -1;
  const size_t i = log.requests.size() - recorder.firstRequest;
  if (i < recorder.beforeCount) {
    const run::GroupLog::ElementRequest& before = log.requests[recorder.beforeRequest + i];
    if (before.facet == facet && before.number == number && log.text(before.label) == label &&
        log.text(before.further) == further) {
      log.requests.push_back(before);
      log.requests.back().site = site;
      log.requests.back().key = key;
      noteChanged(log, true);
      return;
    }
  }
  log.addRequest(facet, number, label, further, site, key);
  noteChanged(log, false);
}

void recordDefinition(run::RunState& state, int facet, int32_t number, const std::string& label,
                      const std::string& further, const std::string&, int64_t,
                      const std::string&) {
  recordRequest(state, facet, number, label, further);
}

run::ElementSettled recordSettled(run::RunState& state, int facet, int32_t number,
                                  std::string_view label) {
  recordRequest(state, facet, number, label, std::string_view());
  return run::ElementSettled::kRecorded;
}

void recordLine(run::RunState& state, bool console, std::string_view line) {
  state.recorder->log->addText(console, line);
}

// given where the applying thread reaches the group, unless an earlier group gave it
void recordNotice(run::RunState& state, std::atomic<bool>& given, std::string_view line) {
  state.recorder->log->addText(true, line, &given);
}

const ElementTable& ownElements(run::RunState& state) { return *state.elements; }

// The second pass: the run's table, which the worker reads as it lies.
const ElementTable& fixedElements(run::RunState& state) {
  if (state.fixedElements == nullptr) leaveToRun(state);
  return *state.fixedElements;
}

// Quiet: a group the applying thread runs again only for the variables it
// leaves, its effects done already (from its record).

void defineNothing(run::RunState&, int, int32_t, const std::string&, const std::string&,
                   const std::string&, int64_t, const std::string&) {}

run::ElementSettled settleNothing(run::RunState&, int, int32_t, std::string_view) {
  return run::ElementSettled::kRecorded;
}

void rateNothing(run::RunState&, std::string_view, int32_t) {}

void giveNothing(run::RunState&, bool, std::string_view) {}

void noticeNothing(run::RunState&, std::atomic<bool>&, std::string_view) {}

constexpr run::Effects kInRun = {nothingNeeded, enterElement,  settleInTable,
                                 rateInRun,     giveLineInRun, giveNoticeInRun,
                                 ownElements};
constexpr run::Effects kRecording = {leaveToRun, recordDefinition, recordSettled,
                                     recordRating, recordLine,      recordNotice,
                                     fixedElements};
constexpr run::Effects kQuiet = {nothingNeeded, defineNothing, settleNothing, rateNothing,
                                 giveNothing,   noticeNothing, ownElements};

/// The worker's rating writer at the start of a group, to go back to when
/// the group turns out unsure.
struct WriterMark {
  run::PendingLine pending;
  size_t output = 0;
  int64_t lines = 0;

  void take(const run::RunState& state, int facets) {
    copyPendingLine(state.ratings.pending, pending, facets);
    output = state.channels.specOutput.keptSize();
    lines = state.ratings.dataLineCount;
  }
  void restore(run::RunState& state, int facets) const {
    copyPendingLine(pending, state.ratings.pending, facets);
    state.channels.specOutput.keepOnly(output);
    state.ratings.dataLineCount = lines;
  }

 private:
  /// The pending line for facets 1..facets (the rest is never read).
  static void copyPendingLine(const run::PendingLine& from, run::PendingLine& to, int facets) {
    std::copy(from.elements.begin() + 1, from.elements.begin() + 1 + facets,
              to.elements.begin() + 1);
    to.rangeFacet = from.rangeFacet;
    to.rangeHigh = from.rangeHigh;
    to.text = from.text;
    to.replication = from.replication;
  }
};

/// Leaves the worker's rating writer without a pending line.
void dropPendingLine(run::PendingLine& p) {
  p.text.clear();
  p.replication = 0;
  p.rangeFacet = 0;
}

/// Ends the segment of the worker's rating writer before group `endGroup`
/// and starts the next one without a pending line.
void endSegment(run::RunState& state, run::GroupLog& log, size_t endGroup, int facets) {
  run::PendingLine& p = state.ratings.pending;
  run::GroupLog::Segment segment;
  segment.endGroup = endGroup;
  segment.outputEnd = state.channels.specOutput.keptSize();
  segment.linesEnd = state.ratings.dataLineCount;
  segment.pending.firstElement = log.elements.size();
  log.elements.insert(log.elements.end(), p.elements.begin() + 1, p.elements.begin() + 1 + facets);
  segment.pending.rangeFacet = p.rangeFacet;
  segment.pending.rangeHigh = p.rangeHigh;
  segment.pending.text = log.keep(p.text);
  segment.pending.replication = p.replication;
  log.segments.push_back(segment);
  dropPendingLine(p);
}

/// A snapshot of the store before group `beforeGroup` of the log
/// (run::GroupLog::Snapshot): the values not given yet that the worker's
/// store holds, with those of the group in hand as they stood before it
/// unless `handCounts`. `upTo`: the values bearing this group number or a
/// lower one are not given again.
void takeSnapshot(run::RunState& state, run::GroupLog& log, size_t beforeGroup, bool handCounts,
                  uint32_t upTo) {
  const expr::Variables& vars = state.vstack;
  run::GroupRecorder& recorder = *state.recorder;
  std::vector<size_t>& nameInLog = recorder.nameInLog;
  const size_t count = vars.entries.size();
  if (nameInLog.size() < count) nameInLog.resize(count, 0);
  const size_t kept = std::min(vars.kept.size(), count);
  run::GroupLog::Snapshot snapshot;
  snapshot.beforeGroup = beforeGroup;
  snapshot.firstVariable = log.variables.size();
  for (size_t at = 0; at < count; ++at) {
    // (an entry written without what is kept beside it is taken as new in
    // the group in hand)
    uint32_t group = at < kept ? vars.kept[at].group : vars.group;
    const std::string* value = &vars.entries[at].second;
    if (group == vars.group && !handCounts) {
      if (at >= kept || at >= vars.previous.size()) continue;
      group = vars.previous[at].group;
      value = &vars.previous[at].value;
    }
    if (group <= recorder.snapshotGroup) continue;
    size_t& name = nameInLog[at];
    if (name == 0) {
      log.names.push_back(vars.entries[at].first);
      name = log.names.size();
    }
    log.variables.push_back(run::GroupLog::Variable{name - 1, log.keep(*value)});
  }
  snapshot.count = log.variables.size() - snapshot.firstVariable;
  if (snapshot.count != 0) log.snapshots.push_back(snapshot);
  recorder.snapshotGroup = upTo;
}

/// The chunk's snapshots start: no value the worker's store holds now is
/// given (the run's store has what the groups before the chunk left). The
/// group numbers start again long before they would run out, so that they
/// grow through every chunk (a chunk holds far fewer than 2^31 groups).
void startSnapshots(run::RunState& state) {
  expr::Variables& vars = state.vstack;
  if (vars.group > (uint32_t{1} << 31)) {
    for (expr::Variables::Kept& kept : vars.kept) kept.group = 0;
    for (expr::Variables::Previous& previous : vars.previous) previous.group = 0;
    vars.group = 0;
  }
  state.recorder->snapshotGroup = vars.group;
}

/// What a group that ran to its end left: its counts in the log, the
/// variables it assigned and the current elements it set.
void settleOutcome(run::RunState& state, run::GroupLog& log, run::GroupOutcome& outcome) {
  outcome.requestCount = log.requests.size() - outcome.firstRequest;
  outcome.ratingCount = log.ratings.size() - outcome.firstRating;
  for (size_t r = outcome.firstRating; r < log.ratings.size(); ++r) {
    outcome.replications += log.ratings[r].replication;
  }
  outcome.textCount = log.texts.size() - outcome.firstText;
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    const int32_t current = state.elements->currentElement(f);
    if (current != run::kUnknownElement) log.currents.emplace_back(f, current);
  }
  outcome.currentCount = log.currents.size() - outcome.firstCurrent;
  // (the requests that differ from the group before were noted as they came)
  outcome.changedCount = log.changedRequests.size() - outcome.firstChanged;
}

/// Ratings `first` to `end` (not included) of the log, counted in the
/// tally, taken out of it again.
void forgetRatings(DesignTally* tally, const run::GroupLog& log, size_t first, size_t end) {
  for (size_t r = first; r < end; ++r) {
    const run::GroupLog::RatingRequest& rating = log.ratings[r];
    tally->forget(requestElements(log, rating), log.text(rating.rating), rating.replication);
  }
}

/// Runs group g of the chunk and records its outcome, its ratings counted
/// in `tally` (nullptr: none); false when a break stopped it or its record
/// would take the chunk's past its budget, which leaves the rest of the
/// chunk to the applying thread.
bool recordGroup(run::RunState& state, run::Chunk& chunk, size_t g, WriterMark& mark,
                 DesignTally* tally) {
  run::GroupLog& log = chunk.log;
  const int facets = state.settings.facetCount;
  mark.take(state, facets);
  run::GroupOutcome outcome;
  outcome.firstRequest = log.requests.size();
  outcome.firstChanged = log.changedRequests.size();
  outcome.firstRating = log.ratings.size();
  const size_t firstElement = log.elements.size();
  const size_t firstByte = log.bytes.size();
  outcome.firstText = log.texts.size();
  outcome.firstCurrent = log.currents.size();
  // Every variable the group reads, it assigns first: the values earlier
  // groups left in the store are never read.
  ++state.vstack.group;  // what the store is written from here on bears a number of its own
  run::GroupRecorder& recorder = *state.recorder;
  recorder.firstRequest = outcome.firstRequest;
  recorder.site = nullptr;
  recorder.key = -1;
  recorder.tallied = 0;
  const bool follows = !log.groups.empty() && !log.groups.back().unsure;
  recorder.beforeRequest = follows ? log.groups.back().firstRequest : 0;
  recorder.beforeCount = follows ? log.groups.back().requestCount : 0;
  for (int f = 1; f <= facets; ++f) state.elements->setCurrentElement(f, run::kUnknownElement);
  bool stopped = false;
  if (chunk.groups[g].size > run::kLongRecord) {
    // A long record is left to the applying thread, which holds it
    // already: a worker's copies of it and of its values would only add
    // to the memory it takes.
    outcome.unsure = true;
  } else {
    run::putGroupInHand(state, chunk, g);
    try {
      runLineGroup(state);  // the last line run stays the running line
    } catch (const run::GroupUnsure&) {
      outcome.unsure = true;
    } catch (const run::RunStop& stop) {
      outcome.unsure = true;
      stopped = stop.kind == run::RunStop::kBreak;
    } catch (...) {  // out of memory and the like: the applying thread meets it itself
      outcome.unsure = true;
    }
  }
  // (a group whose ratings filled the record on their own ended unsure)
  bool full = recorder.full;
  recorder.full = false;
  const uint32_t hand = state.vstack.group;
  if (!outcome.unsure && !full) {
    settleOutcome(state, log, outcome);
    // a group that takes the record past its budget is left to the
    // applying thread, with the rest of the chunk
    full = chunk.recordBudget != 0 &&
           log.heldBytes(state.channels.specOutput.keptSize()) > chunk.recordBudget;
  }
  if (outcome.unsure || full) {  // nothing of it is kept, and the writer goes back
    if (tally != nullptr) {
      forgetRatings(tally, log, outcome.firstRating, outcome.firstRating + recorder.tallied);
    }
    log.requests.resize(outcome.firstRequest);
    log.changedRequests.resize(outcome.firstChanged);
    log.ratings.resize(outcome.firstRating);
    log.elements.resize(firstElement);
    log.texts.resize(outcome.firstText);
    log.currents.resize(outcome.firstCurrent);
    log.bytes.resize(firstByte);
    mark.restore(state, facets);
    endSegment(state, log, log.groups.size(), facets);
    outcome = run::GroupOutcome();
    outcome.unsure = true;
    // the store before it, for the applying thread, which runs it; what
    // the worker's run of it wrote is not given
    takeSnapshot(state, log, log.groups.size(), false, hand);
  }
  if (stopped) return false;
  log.groups.push_back(outcome);
  return !full;
}

}  // namespace

const run::Effects& recordingEffects() { return kRecording; }

const run::Effects& quietEffects() { return kQuiet; }

size_t workerStateBytes(const run::RunState& state) {
  // a stored line and its plans on a worker that holds a copy of the lines,
  // and a line without compiled form (its plans): about 2 kB, measured for
  // an assignment
  constexpr size_t kBytesPerLine = 2048;
  const CompiledProgram* compiled = compiledProgramFor(state);
  if (compiled == nullptr) {
    return sizeof(run::RunState) + state.program.lines.size() * kBytesPerLine;
  }
  // the compiled program is shared: only what running it writes is the worker's
  return sizeof(run::RunState) + scratchBytes(*compiled) +
         static_cast<size_t>(walkerLineCount(*compiled)) * kBytesPerLine;
}

bool recordRepeatedElement(run::RunState& state, const void* site, int facet, int32_t number,
                           int32_t key) {
  run::GroupRecorder& recorder = *state.recorder;
  run::GroupLog& log = *recorder.log;
  const size_t i = log.requests.size() - recorder.firstRequest;
  if (i < recorder.beforeCount) {
    const run::GroupLog::ElementRequest& before = log.requests[recorder.beforeRequest + i];
    if (before.site == site && before.key == key && before.facet == facet &&
        before.number == number) {
      log.requests.push_back(before);
      noteChanged(log, true);
      return true;
    }
  }
  recorder.site = site;
  recorder.key = key;
  return false;
}

std::unique_ptr<run::RunState> workerState(const run::RunState& state,
                                           run::GroupRecorder& recorder,
                                           const std::atomic<bool>& cancelled) {
  auto worker = std::make_unique<run::RunState>();
  worker->settings = state.settings;
  worker->reading = state.reading;
  worker->reading.runningLine = nullptr;
  if (compiledProgramFor(state) != nullptr) {
    // The stored lines and the compiled program, which a walk only reads,
    // are the run's: the worker's scratch of the program is its own.
    worker->program.sharedLines = &state.program.lines;
    worker->program.compiled = state.program.compiled;
  } else {
    worker->program.lines = state.program.lines;
    for (run::StoredLine& line : worker->program.lines) line.fields.markStored();
  }
  worker->program.ratingSeen = state.program.ratingSeen;
  worker->program.blocks = state.program.blocks;
  worker->program.blockCount = state.program.blockCount;
  worker->pass.firstPass = state.pass.firstPass;
  // After the label phase the table stays as it is: the second pass reads it.
  if (!state.pass.firstPass) worker->fixedElements = state.elements.get();
  worker->pass.cancelled = &cancelled;
  worker->evalCache->fastEvaluation = state.evalCache->fastEvaluation;
  worker->evalCache->expressionField.wanted = state.evalCache->expressionField.wanted;
  worker->notices = state.notices;  // a worker only looks whether one was given
  worker->console.capture = true;  // a worker shows nothing
  worker->channels.specOutput.keepInMemory();  // its rating writer's lines (GroupLog::Segment)
  worker->effects = &kRecording;
  worker->recorder = &recorder;
  return worker;
}

void forgetTallied(DesignTally* tally, size_t& talliedGroups, const run::GroupLog& log) {
  if (tally == nullptr) return;
  for (size_t g = 0; g < talliedGroups && g < log.groups.size(); ++g) {
    const run::GroupOutcome& group = log.groups[g];
    if (group.unsure) continue;
    forgetRatings(tally, log, group.firstRating, group.firstRating + group.ratingCount);
  }
  talliedGroups = 0;
}

void recordChunk(run::RunState& state, run::Chunk& chunk, DesignTally* tally,
                 size_t& talliedGroups) {
  run::GroupLog& log = chunk.log;
  state.recorder->log = &log;
  if (log.singles == run::GroupLog::kNoSingles) log.keepSingles();
  state.recorder->budget = chunk.recordBudget;
  state.recorder->tally = tally;
  state.recorder->full = false;
  const int facets = state.settings.facetCount;
  // The worker's rating writer starts each chunk without a pending line.
  state.channels.specOutput.keepOnly(0);
  dropPendingLine(state.ratings.pending);
  state.ratings.dataLineCount = 0;
  talliedGroups = 0;
  std::vector<size_t>& nameInLog = state.recorder->nameInLog;
  std::fill(nameInLog.begin(), nameInLog.end(), 0);  // the chunk's names start again
  startSnapshots(state);
  WriterMark mark;
  for (size_t g = 0; g < chunk.groups.size(); ++g) {
    if (!recordGroup(state, chunk, g, mark, tally)) break;
    talliedGroups = log.groups.size();
  }
  takeSnapshot(state, log, log.groups.size(), true, state.vstack.group);
  endSegment(state, log, log.groups.size(), facets);
  std::string& line = state.pass.lastDataLine;
  if (line.capacity() > run::kLongRecord) std::string().swap(line);
  log.output.assign(state.channels.specOutput.kept());
  state.channels.specOutput.keepOnly(0);
  keepLastKeywordLine(state);
  chunk.lastKeywordLine = state.reading.lastKeywordLine;
  state.recorder->log = nullptr;
  state.recorder->tally = nullptr;
}

}  // namespace fmt

namespace run {

const Effects& directEffects() { return fmt::kInRun; }

}  // namespace run
