// Applying the line groups of a chunk in file order.
#include "formatting/group_apply.h"

#include <algorithm>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/variables.h"
#include "formatting/design_tally.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/group_effects.h"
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

/// The element requests of a group that change the run's table (their
/// places in the group, in order), and the texts of the one entered last,
/// kept from group to group.
struct Weighed {
  std::vector<size_t> changes;
  size_t next = 0;  ///< of `changes`, the next to enter
  std::string label, further;
  /// The group of the chunk these were weighed for, how, and the answer:
  /// a run of groups that stops at a group has weighed it already.
  size_t group = SIZE_MAX;
  bool afterApplied = false, settles = false;
};

/// Two requests of the element (facet, number) or (facet, label): one of
/// them might change what the table answers the other.
bool sameElement(const run::GroupLog& log, const run::GroupLog::ElementRequest& a,
                 const run::GroupLog::ElementRequest& b) {
  if (a.facet != b.facet) return false;
  if (a.number > 0 && a.number == b.number) return true;
  return a.label.size != 0 && log.text(a.label) == log.text(b.label);
}

/// Weighs the group's element requests against the run's table: false when
/// one of them needs the format program (a fault, a warning, a merge), or
/// might, as the others change the table first. `afterApplied`: the group
/// before it, in the same chunk, was applied from its record, so a request
/// that repeats one of that group's at its place changes nothing (that
/// group's requests were weighed with the table as it was, and a quiet
/// change entered once changes nothing when it comes again).
bool weighRequests(const run::RunState& state, const run::GroupLog& log,
                   const run::GroupOutcome& outcome, bool afterApplied, Weighed& weighed) {
  const ElementTable& table = *state.elements;
  std::vector<size_t>& changes = weighed.changes;
  changes.clear();
  weighed.next = 0;
  const size_t count = afterApplied ? outcome.changedCount : outcome.requestCount;
  size_t newSlots = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = afterApplied ? log.changedRequests[outcome.firstChanged + i]
                                   : outcome.firstRequest + i;
    const run::GroupLog::ElementRequest& request = log.requests[at];
    const ElementRequestWeight weight =
        weighElementRequest(table, request.facet, request.number, log.text(request.label),
                            log.text(request.further), state.settings.warningLevel);
    if (weight == ElementRequestWeight::kNeedsTheGroup) return false;
    if (weight == ElementRequestWeight::kChangesNothing) continue;
    changes.push_back(at - outcome.firstRequest);  // (the places come in order)
    if (weight == ElementRequestWeight::kNewSlot) ++newSlots;
  }
  if (changes.empty()) return true;
  // every new element has room (a full table is a fault)
  if (newSlots > static_cast<size_t>(std::max(table.capacity() - table.count(), 0))) return false;
  // a change may touch another request of the same element, unless it is
  // that request again (a quiet change entered once changes nothing the
  // next time)
  for (const size_t i : changes) {
    const run::GroupLog::ElementRequest& change = log.requests[outcome.firstRequest + i];
    for (size_t j = 0; j < outcome.requestCount; ++j) {
      if (j == i) continue;
      const run::GroupLog::ElementRequest& other = log.requests[outcome.firstRequest + j];
      if (sameElement(log, change, other) && !log.sameRequest(change, other)) return false;
    }
  }
  return true;
}

/// weighRequests of group i of the chunk, once: weighed again before the
/// table changes (a run of groups stopped at it, then it alone), it has
/// the answer it had.
bool weighGroup(const run::RunState& state, const run::GroupLog& log, size_t i, bool afterApplied,
                Weighed& weighed) {
  if (weighed.group == i && weighed.afterApplied == afterApplied) {
    weighed.next = 0;
    return weighed.settles;
  }
  weighed.group = i;
  weighed.afterApplied = afterApplied;
  weighed.settles = weighRequests(state, log, log.groups[i], afterApplied, weighed);
  return weighed.settles;
}

