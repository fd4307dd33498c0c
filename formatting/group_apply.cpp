// Applying the line groups of a chunk in file order.
#include "formatting/group_apply.h"

#include <string>
#include <string_view>

#include "expressions/variables.h"
#include "formatting/design_tally.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/rating_writer.h"
#include "run/data_reader.h"
#include "run/run_support.h"
#include "run/test_pause.h"

namespace fmt {

namespace {

/// The variables of a snapshot (run::GroupLog::Snapshot), assigned in the
/// run's store: a name it holds keeps its place, a new one goes to the end
/// in the order of first assignment.
void assignSnapshot(run::RunState& state, const run::GroupLog& log,
                    const run::GroupLog::Snapshot& snapshot) {
  for (size_t i = 0; i < snapshot.count; ++i) {
    const run::GroupLog::Variable& variable = log.variables[snapshot.firstVariable + i];
    expr::assignVariableText(state.vstack, log.names[variable.name], log.text(variable.value));
  }
}

/// Where the run's rating writer stands against the worker's, within one
/// segment of a chunk (run::GroupLog::Segment).
struct WriterSync {
  bool synced = false;   ///< the two agree: the worker's output is taken from here
  size_t outputFrom = 0;
  int64_t linesFrom = 0;
};

/// The run's pending line holds the rating alone, as the worker's does.
bool sameFreshLine(const run::RunState& state, const run::GroupLog& log,
                   const run::GroupLog::RatingRequest& rating) {
  const run::PendingLine& p = state.ratings.pending;
  if (p.rangeFacet != 0 || p.replication != rating.replication ||
      p.text != log.text(rating.rating)) {
    return false;
  }
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    if (p.elements[static_cast<size_t>(f)] !=
        log.elements[rating.firstElement + static_cast<size_t>(f - 1)]) {
      return false;
    }
  }
  return true;
}

/// At the end of a segment: once the writers agreed, the worker's lines
/// from that point and its pending line become the run's.
void endOfSegment(run::RunState& state, const run::GroupLog& log,
                  const run::GroupLog::Segment& segment, WriterSync& sync) {
  if (sync.synced) {
    state.channels.specOutput.writeText(
        std::string_view(log.output).substr(sync.outputFrom, segment.outputEnd - sync.outputFrom));
    state.ratings.dataLineCount += segment.linesEnd - sync.linesFrom;
    run::PendingLine& p = state.ratings.pending;
    for (int f = 1; f <= state.settings.facetCount; ++f) {
      p.elements[static_cast<size_t>(f)] =
          log.elements[segment.pending.firstElement + static_cast<size_t>(f - 1)];
    }
    p.rangeFacet = segment.pending.rangeFacet;
    p.rangeHigh = segment.pending.rangeHigh;
    p.text.assign(log.text(segment.pending.text));
    p.replication = segment.pending.replication;
  }
  sync = WriterSync();
}

/// The element requests of the group change nothing in the run's table.
/// `afterApplied`: the group before it, in the same chunk, was applied from
/// its record too, so the element table is as it was when that group's
/// requests were found to change nothing, and only the requests that
/// differ from that group's need a look.
bool requestsChangeNothing(const run::RunState& state, const run::GroupLog& log,
                           const run::GroupOutcome& outcome, bool afterApplied) {
  const size_t count = afterApplied ? outcome.changedCount : outcome.requestCount;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = afterApplied ? log.changedRequests[outcome.firstChanged + i]
                                   : outcome.firstRequest + i;
    const run::GroupLog::ElementRequest& request = log.requests[at];
    if (!elementRequestChangesNothing(*state.elements, request.facet, request.number,
                                      log.text(request.label), log.text(request.further),
                                      state.settings.warningLevel)) {
      return false;
    }
  }
  return true;
}

/// The ratings of a group that a worker counted and this thread runs after
/// all, taken out of the run's tally (which counts them again).
void forgetGroupRatings(run::RunState& state, const run::GroupLog& log,
                        const run::GroupOutcome& group) {
  for (size_t r = group.firstRating; r < group.firstRating + group.ratingCount; ++r) {
    const run::GroupLog::RatingRequest& rating = log.ratings[r];
    state.design->tally->forget(requestElements(log, rating), log.text(rating.rating),
                                rating.replication);
  }
}