/// The group's element requests that change the table, those before its
/// `before`th not entered yet, entered in the run's table.
void enterRequests(run::RunState& state, const run::GroupLog& log,
                   const run::GroupOutcome& outcome, size_t before, Weighed& weighed) {
  static const std::string kNone;  // (only a fault or a warning would show these)
  for (; weighed.next < weighed.changes.size() && weighed.changes[weighed.next] < before;
       ++weighed.next) {
    const run::GroupLog::ElementRequest& request =
        log.requests[outcome.firstRequest + weighed.changes[weighed.next]];
    weighed.label.assign(log.text(request.label));
    weighed.further.assign(log.text(request.further));
    enterElement(state, request.facet, request.number, weighed.label, weighed.further, kNone, 0,
                 kNone);
  }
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

/// The group's ratings counted in the run's design (a run of many
/// elements, whose design this thread counts).
void tallyGroupRatings(run::RunState& state, const run::GroupLog& log,
                       const run::GroupOutcome& outcome) {
  for (size_t r = outcome.firstRating; r < outcome.firstRating + outcome.ratingCount; ++r) {
    const run::GroupLog::RatingRequest& rating = log.ratings[r];
    state.design->tally->add(requestElements(log, rating), log.text(rating.rating),
                             rating.replication);
  }
}

/// The current elements as the group leaves them.
void takeGroupCurrents(run::RunState& state, const run::GroupLog& log,
                       const run::GroupOutcome& outcome) {
  for (size_t c = outcome.firstCurrent; c < outcome.firstCurrent + outcome.currentCount; ++c) {
    state.elements->setCurrentElement(log.currents[c].first, log.currents[c].second);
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
  if (tallyHere) tallyGroupRatings(state, log, outcome);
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
/// cannot be done without the format program, which the group must then
/// run. New elements are entered and announced between the group's lines
/// where one thread enters them.
bool applyGroup(run::RunState& state, const run::GroupLog& log, size_t group, bool afterApplied,
                WriterSync& sync, std::string& ratingText, bool tallyHere, Weighed& weighed) {
  const run::GroupOutcome& outcome = log.groups[group];
  if (outcome.requestCount != 0 && !weighGroup(state, log, group, afterApplied, weighed)) {
    return false;
  }
  applyRatings(state, log, outcome, sync, ratingText, tallyHere);
  const run::Effects& effects = *state.effects;
  const bool enters = outcome.requestCount != 0 && !weighed.changes.empty();
  for (size_t i = 0; i < outcome.textCount; ++i) {
    const run::GroupLog::TextRequest& text = log.texts[outcome.firstText + i];
    if (enters) {
      enterRequests(state, log, outcome, text.requestsBefore - outcome.firstRequest, weighed);
    }
    if (text.once != nullptr) {
      run::giveNoticeOnce(state, *text.once, log.text(text.text));
    } else {
      effects.giveLine(state, text.console, log.text(text.text));
    }
  }
  if (enters) enterRequests(state, log, outcome, outcome.requestCount, weighed);
  takeGroupCurrents(state, log, outcome);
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

/// Groups `from` to `to` (not included) of the chunk, each applied from
/// its record already, run again with no effects for the variables they
/// leave, so that the store is what one thread has before group `to`.
void runForTheStore(run::RunState& state, const run::Chunk& chunk, size_t from, size_t to) {
  if (from >= to) return;
  const run::Effects* effects = state.effects;
  state.effects = &quietEffects();
  try {
    for (size_t i = from; i < to; ++i) {
      run::putGroupInHand(state, chunk, i);
      runFormatProgram(state);
      state.pass.furtherInHand = run::DataPass::FurtherInHand();
    }
  } catch (...) {
    state.effects = effects;
    throw;
  }
  state.effects = effects;
}

/// From group i on, the groups that need nothing done group by group: each
/// settled, its element requests changing nothing in the table, no console or head
/// line, its ratings (if any) only counted because the run's writer agrees
/// with the worker's already; no segment end and no snapshot before any but
/// the first, and the test pause not due before the last. Each is done to
/// the run as applyGroup does it, and the line and group numbers, the test
/// pause and `advanced` come once, after the last: what a run on one
/// thread shows between them is no line of the console nor of the files
/// (the progress bar prints as many '=' signs at once as one by one).
/// Returns the number of groups done (0: group i takes the group-by-group
/// path); `afterApplied` as applyChunk keeps it.
size_t applyRunOfGroups(run::RunState& state, const run::Chunk& chunk, size_t i,
                        size_t nextSegment, size_t nextSnapshot, bool& afterApplied,
                        const WriterSync& sync, bool tallyHere, Weighed& weighed,
                        const std::function<void()>& advanced) {
  const run::GroupLog& log = chunk.log;
  const size_t segmentEnd =
      nextSegment < log.segments.size() ? log.segments[nextSegment].endGroup : SIZE_MAX;
  const size_t snapshotAt =
      nextSnapshot < log.snapshots.size() ? log.snapshots[nextSnapshot].beforeGroup : SIZE_MAX;
  const size_t end = std::min({log.groups.size(), chunk.groups.size(), segmentEnd, snapshotAt});
  const int64_t pauseAfter = state.pass.pauseAfterGroups;
  size_t j = i;
  int64_t ratings = 0;
  while (j < end) {
    const run::GroupOutcome& outcome = log.groups[j];
    if (outcome.unsure || outcome.textCount != 0 || (outcome.ratingCount != 0 && !sync.synced) ||
        (outcome.requestCount != 0 &&
         (!weighGroup(state, log, j, afterApplied || j > i, weighed) ||
          !weighed.changes.empty()))) {
      break;
    }
    ratings += outcome.replications;
    if (tallyHere) tallyGroupRatings(state, log, outcome);
    takeGroupCurrents(state, log, outcome);
    ++j;
    if (chunk.groupNumber(j - 1) == pauseAfter) break;  // the pause comes after this group
  }
  if (j == i) return 0;
  const size_t last = j - 1;
  state.ratings.ratingCount += ratings;
  state.pass.groupsFromWorkers += static_cast<int64_t>(j - i);
  if (j == chunk.groups.size()) state.reading.lastKeywordLine = chunk.lastKeywordLine;
  afterApplied = true;
  afterGroup(state, chunk, last, advanced);
  return j - i;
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
  Weighed weighed;
  size_t segment = 0, snapshot = 0, unsure = 0;
  size_t storeFrom = 0;  // the run's store is one thread's before this group
  for (size_t i = 0; i < chunk.groups.size(); ++i) {
    while (segment < log.segments.size() && log.segments[segment].endGroup == i) {
      endOfSegment(state, log, log.segments[segment++], sync);
    }
    // the store as it stands before this group, where a worker gave it
    while (snapshot < log.snapshots.size() && log.snapshots[snapshot].beforeGroup == i) {
      assignSnapshot(state, log, log.snapshots[snapshot++]);
    }
    const size_t applied = applyRunOfGroups(state, chunk, i, segment, snapshot, afterApplied,
                                            sync, tallyHere, weighed, advanced);
    if (applied != 0) {
      i += applied - 1;
      continue;
    }
    if (i >= log.groups.size() || log.groups[i].unsure) storeFrom = i;
    bool done = false;
    const bool settled = i < log.groups.size() && !log.groups[i].unsure;
    if (settled) {
      done = applyGroup(state, log, i, afterApplied, sync, ratingText, tallyHere, weighed);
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
      if (state.design != nullptr && !tallyHere && settled) {
        forgetGroupRatings(state, log, log.groups[i]);  // the worker counted them
      }
      // the worker gave the store before an unsure group; before a settled
      // one, the groups applied since the store was last given leave it
      if (settled) runForTheStore(state, chunk, storeFrom, i);
      run::takeGroupIntoHand(state, chunk, i);  // and run here, as the one-thread loop runs it
      runFormatProgram(state);
      storeFrom = i + 1;
    }
    afterGroup(state, chunk, i, advanced);
  }
  while (segment < log.segments.size()) endOfSegment(state, log, log.segments[segment++], sync);
  while (snapshot < log.snapshots.size()) assignSnapshot(state, log, log.snapshots[snapshot++]);
  return unsure;
}

}  // namespace fmt