/// The group's ratings, to the run's rating writer until it agrees with the
/// worker's; counted in the run's design with `tallyHere`.
void applyRatings(run::RunState& state, const run::GroupLog& log,
                  const run::GroupOutcome& outcome, WriterSync& sync, std::string& ratingText,
                  bool tallyHere) {
  ElementTable& table = *state.elements;
  const int facets = state.settings.facetCount;
  state.ratings.ratingCount += outcome.replications;
  if (tallyHere) {  // the design of a run of many elements, counted on this thread
    for (size_t i = 0; i < outcome.ratingCount; ++i) {
      const run::GroupLog::RatingRequest& rating = log.ratings[outcome.firstRating + i];
      state.design->tally->add(requestElements(log, rating), log.text(rating.rating),
                               rating.replication);
    }
  }
  for (size_t i = 0; i < outcome.ratingCount && !sync.synced; ++i) {
    const run::GroupLog::RatingRequest& rating = log.ratings[outcome.firstRating + i];
    for (int f = 1; f <= facets; ++f) {
      table.setCurrentElement(f, log.elements[rating.firstElement + static_cast<size_t>(f - 1)]);
    }
    ratingText.assign(log.text(rating.rating));
    writeRating(state, ratingText, rating.replication);
    if (rating.fresh && sameFreshLine(state, log, rating)) {
      sync.synced = true;
      sync.outputFrom = rating.outputAfter;
      sync.linesFrom = rating.linesAfter;
    }
  }
}

/// Does to the run what the worker recorded for the group; false when it
/// cannot be done without defineElement, which the group must then run.
bool applyGroup(run::RunState& state, const run::GroupLog& log, const run::GroupOutcome& outcome,
                bool afterApplied, WriterSync& sync, std::string& ratingText, bool tallyHere) {
  if (!requestsChangeNothing(state, log, outcome, afterApplied)) return false;
  applyRatings(state, log, outcome, sync, ratingText, tallyHere);
  const run::Effects& effects = *state.effects;
  for (size_t i = 0; i < outcome.textCount; ++i) {
    const run::GroupLog::TextRequest& text = log.texts[outcome.firstText + i];
    if (text.once != nullptr) {
      run::giveNoticeOnce(state, *text.once, log.text(text.text));
    } else {
      effects.giveLine(state, text.console, log.text(text.text));
    }
  }
  for (size_t i = 0; i < outcome.currentCount; ++i) {
    const auto& current = log.currents[outcome.firstCurrent + i];
    state.elements->setCurrentElement(current.first, current.second);
  }
  return true;
}

/// After group i: the line and group numbers, the test pause, `advanced`;
/// the chunk's records for $N are let go (the chunk is used again or freed,
/// and $N after the pass reads the file).
void afterGroup(run::RunState& state, const run::Chunk& chunk, size_t i,
                const std::function<void()>& advanced) {
  state.pass.furtherInHand = run::DataPass::FurtherInHand();
  state.pass.linesRead = chunk.linesAfter(i);
  state.pass.groupsRead = chunk.groupNumber(i);
  run::pauseIfDue(state, state.pass.groupsRead);
  if (advanced) advanced();
}

}  // namespace

void runChunkHere(run::RunState& state, const run::Chunk& chunk,
                  const std::function<void()>& advanced) {
  for (size_t i = 0; i < chunk.groups.size(); ++i) {
    run::putGroupInHand(state, chunk, i);  // copied: a worker may be reading it too
    runFormatProgram(state);
    afterGroup(state, chunk, i, advanced);
  }
}

size_t applyChunk(run::RunState& state, run::Chunk& chunk, bool tallyHere,
                  const std::function<void()>& advanced) {
  const run::GroupLog& log = chunk.log;
  bool afterApplied = false;
  std::string ratingText;
  WriterSync sync;
  size_t segment = 0, snapshot = 0, unsure = 0;
  for (size_t i = 0; i < chunk.groups.size(); ++i) {
    while (segment < log.segments.size() && log.segments[segment].endGroup == i) {
      endOfSegment(state, log, log.segments[segment++], sync);
    }
    // the store as it stands before this group, where a worker gave it
    while (snapshot < log.snapshots.size() && log.snapshots[snapshot].beforeGroup == i) {
      assignSnapshot(state, log, log.snapshots[snapshot++]);
    }
    bool done = false;
    if (i < log.groups.size() && !log.groups[i].unsure) {
      done = applyGroup(state, log, log.groups[i], afterApplied, sync, ratingText, tallyHere);
      if (done && i + 1 == chunk.groups.size()) {
        state.reading.lastKeywordLine = chunk.lastKeywordLine;
      }
    } else {
      ++unsure;
    }
    afterApplied = done;
    if (done) {
      ++state.pass.groupsFromWorkers;
    } else {
      if (state.design != nullptr && !tallyHere && i < log.groups.size() &&
          !log.groups[i].unsure) {
        forgetGroupRatings(state, log, log.groups[i]);  // the worker counted them
      }
      run::takeGroupIntoHand(state, chunk, i);  // and run here, as the one-thread loop runs it
      runFormatProgram(state);
    }
    afterGroup(state, chunk, i, advanced);
  }
  while (segment < log.segments.size()) endOfSegment(state, log, log.segments[segment++], sync);
  while (snapshot < log.snapshots.size()) assignSnapshot(state, log, log.snapshots[snapshot++]);
  return unsure;
}

}  // namespace fmt
